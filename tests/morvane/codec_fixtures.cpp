/*
 * Builds inputs for codec tests and records what the codecs report. Pictures are filled in memory
 * and, for JPEG, compressed with TurboJPEG; a directory tree stands in for sysfs. A recorder is
 * passed as the user pointer of its callback, stores each call under a mutex and signals a
 * condition variable. A test can then block in wait_for until enough calls have come and read a
 * snapshot with calls(). A recorder must outlive the codec object that calls it.
 */
#include "tests/morvane/codec_fixtures.h"

#include <chrono>
#include <cstdlib>
#include <fstream>

#include <turbojpeg.h>

#include "tests/support/test_env.h"

namespace codec_test {

namespace {

// TurboJPEG allocates the output because jpeg starts out null, hence tjFree for its release. A
// failed compression gives an empty vector. Rows are packed: width * 3 bytes with no padding.
std::vector<uint8_t> compress(const std::vector<uint8_t>& rgb, int width, int height, int subsampling, int quality) {
    tjhandle compressor = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int failed = tjCompress2(compressor, rgb.data(), width, width * 3, height, TJPF_RGB, &jpeg, &size,
                                   subsampling, quality, 0);
    std::vector<uint8_t> out;
    if (!failed)
        out.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(compressor);
    return out;
}

}  // namespace

std::vector<uint8_t> solid_jpeg(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgb;
    for (int i = 0; i < width * height; ++i)
        rgb.insert(rgb.end(), {r, g, b});
    return compress(rgb, width, height, TJSAMP_444, 95);
}

const std::array<std::array<uint8_t, 3>, 8> kColourBars = {
    {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0}, {255, 0, 255}, {255, 0, 0}, {0, 0, 255}, {0, 0, 0}}};

std::vector<uint8_t> colour_bars_rgb(int width, int height) {
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Scales x to a bar index: at width 320, x 39 gives 0, x 40 gives 1 and x 319 gives 7.
            // As x stays below width, the index cannot reach 8.
            const auto& bar = kColourBars[size_t(x) * kColourBars.size() / size_t(width)];
            rgb.insert(rgb.end(), bar.begin(), bar.end());
        }
    return rgb;
}

std::vector<uint8_t> colour_bars_jpeg(int width, int height) {
    return compress(colour_bars_rgb(width, height), width, height, TJSAMP_444, 100);
}

// Middle of bar `index`, in one integer division: width 320 gives 20 for bar 0 and 300 for bar 7.
int colour_bar_centre(int width, size_t index) { return int((2 * index + 1) * size_t(width) / (2 * kColourBars.size())); }

std::vector<uint8_t> camera_jpeg(int width, int height) {
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            // The casts wrap modulo 256, so in row 0 red drops from 252 at x 63 to 0 at x 64,
            // which puts sharp edges in the picture.
            p[0] = uint8_t(x * 4 + y), p[1] = uint8_t((x ^ y) * 8), p[2] = uint8_t(255 - y * 3);
        }
    return compress(rgb, width, height, TJSAMP_422, 85);
}

std::vector<uint8_t> solid_yuyv(int width, int height, uint8_t y, uint8_t u, uint8_t v) {
    std::vector<uint8_t> out(size_t(width) * height * 2);
    // Four bytes hold two pixels that share one U and one V. width * height must therefore be
    // even, or the last step would write past the end.
    for (size_t i = 0; i < out.size(); i += 4) {
        out[i] = y;
        out[i + 1] = u;
        out[i + 2] = y;
        out[i + 3] = v;
    }
    return out;
}

std::filesystem::path fake_sysfs(std::initializer_list<FakeCard> cards) {
    const auto root = testenv::home() / "sys";
    std::filesystem::remove_all(root);
    // A connector entry with no device directory, present whatever cards are given. It also
    // creates class/drm when the list is empty.
    std::filesystem::create_directories(root / "class/drm/card0-HDMI-A-1");
    for (const FakeCard& card : cards) {
        const auto device = root / "class/drm" / card.name / "device";
        std::filesystem::create_directories(device);
        std::ofstream(device / "vendor") << card.vendor << "\n";
        std::ofstream(device / "device") << card.device << "\n";
    }
    return root;
}

