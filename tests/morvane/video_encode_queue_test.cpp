// The software encoder's worker and its picture queue, with a callback or
// x264's call held: frames whose post succeeded are encoded and delivered
// however late the stop comes; a feeder stuck in x264 leaves posts refused,
// never hung; a slow one keeps every picture's order and time; the queue's
// pictures are in memory from its start.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/busy_flag.h"
#include "morvane/software/picture_queue.h"
#include "morvane/software/video_encode.h"
#include "tests/morvane/av_decode.h"
#include "tests/morvane/codec_fixtures.h"
#include "tests/support/resident_pages.h"

namespace {

constexpr auto kPatience = std::chrono::seconds(30);
constexpr int kWidth = 64, kHeight = 48;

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

// x264 allocates its pictures without writing them. The queue writes them
// through at its start, so that converting a recording's first full-HD
// pictures, with the renderer's frame held, does not wait for fresh pages.
TEST(PictureQueue, PicturesAreInMemoryFromTheStart) {
    CFTraceVoid trace(nullptr, nullptr, "PictureQueue", LOG_LEVEL_TRACE);
    CPictureQueue queue;
    ASSERT_EQ(queue.start(trace, 2, X264_CSP_NV12, 1920, 1080,
                          [](CPictureQueue::Slot*, std::vector<CPictureQueue::Output>&) {}, [] {}),
              CODEC_OK);
    const x264_image_t& image = queue.next_slot()->picture.img;
    ASSERT_EQ(image.i_plane, 2);
    EXPECT_TRUE(testenv::resident(image.plane[0], size_t(image.i_stride[0]) * 1080));
    EXPECT_TRUE(testenv::resident(image.plane[1], size_t(image.i_stride[1]) * 540));
    queue.release();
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

// The x264 call waits at a gate that the test lets calls through.
class GatedEncode : public CVideoEncode {
public:
    using CVideoEncode::CVideoEncode;

    void let_through(int calls) {
        std::lock_guard lock(mutex_);
        allowed_ += calls;
        changed_.notify_all();
    }
    void open() { let_through(1 << 20); }
    // Until `count` calls have reached the gate.
    bool wait_entered(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return entered_ >= count; });
    }

