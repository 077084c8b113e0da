/*
 * Supplies the current time and a periodic wait through a replaceable clock, with the system's
 * monotonic clock as the default.
 */
#include "quenlo/watch_clock.h"

#include <atomic>

#include "platform/win/clock.h"

namespace {

class SystemBeat final : public WatchClock::Beat {
public:
    explicit SystemBeat(int64_t period_ms) : period_ms_(period_ms) {}
    bool wait(const capture::StopSignal& signal) override { return signal.sleep_ms(period_ms_); }

private:
    const int64_t period_ms_;
};

class SystemWatchClock final : public WatchClock {
public:
    int64_t now_ms() override { return platform::monotonic_ms(); }
    std::shared_ptr<Beat> beat(int64_t period_ms) override { return std::make_shared<SystemBeat>(period_ms); }
};

SystemWatchClock g_system_clock;
// Atomic, so the clock can be swapped while other threads fetch it.
std::atomic<WatchClock*> g_clock{&g_system_clock};

}  // namespace

WatchClock& watch_clock() { return *g_clock.load(); }

// Null restores the system clock. The pointer is not owned, so the clock must outlive its use.
void set_watch_clock(WatchClock* clock) { g_clock = clock ? clock : &g_system_clock; }
