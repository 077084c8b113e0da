// What a clean stop (MUXER_Cleanup) costs at the end of a long 1080p
// recording. The recording is written through the muxer's exports as fast as
// the disk takes it, with the packet sizes of a real one: 30 pictures a
// second at 3500 kbit/s with an IDR picture (SPS and PPS in front) each
// second five times the size of a P picture, and 48 kHz stereo AAC at
// 128 kbit/s. Two cases:
//   at once    the stop comes right after the last packet, with the whole
//              recording still waiting in the page cache;
//   real time  all but the last 30 s is forced to disk first, as the
//              kernel's write-back does while a real recording runs for that
//              long, so the stop finds only its last seconds unwritten.
// Prints per case the file's size and the stop's time; each case runs
// `rounds` times and the file is removed after each.
//   stop_bench <folder> [minutes=30] [rounds=3]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "braidel.h"
#include "harnet.h"

namespace {

constexpr int kFps = 30;
constexpr int kBytesPerSecond = 3500 * 1000 / 8;
constexpr int kSampleRate = 48000;
constexpr int kAacFrameBytes = 128000 / 8 * 1024 / kSampleRate;
constexpr int kRealTimeTailSeconds = 30;

// x264's SPS and PPS for 1920x1080 high profile, level 4.0.
const std::vector<uint8_t> kSps = {0x67, 0x64, 0x00, 0x28, 0xAC, 0xD9, 0x40, 0x78, 0x02, 0x27, 0xE5, 0xC0, 0x44, 0x00,
                                   0x00, 0x03, 0x00, 0x04, 0x00, 0x00, 0x03, 0x00, 0xF0, 0x3C, 0x60, 0xC6, 0x58};
const std::vector<uint8_t> kPps = {0x68, 0xEF, 0xBC, 0xB0};
const uint8_t kAacConfig[] = {0x11, 0x90};  // AAC-LC, 48 kHz, stereo

void append_nal(std::vector<uint8_t>& unit, const std::vector<uint8_t>& nal) {
    unit.insert(unit.end(), {0, 0, 0, 1});
    unit.insert(unit.end(), nal.begin(), nal.end());
}

// A slice of `size` bytes with no start code inside.
std::vector<uint8_t> slice(bool idr, size_t size, std::mt19937& random) {
    std::vector<uint8_t> nal(size);
    nal[0] = idr ? 0x65 : 0x41;
    for (size_t i = 1; i < size; ++i)
        nal[i] = uint8_t(1 + random() % 255);
    return nal;
}

class Recording {
public:
    Recording(JUL_LOG log, const std::filesystem::path& file) : file_(file), random_(7) {
        muxer_ = MUXER_Create(MUXER_TYPE_MP4, log);
        const video_format video = {MUXER_VIDEO_H264, 1920, 1080, kFps};
        const audio_format audio = {MUXER_AUDIO_AAC, 2, 16, kSampleRate};
        const std::u16string name(file.u16string());
        if (!muxer_ || MUXER_Startup(muxer_, name.c_str(), &video, &audio) != 0) {
            std::fprintf(stderr, "cannot start %s\n", file.c_str());
            std::exit(1);
        }
    }
    ~Recording() { MUXER_Delete(&muxer_); }

    // Pictures and sound up to `seconds` into the recording.
    void write_until(int seconds) {
        const int p_size = kBytesPerSecond / (kFps - 1 + 5);
        for (; picture_ < int64_t(seconds) * kFps; ++picture_) {
            const bool idr = picture_ % kFps == 0;
            const int size = (idr ? 5 * p_size : p_size) * int(80 + random_() % 41) / 100;
            std::vector<uint8_t> unit;
            if (idr) {
                append_nal(unit, kSps);
                append_nal(unit, kPps);
            }
            append_nal(unit, slice(idr, size_t(size), random_));
            const int64_t msec = picture_ * 1000 / kFps;
            h264_packet packet = {idr ? H264_FRAME_IDR : H264_FRAME_P, int32_t(unit.size()), unit.data()};
            check(MUXER_WriteVideo(muxer_, msec, &packet), "MUXER_WriteVideo");
            for (; audio_ * 1024 * 1000 < (msec + 1000 / kFps) * int64_t(kSampleRate); ++audio_) {
                std::vector<uint8_t> frame(kAacFrameBytes, uint8_t(audio_));
                audio_frame one = {int32_t(frame.size()), frame.data()};
                aac_packet packet = {1024 * 2, int32_t(sizeof kAacConfig), const_cast<uint8_t*>(kAacConfig), 1, &one};
                check(MUXER_WriteAudio(muxer_, 0, &packet), "MUXER_WriteAudio");
            }
        }
    }

    // The stop's time in milliseconds.
    double stop() {
        const auto begin = std::chrono::steady_clock::now();
        check(MUXER_Cleanup(muxer_), "MUXER_Cleanup");
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    }

private:
    static void check(int result, const char* call) {
        if (result != 0) {
            std::fprintf(stderr, "%s: %d\n", call, result);
            std::exit(1);
        }
    }

    std::filesystem::path file_;
    muxer_handle muxer_ = nullptr;
    std::mt19937 random_;
    int64_t picture_ = 0;
    int64_t audio_ = 0;
};

// Forces what the file holds so far to the disk through a descriptor of its
// own, as write-back would have by then.
void write_back(const std::filesystem::path& file) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        fdatasync(fd);
        close(fd);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder> [minutes] [rounds]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const int seconds = (argc > 2 ? std::atoi(argv[2]) : 30) * 60;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    const std::u16string log_name = (folder / "stop_bench.log").u16string();
    JUL_LOG log = JUL_Log_Create(log_name.c_str(), 3, 0);
    std::printf("%-10s %8s %10s\n", "case", "file MB", "stop ms");
    for (int round = 0; round < rounds; ++round)
        for (const bool real_time : {false, true}) {
            const auto file = folder / "stop_bench.mp4";
            double ms;
            {
                Recording recording(log, file);
                if (real_time) {
                    recording.write_until(seconds - kRealTimeTailSeconds);
                    write_back(file);
                }
                recording.write_until(seconds);
                ms = recording.stop();
            }
            std::printf("%-10s %8.0f %10.1f\n", real_time ? "real time" : "at once",
                        double(std::filesystem::file_size(file)) / 1e6, ms);
            std::fflush(stdout);
            std::filesystem::remove(file);
        }
    JUL_Log_Delete(&log);
    return 0;
}
