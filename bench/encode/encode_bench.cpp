// Encoding rates: the H.264 handle beside the ffmpeg command line with the
// same x264 settings on the same frames (a ratio of the two rates), and the
// real-time factors of the AAC and MP3 handles.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "morvane.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFps = 30;
constexpr int kFrames = 60;

// Moving bars and a gradient, so that P pictures have motion to code.
const std::vector<std::vector<uint8_t>>& bgr_frames() {
    static const std::vector<std::vector<uint8_t>> frames = [] {
        std::vector<std::vector<uint8_t>> out(kFrames, std::vector<uint8_t>(size_t(kWidth) * kHeight * 3));
        for (int f = 0; f < kFrames; ++f)
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    uint8_t* p = &out[f][(size_t(y) * kWidth + x) * 3];
                    p[0] = uint8_t((x + f * 8) & 0xff);
                    p[1] = uint8_t(y * 255 / kHeight);
                    p[2] = ((x + f * 12) / 80) % 2 ? 220 : 40;
                }
        return out;
    }();
    return frames;
}

struct Delivered {
    std::mutex mutex;
    std::condition_variable arrived;
    int64_t count = 0;
    int64_t bytes = 0;
    static void callback(int32_t, int64_t, codec_packet* packet, void* self) {
        auto* d = static_cast<Delivered*>(self);
        std::lock_guard lock(d->mutex);
        ++d->count;
        if (packet->kind == CODEC_PACKET_VIDEO)
            d->bytes += packet->payload.h264.size;
        d->arrived.notify_one();
    }
    void wait_for(int64_t n) {
        std::unique_lock lock(mutex);
        arrived.wait(lock, [&] { return count >= n; });
    }
};

void BM_Handle_X264(benchmark::State& state) {
    const auto& frames = bgr_frames();
    Delivered delivered;
    encoder_handle encoder = ENC_Video_Create(VIDEO_CODEC_TYPE_SOFTWARE, nullptr);
    d3d9_shared_surface* shared = nullptr;
    if (ENC_Video_Startup(encoder, kWidth, kHeight, kFps, RC_MODE_CBR, 3500, &Delivered::callback, &delivered,
                          &shared) != 0) {
        state.SkipWithError("ENC_Video_Startup failed");
        return;
    }
    int64_t posted = 0;
    for (auto _ : state) {
        const auto& bgr = frames[size_t(posted % kFrames)];
        video_frame* frame = nullptr;
        // One frame in flight, as the recording posts them: the flags come
        // free just after the previous callback.
        while (ENC_Video_FillFrame(encoder, kWidth, kHeight, kWidth * 3, FRAME_PIXEL_BGR24, bgr.data(), &frame) ==
               CODEC_ERR_FRAME_BUSY)
            std::this_thread::yield();
        while (ENC_Video_Encode(encoder, posted * 33, frame, 0) == CODEC_ERR_POST_BUSY)
            std::this_thread::yield();
        delivered.wait_for(++posted);
    }
    ENC_Video_Cleanup(encoder);
    ENC_Video_Delete(&encoder);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The same frames and x264 settings through the ffmpeg program: the input
// file is looped to kCliFrames pictures, and the time of a run that encodes
// one picture (process start, x264 set-up, reading) is taken off, so the
// rate is that of encoding alone.
constexpr int kCliFrames = 900;

double run_seconds(const char* command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command) != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FFmpeg_CLI_X264(benchmark::State& state) {
    const auto raw = std::filesystem::temp_directory_path() / "vistrel_encode_bench.bgr";
    {
        std::ofstream out(raw, std::ios::binary);
        for (const auto& frame : bgr_frames())
            out.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
    }
    auto command = [&](int frames) {
        char text[1024];
        std::snprintf(text, sizeof text,
                      "ffmpeg -hide_banner -loglevel error -stream_loop -1 -f rawvideo -pix_fmt bgr24 -s %dx%d "
                      "-r %d -i %s -frames:v %d "
                      "-pix_fmt nv12 -c:v libx264 -preset faster -tune zerolatency -profile:v high "
                      "-b:v 3500k -maxrate 3500k -bufsize 3500k -g %d -keyint_min %d -bf 0 -threads 2 "
                      "-x264-params sliced-threads=0:repeat-headers=1:open-gop=0 -f h264 -y /dev/null",
                      kWidth, kHeight, kFps, raw.c_str(), frames, kFps, kFps);
        return std::string(text);
    };
    const std::string whole = command(kCliFrames), start_only = command(1);
    for (auto _ : state) {
        const double all = run_seconds(whole.c_str()), start = run_seconds(start_only.c_str());
        if (all < 0 || start < 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        state.SetIterationTime(std::max(all - start, 1e-6));
    }
    std::filesystem::remove(raw);
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()) * (kCliFrames - 1), benchmark::Counter::kIsRate);
}

// Ten seconds of a stereo 48 kHz tone through an audio handle, posted in the
// 10 ms chunks a microphone delivers; Cleanup waits for the last frame.
void audio_realtime(benchmark::State& state, int type) {
    constexpr int kRate = 48000, kChannels = 2, kSeconds = 10, kChunk = kRate / 100;
    std::vector<int16_t> pcm(size_t(kRate) * kSeconds * kChannels);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(12000 * std::sin(2 * M_PI * 440 * double(i / kChannels) / kRate));
    Delivered delivered;
    for (auto _ : state) {
        audio_encoder_handle encoder = ENC_Audio_Create(type, nullptr);
        if (ENC_Audio_Startup(encoder, kChannels, 16, kRate, &Delivered::callback, &delivered) != 0) {
            state.SkipWithError("ENC_Audio_Startup failed");
            break;
        }
        for (size_t at = 0; at < pcm.size(); at += kChunk * kChannels)
            ENC_Audio_Encode(encoder, int64_t(at), kChunk * kChannels * 2, &pcm[at]);
        ENC_Audio_Cleanup(encoder);
        ENC_Audio_Delete(&encoder);
    }
    // Seconds of audio per second of work.
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}

void BM_Handle_AAC(benchmark::State& state) { audio_realtime(state, AUDIO_CODEC_AAC); }
void BM_Handle_MP3(benchmark::State& state) { audio_realtime(state, AUDIO_CODEC_MP3); }

}  // namespace

BENCHMARK(BM_Handle_X264)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_FFmpeg_CLI_X264)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Handle_AAC)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Handle_MP3)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
