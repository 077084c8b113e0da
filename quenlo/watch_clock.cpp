#include "quenlo/watch_clock.h"

#include <atomic>

#include "platform/win/clock.h"

namespace {

class SystemWatchClock final : public WatchClock {
public:
    int64_t now_ms() override { return platform::monotonic_ms(); }
    bool sleep_ms(const capture::StopSignal& signal, int64_t ms) override { return signal.sleep_ms(ms); }
};

SystemWatchClock g_system_clock;
std::atomic<WatchClock*> g_clock{&g_system_clock};

}  // namespace

WatchClock& watch_clock() { return *g_clock.load(); }

void set_watch_clock(WatchClock* clock) { g_clock = clock ? clock : &g_system_clock; }
