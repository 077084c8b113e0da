// The clock of the devices' silence watch: the watchdog's one-second ticks and
// the silence it measures both run on it. The system clock serves unless a
// test puts in one that it advances itself.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/capture/worker_thread.h"

class WatchClock {
public:
    // One watchdog's beat. It is made on the thread that starts the watchdog,
    // before the watchdog's own thread runs, so a clock moved by hand already
    // knows of the tick that falls due.
    class Beat {
    public:
        virtual ~Beat() = default;
        // Waits for the next tick; false as soon as `signal` asks the thread
        // to stop. Ticks come `period` apart, each counted from the end of the
        // one before (the first from the making of the beat).
        virtual bool wait(const capture::StopSignal& signal) = 0;
    };

    virtual ~WatchClock() = default;
    virtual int64_t now_ms() = 0;
    virtual std::shared_ptr<Beat> beat(int64_t period_ms) = 0;
};

WatchClock& watch_clock();
// Null puts the system clock back. Set it while no device is open.
void set_watch_clock(WatchClock* clock);