testing::AssertionResult all_pixels_near(const std::vector<uint8_t>& bgra, int b, int g, int r, int tolerance) {
    // Without this check the loop would run zero times and report success.
    if (bgra.empty())
        return testing::AssertionFailure() << "no pixels";
    for (size_t i = 0; i + 3 < bgra.size(); i += 4) {
        if (std::abs(bgra[i] - b) > tolerance || std::abs(bgra[i + 1] - g) > tolerance ||
            std::abs(bgra[i + 2] - r) > tolerance)
            return testing::AssertionFailure() << "pixel " << i / 4 << " is B" << int(bgra[i]) << " G"
                                               << int(bgra[i + 1]) << " R" << int(bgra[i + 2]);
    }
    return testing::AssertionSuccess();
}

TestLog::TestLog(const std::string& name)
    : path_(testenv::home() / name),
      log_(JUL_Log_Create(testenv::log_path(name).c_str(),
                          LOG_LEVEL_ERROR | LOG_LEVEL_WARNING | LOG_LEVEL_INFO | LOG_LEVEL_TRACE, 0)) {}

TestLog::~TestLog() { JUL_Log_Delete(&log_); }

std::vector<std::string> TestLog::lines_with_level() const { return testenv::log_lines_with_level(path_); }

namespace {

// The predicate is tested before sleeping, so calls that came earlier count. False means that
// fewer than `count` arrived within 30 seconds.
template <typename Calls>
bool wait_until(std::mutex& mutex, std::condition_variable& arrived, const Calls& calls, size_t count) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(30), [&] { return calls.size() >= count; });
}

}  // namespace

void DecodeRecorder::callback(int32_t result, int64_t msec, video_frame* frame, void* self) {
    auto* recorder = static_cast<DecodeRecorder*>(self);
    Call call{result, msec, frame, 0, 0, {}};
    if (frame) {
        call.width = frame->width;
        call.height = frame->height;
        // The pixels get their own copy, so later checks on them do not depend on the codec's
        // buffer.
        call.pixels.assign(frame->data, frame->data + frame->size);
    }
    std::lock_guard lock(recorder->mutex_);
    recorder->calls_.push_back(std::move(call));
    recorder->arrived_.notify_all();
}

bool DecodeRecorder::wait_for(size_t count) { return wait_until(mutex_, arrived_, calls_, count); }

// Returns a copy made under the lock, so a test can walk it while more callbacks arrive.
std::vector<DecodeRecorder::Call> DecodeRecorder::calls() {
    std::lock_guard lock(mutex_);
    return calls_;
}

void EncodeRecorder::callback(int32_t result, int64_t msec, codec_packet* packet, void* self) {
    auto* recorder = static_cast<EncodeRecorder*>(self);
    Call call{result, msec, packet->kind, packet->codec, 0, {}, 0, 0, {}, {}};
    if (packet->kind == CODEC_PACKET_VIDEO) {
        const h264_packet& h264 = packet->payload.h264;
        call.frame_type = h264.frame_type;
        if (h264.data)
            call.data.assign(h264.data, h264.data + h264.size);
    } else {
        // Picks which payload member is read from here on: an audio packet that is not AAC is read
        // as MP3.
        const bool aac = packet->codec == CODEC_PACKET_AAC;
        call.samples = aac ? packet->payload.aac.samples : packet->payload.mp3.samples;
        call.count = aac ? packet->payload.aac.count : packet->payload.mp3.count;
        const audio_frame* frames = aac ? packet->payload.aac.frames : packet->payload.mp3.frames;
        if (aac && packet->payload.aac.config)
            call.config.assign(packet->payload.aac.config,
                               packet->payload.aac.config + packet->payload.aac.config_len);
        // Each frame is stored twice: alone in frames, for decoding packet by packet, and appended
        // to data, for writing out as one stream. With a count of 0 both stay empty.
        for (int i = 0; i < call.count; ++i) {
            call.frames.emplace_back(frames[i].data, frames[i].data + frames[i].size);
            call.data.insert(call.data.end(), frames[i].data, frames[i].data + frames[i].size);
        }
    }
    std::lock_guard lock(recorder->mutex_);
    recorder->calls_.push_back(std::move(call));
    recorder->arrived_.notify_all();
}

bool EncodeRecorder::wait_for(size_t count) { return wait_until(mutex_, arrived_, calls_, count); }

std::vector<EncodeRecorder::Call> EncodeRecorder::calls() {
    std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace codec_test

// x264_encoder_open leaks its copy of the preset strings when it refuses the
// parameters (the {2, 1} rate control); that is x264's, not ours.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() { return "leak:libx264.so\n"; }
