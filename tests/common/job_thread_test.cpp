#include "common/job_thread.h"
#include "common/periodic_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace {

enum FlagSeen { kNotYet, kClear, kCancelled };

// Notes the flag as the job starts, then runs until told to end.
void watch_flag(const JobThread& job, std::atomic<int>* seen, std::atomic<bool>* ended) {
    *seen = job.Cancelled() ? kCancelled : kClear;
    while (!job.Cancelled())
        std::this_thread::yield();
    *ended = true;
}

}  // namespace

// Stop tells the job to end before it waits, so a job that runs until told
// never holds its owner; a job started again runs with its flag clear.
TEST(JobThread, StopCancelsThenJoinsAndARestartRunsUncancelled) {
    JobThread job;
    for (int run = 0; run < 2; ++run) {
        std::atomic<int> seen{kNotYet};
        std::atomic<bool> ended{false};
        job.Start([&] { watch_flag(job, &seen, &ended); });
        EXPECT_TRUE(job.Running());
        while (seen == kNotYet)
            std::this_thread::yield();
        job.Stop();
        EXPECT_EQ(seen, kClear) << "run " << run;
        EXPECT_TRUE(ended) << "run " << run;
        EXPECT_FALSE(job.Running());
    }
}

namespace {

void wait_for(const std::atomic<int>& steps, int count) {
    while (steps < count)
        std::this_thread::yield();
}

}  // namespace

// Under the manual clock each Tick lets exactly one period pass; a job that
// starts after a period takes no step before the first Tick.
TEST(PeriodicJob, ManualClockStepsOncePerTickFromTheChosenStart) {
    for (const auto first : {PeriodicJob::FirstStep::at_once, PeriodicJob::FirstStep::after_a_period}) {
        const int at_start = first == PeriodicJob::FirstStep::at_once ? 1 : 0;
        PeriodicJob job;
        std::atomic<int> steps{0};
        job.Start(std::chrono::hours(1), PeriodicJob::Clock::manual, first, [&] { return ++steps, true; });
        wait_for(steps, at_start);
        job.Tick();
        job.Tick();
        wait_for(steps, at_start + 2);
        job.Stop();
        EXPECT_EQ(steps, at_start + 2);
        EXPECT_FALSE(job.Running());
    }
}

// A step that answers false ends the job; a stop ends a wait at once
// however long the period, and a later start runs afresh.
TEST(PeriodicJob, AStepEndsTheJobAndAStopCutsTheWaitShort) {
    PeriodicJob job;
    std::atomic<int> steps{0};
    job.Start(std::chrono::milliseconds(1), PeriodicJob::Clock::steady, PeriodicJob::FirstStep::at_once,
              [&] { return ++steps < 3; });
    wait_for(steps, 3);
    job.Stop();
    EXPECT_EQ(steps, 3);

    job.Start(std::chrono::hours(1), PeriodicJob::Clock::steady, PeriodicJob::FirstStep::at_once,
              [&] { return ++steps, true; });
    wait_for(steps, 4);
    job.Stop();
    EXPECT_EQ(steps, 4);
}
