// The real kernel seam: a stop wakes a waiting poll once, and the next
// stream's poll waits again instead of spinning; a recovered PCM captures again.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "platform/capture/kernel.h"

namespace {

int64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

TEST(SystemKernel, WakeEndsOnePollOnly) {
    capture::Kernel& kernel = capture::system_kernel();
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const int wake = kernel.make_wake_fd();
    ASSERT_GE(wake, 0);
    kernel.wake(wake);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kernel.poll(pipe_fds[0], wake, 5000), 0);
    EXPECT_LT(elapsed_ms(start), 1000);
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(kernel.poll(pipe_fds[0], wake, 100), 0);
    EXPECT_GE(elapsed_ms(start), 90);
    ASSERT_EQ(write(pipe_fds[1], "x", 1), 1);
    EXPECT_TRUE(kernel.poll(pipe_fds[0], wake, 5000) & POLLIN);
    kernel.close(wake);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

// A recovered capture stream is only prepared; waiting on it would wait for
// ever, so recovery starts it again. ALSA's null device shows the states.
TEST(SystemKernel, RecoveredPcmCapturesAgain) {
    capture::Kernel& kernel = capture::system_kernel();
    void* pcm = nullptr;
    if (kernel.pcm_open("null", &pcm) != 0)
        GTEST_SKIP() << "no ALSA null device here";
    ASSERT_EQ(kernel.pcm_setup(pcm, 2, 48000, 1024), 0);
    ASSERT_EQ(kernel.pcm_start(pcm), 0);
    EXPECT_EQ(kernel.pcm_recover(pcm, -EPIPE), 0);
    EXPECT_EQ(snd_pcm_state(static_cast<snd_pcm_t*>(pcm)), SND_PCM_STATE_RUNNING);
    kernel.pcm_close(pcm);
}

}  // namespace
