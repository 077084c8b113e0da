// The software encoder's worker at the stop request: frames whose post
// succeeded are encoded and delivered, however late the stop comes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "common/busy_flag.h"
#include "morvane/software/video_encode.h"
#include "tests/morvane/codec_fixtures.h"

namespace {

// Delivered packets; the first callback waits until the test lets it go.
struct HeldCallbacks {
    std::mutex mutex;
    std::condition_variable changed;
    bool first_entered = false, let_go = false;
    std::vector<int64_t> packet_times;
    std::vector<int> results;

    static void callback(int32_t result, int64_t msec, codec_packet* packet, void* self) {
        auto* held = static_cast<HeldCallbacks*>(self);
        std::unique_lock lock(held->mutex);
        held->results.push_back(result);
        if (result == CODEC_OK && packet->payload.h264.size > 0)
            held->packet_times.push_back(msec);
        if (!held->first_entered) {
            held->first_entered = true;
            held->changed.notify_all();
            held->changed.wait_for(lock, std::chrono::seconds(30), [&] { return held->let_go; });
        }
    }
};

bool log_has(const codec_test::TestLog& log, const std::string& text) {
    const auto lines = log.lines_with_level();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
}

TEST(VideoEncodeStop, FramesPostedBeforeTheStopAreAllDelivered) {
    codec_test::TestLog log;
    HeldCallbacks held;
    CVideoEncode encoder(log.handle(), nullptr);
    ASSERT_EQ(encoder.initialize(64, 48, 30, RC_MODE_CQP, 20, &HeldCallbacks::callback, &held, nullptr), CODEC_OK);
    const std::vector<uint8_t> grey(size_t(64) * 48 * 3, 128);
    video_frame* frame = nullptr;
    ASSERT_EQ(encoder.fill_frame(64, 48, 64 * 3, FRAME_PIXEL_BGR24, grey.data(), &frame), CODEC_OK);
    ASSERT_TRUE(try_acquire_busy_flag(encoder.post_flag()));
    ASSERT_TRUE(try_acquire_busy_flag(encoder.frame_flag()));
    ASSERT_EQ(encoder.post_frame(1000, frame, 0), CODEC_OK);
    {
        std::unique_lock lock(held.mutex);
        ASSERT_TRUE(held.changed.wait_for(lock, std::chrono::seconds(30), [&] { return held.first_entered; }));
    }
    // The second frame waits in the queue while the worker is held in the
    // first one's callback; the stop request comes after it.
    ASSERT_TRUE(try_acquire_busy_flag(encoder.frame_flag()));
    ASSERT_EQ(encoder.post_frame(1033, frame, 0), CODEC_OK);
    std::thread stopping([&] { encoder.deinitialize(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!log_has(log, "CVideoEncode::release_thread") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    {
        std::lock_guard lock(held.mutex);
        held.let_go = true;
        held.changed.notify_all();
    }
    stopping.join();

    EXPECT_EQ(held.packet_times, (std::vector<int64_t>{1000, 1033}));
    EXPECT_EQ(std::count(held.results.begin(), held.results.end(), CODEC_ERR_NOT_STARTED), 0);
}

}  // namespace