    // x264 refuses the picture with this number (counted from 0), as it
    // answers one it cannot take.
    void refuse_picture(int n) { refused_ = n; }

protected:
    int call_x264(x264_nal_t** nals, int* count, x264_picture_t* picture, x264_picture_t* output) override {
        {
            std::unique_lock lock(mutex_);
            ++entered_;
            changed_.notify_all();
            changed_.wait_for(lock, kPatience, [&] { return allowed_ > 0; });
            --allowed_;
        }
        if (picture && pictures_++ == refused_)
            return -1;
        return CVideoEncode::call_x264(nals, count, picture, output);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int entered_ = 0, allowed_ = 0;
    int pictures_ = 0, refused_ = -1;  // the feeder's own
};

class VideoEncodeQueue : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(encoder_.initialize(kWidth, kHeight, 30, RC_MODE_CQP, 20, &codec_test::EncodeRecorder::callback,
                                      &recorder_, nullptr),
                  CODEC_OK);
    }
    void TearDown() override {
        encoder_.open();
        encoder_.deinitialize();
    }

    // Picture n, a grey of its own, posted as the handle posts: under both
    // flags, each waited for until the worker lets it go (kNeverFreed when
    // it does not).
    static constexpr int kNeverFreed = -1;
    int post(int n) {
        if (!take(encoder_.post_flag()))
            return kNeverFreed;
        if (!take(encoder_.frame_flag())) {
            release_busy_flag(encoder_.post_flag());
            return kNeverFreed;
        }
        const std::vector<uint8_t> grey(size_t(kWidth) * kHeight * 3, grey_of(n));
        video_frame* frame = nullptr;
        int result = encoder_.fill_frame(kWidth, kHeight, kWidth * 3, FRAME_PIXEL_BGR24, grey.data(), &frame);
        if (result == CODEC_OK)
            result = encoder_.post_frame(time_of(n), frame, 0);
        if (result != CODEC_OK) {
            release_busy_flag(encoder_.frame_flag());
            release_busy_flag(encoder_.post_flag());
        }
        return result;
    }
    static bool take(volatile LONG* flag) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!try_acquire_busy_flag(flag))
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            else
                std::this_thread::yield();
        return true;
    }
    static uint8_t grey_of(int n) { return uint8_t(40 + 20 * n); }
    static int64_t time_of(int n) { return 1000 + 33 * n; }

    // Stops the encoder while its feeder is held, then opens the gate.
    void stop_while_held() {
        std::thread stopping([&] { encoder_.deinitialize(); });
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!log_has(log_, "CVideoEncode::release_thread") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        encoder_.open();
        stopping.join();
    }

    // Pictures 0 to count - 1 but `lost` came out each once, in order, with
    // their own times and greys.
    void expect_delivered_in_order(int count, int lost = -1) {
        std::vector<int64_t> times, expected_times;
        std::vector<std::vector<uint8_t>> units;
        for (const auto& call : recorder_.calls()) {
            if (call.result == CODEC_OK) {
                times.push_back(call.msec);
                units.push_back(call.data);
            } else {
                EXPECT_EQ(call.result, CODEC_ERR_X264_ENCODE);
                EXPECT_TRUE(call.data.empty());
            }
        }
        std::vector<int> pictures;
        for (int n = 0; n < count; ++n)
            if (n != lost)
                pictures.push_back(n);
        for (const int n : pictures)
            expected_times.push_back(time_of(n));
        EXPECT_EQ(times, expected_times);
        const auto decoded = codec_test::decode_h264(units);
        EXPECT_EQ(decoded.errors, 0);
        ASSERT_EQ(decoded.frames, int(pictures.size()));
        for (size_t i = 0; i < pictures.size(); ++i)
            EXPECT_NEAR(decoded.centre_rgb[i][1], grey_of(pictures[i]), 6) << "picture " << pictures[i];
    }

    codec_test::TestLog log_;
    codec_test::EncodeRecorder recorder_;
    GatedEncode encoder_{log_.handle(), nullptr};
};

TEST_F(VideoEncodeQueue, StuckFeederRefusesPostsAndTheStopStillDeliversEveryAcceptedPicture) {
    int accepted = 0;
    int result = CODEC_OK;
    while (accepted <= CVideoEncode::kQueueDepth && (result = post(accepted)) == CODEC_OK)
        ++accepted;
    // The first picture is in x264's call, the others wait behind it.
    EXPECT_EQ(accepted, CVideoEncode::kQueueDepth);
    EXPECT_EQ(result, CODEC_ERR_POST_BUSY);  // refused at once, the flags free
    ASSERT_TRUE(recorder_.wait_for(size_t(accepted)));
    for (const auto& call : recorder_.calls())
        EXPECT_EQ(call.result, CODEC_ERR_X264_ENCODE);  // nothing finished yet

    stop_while_held();
    expect_delivered_in_order(accepted);
}

TEST_F(VideoEncodeQueue, SlowFeederKeepsEveryPictureInOrderWithItsTime) {
    constexpr int kPictures = 10;
    int posted = 0;
    // x264 is let through one call after every second post, so the posts
    // run ahead of it until the queue is full with the last one.
    for (int calls = 1; posted < kPictures; ++calls) {
        ASSERT_EQ(post(posted++), CODEC_OK);
        ASSERT_EQ(post(posted++), CODEC_OK);
        encoder_.let_through(1);
        ASSERT_TRUE(encoder_.wait_entered(calls + 1));
    }
    stop_while_held();
    expect_delivered_in_order(kPictures);
}

TEST_F(VideoEncodeQueue, APictureX264RefusesLeavesEveryOtherItsOwnTime) {
    constexpr int kPictures = 8;
    encoder_.refuse_picture(3);
    encoder_.open();
    for (int n = 0; n < kPictures; ++n) {
        ASSERT_EQ(post(n), CODEC_OK);
        ASSERT_TRUE(encoder_.wait_entered(n + 1));  // never a full queue
    }
    encoder_.deinitialize();
    expect_delivered_in_order(kPictures, 3);
}

}  // namespace
