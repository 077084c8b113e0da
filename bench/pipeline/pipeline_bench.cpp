// The main road under load: N rig cameras at 1920x1080 MJPEG captured,
// decoded, rendered into their preview windows, composed into a 1920x1080
// recording with sound, encoded and written to MP4, exactly as the end-to-end
// test drives it. Reports recorded frames per second, CPU seconds per
// recorded second, the compositions dropped by answer, capture-to-packet
// latency and the process's peak memory.
//
//   pipeline_bench [benchmark flags] [--frames=K] [--source=<file>]
//   pipeline_bench --write_input=<file>   the camera frames, for the ffmpeg script
//
// --source: concatenated 1920x1080 JPEG pictures the cameras play in a loop
// (camera_source.sh makes camera-like ones) in place of the bench's own.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/main_road/road.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kFps = 30;
constexpr int kInputFrames = 30;  // one second of distinct pictures, played in a loop
constexpr int kSampleRate = 48000, kChannels = 2, kBlockFrames = 1024;

int g_frames = 300;  // recorded frames per run
std::filesystem::path g_source;  // the cameras' pictures, when given

// Camera-like content that moves every frame: gradients and a sliding
// checkerboard, so the decoder and x264 do real work.
std::vector<uint8_t> input_picture(int n) {
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &rgb[(size_t(y) * kWidth + x) * 3];
            p[0] = uint8_t((x + 8 * n) * 255 / kWidth);
            p[1] = uint8_t((y + 4 * n) * 255 / kHeight);
            p[2] = uint8_t((((x + 6 * n) / 64) ^ (y / 64)) & 1 ? 220 : 30);
        }
    return rgb;
}

// Concatenated JPEG pictures, 4:2:2 as cameras send them: the rig plays the
// file, and the ffmpeg script reads the same one.
void write_input(const std::filesystem::path& file) {
    std::ofstream out(file, std::ios::binary);
    tjhandle compressor = tjInitCompress();
    for (int n = 0; n < kInputFrames; ++n) {
        const auto rgb = input_picture(n);
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        tjCompress2(compressor, rgb.data(), kWidth, kWidth * 3, kHeight, TJPF_RGB, &jpeg, &size, TJSAMP_422, 85, 0);
        out.write(reinterpret_cast<const char*>(jpeg), std::streamsize(size));
        tjFree(jpeg);
    }
    tjDestroy(compressor);
}

// The bench's files: the rig, its input, the log and the recording.
const std::filesystem::path& work_folder() {
    static const std::filesystem::path folder = [] {
        auto f = std::filesystem::temp_directory_path() / "vistrel_pipeline_bench";
        std::filesystem::create_directories(f);
        return f;
    }();
    return folder;
}

const std::filesystem::path& input_file() {
    static const std::filesystem::path file = [] {
        if (!g_source.empty())
            return g_source;
        auto f = work_folder() / "camera.mjpeg";
        write_input(f);
        return f;
    }();
    return file;
}

std::string rig_json(int cameras, bool paced) {
    std::string list;
    for (int i = 0; i < cameras; ++i) {
        char entry[512];
        std::snprintf(entry, sizeof entry,
                      R"(%s{"name": "Bench Camera %d", "vid": "1d6b", "pid": "%04x", "paced": %s,)"
                      R"( "formats": [{"format": "MJPG", "width": %d, "height": %d, "intervals": [[1, %d]]}],)"
                      R"( "picture": {"kind": "file", "path": "%s"}})",
                      i ? ", " : "", i, 0x100 + i, paced ? "true" : "false", kWidth, kHeight, kFps,
                      input_file().c_str());
        list += entry;
    }
    return R"({"cameras": [)" + list + R"(], "microphones": []})";
}

// The preview's layouts: one camera whole, two side by side, four in quadrants;
// each view's window is its share of a 1280x720 preview.
struct Layout {
    camera_position place;
    int window_width, window_height;
};

