// A worker thread stopped from inside itself cannot join itself; it must
// still be joined, not left to run through the process's end.
#include "platform/capture/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/test_env.h"

namespace {

// The body stops its own thread, then works on for a while before it
// writes `file`; the process ends as soon as the stop was made.
[[noreturn]] void ExitWhileAStoppedThreadWorksOn(const std::filesystem::path& file) {
    static capture::WorkerThread worker;
    static std::atomic<bool> stopped{false};
    worker.start([file](const capture::StopSignal&) {
        worker.stop();
        stopped = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::ofstream(file) << "done";
    });
    while (!stopped)
        std::this_thread::yield();
    std::exit(0);
}

}  // namespace

TEST(WorkerThreadDeathTest, AThreadStoppedFromInsideItselfEndsBeforeTheProcess) {
    const std::filesystem::path file = testenv::home() / "worked-on";
    EXPECT_EXIT(ExitWhileAStoppedThreadWorksOn(file), testing::ExitedWithCode(0), "");
    EXPECT_TRUE(std::filesystem::exists(file));
}
