// A JobThread that runs one step every period until it is stopped or the step
// answers false. Under the manual clock a period passes only at each Tick, so
// a test decides when every step runs instead of sleeping through seconds.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "common/job_thread.h"

class PeriodicJob {
public:
    enum class Clock { steady, manual };
    enum class FirstStep { at_once, after_a_period };

    PeriodicJob() = default;
    ~PeriodicJob() { Stop(); }
    PeriodicJob(const PeriodicJob&) = delete;
    PeriodicJob& operator=(const PeriodicJob&) = delete;

    // Stops a job still running, then runs `step` (bool()) on a new thread.
    // Throws std::system_error, as std::thread does, when no thread could be
    // made.
    template <typename Step>
    void Start(std::chrono::milliseconds period, Clock clock, FirstStep first, Step step) {
        Stop();
        ticks_ = 0;
        job_.Start([this, period, clock, first, step = std::move(step)]() mutable {
            if (first == FirstStep::after_a_period && !Wait(period, clock))
                return;
            while (step() && Wait(period, clock)) {
            }
        });
    }

    // Under the manual clock: one period passes.
    void Tick() {
        {
            std::lock_guard lock(mutex_);
            ++ticks_;
        }
        wake_.notify_all();
    }

    // Cancels the job, wakes it from its wait and joins it; a step under way
    // ends first. Never from the step itself: a step ends the job by
    // answering false.
    void Stop() {
        if (!job_.Running())
            return;
        {
            std::lock_guard lock(mutex_);
            job_.Cancel();
        }
        wake_.notify_all();
        job_.Join();
    }

    bool Running() const { return job_.Running(); }

private:
    // False once the job was cancelled.
    bool Wait(std::chrono::milliseconds period, Clock clock) {
        std::unique_lock lock(mutex_);
        if (clock == Clock::steady) {
            wake_.wait_for(lock, period, [this] { return job_.Cancelled(); });
        } else {
            wake_.wait(lock, [this] { return job_.Cancelled() || ticks_ > 0; });
            if (ticks_ > 0)
                --ticks_;
        }
        return !job_.Cancelled();
    }

    JobThread job_;
    std::mutex mutex_;
    std::condition_variable wake_;
    int ticks_ = 0;  // manual clock only
};
