#include "common/job_thread.h"

#include <gtest/gtest.h>

#include <atomic>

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
