/*
 * Reads local time through a swappable function pointer and formats it for timestamp labels. The
 * pointer is atomic, so one thread may replace the clock while another reads it.
 */
#include "pentrel/labels/timestamp.h"

#include <atomic>
#include <ctime>

#include "pentrel/labels/label_params.h"

namespace {

local_time system_clock() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // Fills the local tm instead of the C library's shared one, so concurrent calls do not disturb
    // each other.
    localtime_r(&now, &tm);
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::atomic<local_clock> g_clock{system_clock};

enum Order { YMD, DMY, HMS };

// The order must match the text's fields, since it selects the argument sequence: format 7 is DMY
// and takes day, month, year.
struct Format {
    const char16_t* text;
    Order order;
};

const Format kFormats[] = {
    {u"%04d-%02d-%02d %02d:%02d:%02d", YMD},
    {u"%04d年%02d月%02d日 %02d时%02d分%02d秒", YMD},
    {u"%04d/%02d/%02d %02d:%02d:%02d", YMD},
    {u"%02d/%02d/%04d %02d:%02d:%02d", DMY},
    {u"%04d年%02d月%02d日", YMD},
    {u"%04d/%02d/%02d", YMD},
    {u"%04d-%02d-%02d", YMD},
    {u"%02d/%02d/%04d", DMY},
    {u"%02d时%02d分%02d秒", HMS},
    {u"%02d:%02d:%02d", HMS},
};

}  // namespace

void set_label_clock(local_clock clock) { g_clock = clock ? clock : system_clock; }

local_time read_label_clock() { return g_clock.load()(); }

void timestamp_text(char16_t* out, size_t capacity, int32_t format, const local_time& t) {
    // Without room for even the terminator, out must not be written.
    if (!capacity)
        return;
    out[0] = 0;
    if (format < 0 || format > 9)
        return;
    const Format& f = kFormats[format];
    // Formats with fewer fields ignore the trailing arguments.
    switch (f.order) {
    case YMD: format_w(out, capacity, f.text, t.year, t.month, t.day, t.hour, t.minute, t.second); break;
    case DMY: format_w(out, capacity, f.text, t.day, t.month, t.year, t.hour, t.minute, t.second); break;
    case HMS: format_w(out, capacity, f.text, t.hour, t.minute, t.second); break;
    }
}
