// Pictures, logs and callback recorders the codec tests share.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harnet.h"
#include "morvane.h"

namespace codec_test {

// A JPEG of one colour (4:4:4, quality 95).
std::vector<uint8_t> solid_jpeg(int width, int height, uint8_t r, uint8_t g, uint8_t b);
// A test card's colour bars, left to right, as R, G, B: white, yellow, cyan,
// green, magenta, red, blue, black.
extern const std::array<std::array<uint8_t, 3>, 8> kColourBars;
// The bars across a picture as RGB24 rows of width x 3 bytes, and as a JPEG
// (4:4:4, quality 100).
std::vector<uint8_t> colour_bars_rgb(int width, int height);
std::vector<uint8_t> colour_bars_jpeg(int width, int height);
// The column in the middle of bar `index`.
int colour_bar_centre(int width, size_t index);
// A camera-style frame (4:2:2, quality 85) with detail in every block, so that damage shows.
std::vector<uint8_t> camera_jpeg(int width, int height);
// A YUYV422 picture of one colour.
std::vector<uint8_t> solid_yuyv(int width, int height, uint8_t y, uint8_t u, uint8_t v);

// A DRM card of a fake sysfs tree: its directory name and PCI ids ("0x10de").
struct FakeCard {
    const char* name;
    const char* vendor;
    const char* device;
};

// A fresh sysfs tree in the test's HOME with the given DRM cards (and a
// connector entry, which is no adapter); its root.
std::filesystem::path fake_sysfs(std::initializer_list<FakeCard> cards);

// Whether every pixel of a BGRA picture is within `tolerance` of (b, g, r).
testing::AssertionResult all_pixels_near(const std::vector<uint8_t>& bgra, int b, int g, int r, int tolerance);

// Calls `post` again while it answers CODEC_ERR_POST_BUSY or
// CODEC_ERR_FRAME_BUSY: the worker releases the
// frame flag once it has read the frame, and the post flag once it has
// answered the post. Gives up after 30 s.
template <typename Post>
int post_when_free(Post post) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int result;
    while (((result = post()) == CODEC_ERR_POST_BUSY || result == CODEC_ERR_FRAME_BUSY) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    return result;
}

// A Harnet log with every level enabled, in the test's HOME.
class TestLog {
public:
    explicit TestLog(const std::string& name = "codec.log");
    ~TestLog();
    JUL_LOG handle() const { return log_; }
    std::vector<std::string> lines_with_level() const;

private:
    std::filesystem::path path_;
    JUL_LOG log_;
};

// What decode callbacks delivered, with a copy of each picture.
class DecodeRecorder {
public:
    struct Call {
        int result;
        int64_t msec;
        const video_frame* frame;
        int width;
        int height;
        std::vector<uint8_t> pixels;
    };
    static void callback(int32_t result, int64_t msec, video_frame* frame, void* self);
    // Waits (generously) until `count` calls have arrived.
    bool wait_for(size_t count);
    std::vector<Call> calls();

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Call> calls_;
};

// What encode callbacks delivered, with a copy of each packet's bytes.
class EncodeRecorder {
public:
    struct Call {
        int result;
        int64_t msec;
        int kind;
        int codec;
        int frame_type;           // video
        std::vector<uint8_t> data;  // video: the access unit; audio: the frames one after another
        int samples;              // audio
        int count;                // audio frames
        std::vector<uint8_t> config;  // AAC
        std::vector<std::vector<uint8_t>> frames;  // audio
    };
    static void callback(int32_t result, int64_t msec, codec_packet* packet, void* self);
    bool wait_for(size_t count);
    std::vector<Call> calls();

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Call> calls_;
};

}  // namespace codec_test
