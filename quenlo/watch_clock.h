// The clock of the devices' silence watch: the watchdog's one-second ticks and
// the silence it measures both run on it. The system clock serves unless a
// test puts in one that it advances itself.
#pragma once
#include <cstdint>

#include "platform/capture/worker_thread.h"

class WatchClock {
public:
    virtual ~WatchClock() = default;
    virtual int64_t now_ms() = 0;
    // Waits until `ms` have passed on this clock; false as soon as `signal`
    // asks the thread to stop.
    virtual bool sleep_ms(const capture::StopSignal& signal, int64_t ms) = 0;
};

WatchClock& watch_clock();
// Null puts the system clock back. Set it while no device is open.
void set_watch_clock(WatchClock* clock);
