/*
 * Builds a media path from folder, time stamp and extension. The time comes from a replaceable
 * process-wide clock, or from the system when none is set.
 */
#include "vistrel/camera/media_file_name.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

LocalTime SystemLocalTime() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
            int(ms)};
}

std::atomic<LocalClock> g_clock{nullptr};

}  // namespace

void SetMediaClock(LocalClock clock) { g_clock = clock; }

std::u16string MediaFileName(const std::u16string& folder, const char16_t* extension) {
    // Loaded once, so the null test and the call use the same pointer even if another thread
    // changes the clock meanwhile.
    const LocalClock clock = g_clock.load();
    const LocalTime t = clock ? clock() : SystemLocalTime();
    char stamp[64];
    // The last width is a minimum: 7 ms gives "07" but 123 ms gives "123", so names vary in
    // length.
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d_%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
    std::u16string name = folder;
    for (const char* c = stamp; *c; ++c)
        name += char16_t(*c);
    return name + extension;
}