std::vector<Layout> layout(int cameras) {
    if (cameras == 1)
        return {{{0, 0, 1, 1}, 1280, 720}};
    if (cameras == 2)
        return {{{0, 0, 0.5f, 1}, 640, 720}, {{0.5f, 0, 1, 1}, 640, 720}};
    std::vector<Layout> quads;
    for (int i = 0; i < cameras; ++i) {
        const float x = float(i % 2) / 2, y = float(i / 2) / 2;
        quads.push_back({{x, y, x + 0.5f, y + 0.5f}, 640, 360});
    }
    return quads;
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// A microphone's worth of 1 kHz tone, 16-bit stereo.
std::vector<int16_t> tone_block(int64_t first_frame) {
    std::vector<int16_t> block(size_t(kBlockFrames) * kChannels);
    for (int i = 0; i < kBlockFrames; ++i) {
        const double t = double(first_frame + i) / kSampleRate;
        const auto v = int16_t(std::lround(16383 * std::sin(2 * M_PI * 1000 * t)));
        block[size_t(i) * 2] = block[size_t(i) * 2 + 1] = v;
    }
    return block;
}

// Milliseconds from each recorded picture's capture callback to its packet's
// callback: the p-th percentile of them, p in [0, 1].
struct Latency {
    std::vector<double> ms;
    void add(const std::vector<road::TimedFrame>& captured, const std::vector<road::TimedFrame>& packets) {
        std::map<int64_t, std::chrono::steady_clock::time_point> capture_at;
        for (const auto& frame : captured)
            capture_at.emplace(frame.msec, frame.at);
        for (const auto& packet : packets)
            if (const auto found = capture_at.find(packet.msec); found != capture_at.end())
                ms.push_back(std::chrono::duration<double, std::milli>(packet.at - found->second).count());
    }
    double percentile(double p) {
        if (ms.empty())
            return 0;
        std::sort(ms.begin(), ms.end());
        return ms[std::min(ms.size() - 1, size_t(p * double(ms.size())))];
    }
};

// Args: cameras, paced (0: the rig feeds frames as fast as they are taken).
void BM_Pipeline(benchmark::State& state) {
    const int cameras = int(state.range(0));
    const bool paced = state.range(1) != 0;
    const auto& folder = work_folder();
    const auto rig = folder / "rig.json";
    std::ofstream(rig) << rig_json(cameras, paced);
    setenv("QUENLO_RIG", rig.c_str(), 1);
    JUL_LOG log = JUL_Log_Create((folder / "pipeline.log").u16string().c_str(), LOG_LEVEL_ERROR | LOG_LEVEL_WARNING, 0);

    double recorded = 0, wall = 0, cpu = 0, decoded = 0, blend_busy = 0, post_busy = 0, frame_busy = 0;
    Latency latency;
    for (auto _ : state) {
        renderer_handle renderer = JGL_Create(0, log);
        JGL_Startup(renderer);
        std::vector<std::unique_ptr<road::CameraView>> views;
        std::vector<road::CameraView*> pointers;
        const auto places = layout(cameras);
        for (int i = 0; i < cameras; ++i) {
            views.push_back(std::make_unique<road::CameraView>(log, renderer, i + 1, places[i].window_width,
                                                                places[i].window_height));
            views.back()->set_place(places[i].place);
            char key[32];
            std::snprintf(key, sizeof key, "vid_1d6b&pid_%04x", 0x100 + i);
            std::u16string wide(key, key + std::strlen(key));
            if (int r = views.back()->startup(wide, FORMAT_MJPG, kWidth, kHeight)) {
                state.SkipWithError(("camera start-up: " + views.back()->failure().call + " " + std::to_string(r)).c_str());
                return;
            }
            pointers.push_back(views.back().get());
        }
        auto pump = [&] {
            for (auto* view : pointers)
                view->pump();
        };
        // Every camera on screen before the recording starts.
        for (bool shown = false; !shown; std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
            pump();
            shown = true;
            for (auto* view : pointers)
                shown = shown && view->window().present_count() > 0;
        }

        road::Recording recording(log, renderer);
        if (recording.startup(kWidth, kHeight, *pointers[0], pointers) ||
            recording.start((folder / "pipeline.mp4").u16string(), u"")) {
            state.SkipWithError(("recording: " + recording.failure().call).c_str());
            return;
        }
        std::vector<int> decoded_before;
        for (auto* view : pointers)
            decoded_before.push_back(view->counts().decoded);
        const double cpu_start = cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        int64_t sound_frames = 0;
        // The user-interface thread presents; the microphone's share of sound
        // follows the pictures recorded so far.
        const auto give_up = start + std::chrono::seconds(30 + 10 * g_frames / kFps);
        for (int written = 0; written < g_frames; written = recording.counts().video_packets) {
            if (std::chrono::steady_clock::now() > give_up) {
                state.SkipWithError("the recording stalled");
                return;
            }
            pump();
            for (const int64_t due = int64_t(written) * kSampleRate / kFps; sound_frames < due;
                 sound_frames += kBlockFrames) {
                const auto block = tone_block(sound_frames);
                recording.feed_audio(sound_frames * 1000 / kSampleRate, block.data(), int(block.size() * 2));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += cpu_seconds() - cpu_start;
        wall += seconds;
        state.SetIterationTime(seconds);
        recorded += recording.counts().video_packets;
        for (size_t i = 0; i < pointers.size(); ++i)
            decoded += pointers[i]->counts().decoded - decoded_before[i];
        const road::ViewCounts driving = pointers[0]->counts();
        blend_busy += driving.blend_busy;
        post_busy += driving.encode_busy;
        frame_busy += driving.encode_frame_busy;

        recording.stop();
        recording.cleanup();
        latency.add(pointers[0]->captured_while_recording(), recording.video_packet_arrivals());
        views.clear();
        JGL_Cleanup(renderer);
        JGL_Delete(&renderer);
    }
    JUL_Log_Delete(&log);
    unsetenv("QUENLO_RIG");

    state.counters["fps"] = recorded / wall;
    state.counters["cpu_per_rec_s"] = cpu / (recorded / kFps);
    state.counters["camera_fps"] = decoded / cameras / wall;
    const double runs = double(state.iterations());
    state.counters["busy_encoder_drops"] = (blend_busy + post_busy + frame_busy) / runs;
    state.counters["drops_33"] = blend_busy / runs;
    state.counters["drops_22"] = post_busy / runs;
    state.counters["drops_23"] = frame_busy / runs;
    state.counters["latency_p50_ms"] = latency.percentile(0.5);
    state.counters["latency_p99_ms"] = latency.percentile(0.99);
    state.counters["peak_rss_mb"] = peak_rss_mb();
}

BENCHMARK(BM_Pipeline)
    ->ArgNames({"cameras", "paced"})
    ->ArgsProduct({{1, 2, 4}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--write_input=", 14) == 0) {
            write_input(argv[i] + 14);
            return 0;
        }
        if (std::strncmp(argv[i], "--frames=", 9) == 0)
            g_frames = std::max(1, std::atoi(argv[i] + 9));
        else if (std::strncmp(argv[i], "--source=", 9) == 0)
            g_source = std::filesystem::absolute(argv[i] + 9);
        else
            rest.push_back(argv[i]);
    }
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(work_folder(), ignored);
    return 0;
}
