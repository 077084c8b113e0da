// 1080p camera frames through the decoder handle (post, worker, callback)
// beside the bare library loop on the same frames, so the handle's overhead
// reads as a ratio of the two rates.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <turbojpeg.h>
extern "C" {
#include <libswscale/swscale.h>
}

#include "morvane.h"

namespace {

// The one source size for both frames and both raw loops, so the handle and the bare library work
// on equal input. Only the handle's target size varies, through the benchmark arguments.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A moving-pattern-like picture: gradients and blocks, so the JPEG has real content.
std::vector<uint8_t> test_rgb() {
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &rgb[(size_t(y) * kWidth + x) * 3];
            // The integer division keeps the ramp within a byte: at x = 1919 it gives 1919 * 255 /
            // 1920 = 254.
            p[0] = uint8_t(x * 255 / kWidth);
            p[1] = uint8_t(y * 255 / kHeight);
            // Squares of 64 pixels alternate like a chessboard: at (64, 0) the XOR is 1 and gives
            // 220, at (64, 64) it is 0 and gives 30.
            p[2] = uint8_t(((x / 64) ^ (y / 64)) & 1 ? 220 : 30);
        }
    return rgb;
}

// Compressed once, on first use, and shared by the handle and raw benchmarks. Both fetch it before
// their timed loops, so the compression is never measured.
const std::vector<uint8_t>& mjpeg_frame() {
    static const std::vector<uint8_t> frame = [] {
        const auto rgb = test_rgb();
        tjhandle compressor = tjInitCompress();
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        // With a null buffer and zero size TurboJPEG allocates the output itself, so the bytes are
        // copied out before tjFree releases them.
        tjCompress2(compressor, rgb.data(), kWidth, kWidth * 3, kHeight, TJPF_RGB, &jpeg, &size, TJSAMP_422, 85, 0);
        std::vector<uint8_t> out(jpeg, jpeg + size);
        tjFree(jpeg);
        tjDestroy(compressor);
        return out;
    }();
    return frame;
}

const std::vector<uint8_t>& yuy2_frame() {
    static const std::vector<uint8_t> frame = [] {
        std::vector<uint8_t> out(size_t(kWidth) * kHeight * 2);
        for (size_t i = 0; i < out.size(); i += 4) {
            // Four bytes hold two pixels as Y, U, Y, V, so byte offset i belongs to pixel i / 2,
            // always the left one of a pair.
            const size_t pixel = i / 2;
            // Both pixels of a pair share one luma, which rises across the row from 16 to 234,
            // within the video range of 16 to 235.
            out[i] = out[i + 2] = uint8_t(16 + (pixel % kWidth) * 219 / kWidth);
            // Chroma drifts apart from the neutral 128 down the rows and starts over every 64: row
            // 63 has U = 191 and V = 65.
            out[i + 1] = uint8_t(128 + (pixel / kWidth) % 64);
            out[i + 3] = uint8_t(128 - (pixel / kWidth) % 64);
        }
        return out;
    }();
    return frame;
}

// Hands results from the decoder's callback to the benchmark thread. The mutex guards both
// counters, and the decoder keeps a bare pointer to the object, which must therefore outlive the
// handle.
struct Completion {
    std::mutex mutex;
    std::condition_variable done;
    int64_t delivered = 0;
    int failures = 0;
    static void callback(int32_t result, int64_t, video_frame*, void* self) {
        auto* c = static_cast<Completion*>(self);
        std::lock_guard lock(c->mutex);
        // A failed frame still counts as delivered, or the thread in wait_for would never wake.
        c->failures += result != 0;
        ++c->delivered;
        c->done.notify_one();
    }
    // Compares with a running total, so a callback that comes before the wait begins is not
    // missed. There is no timeout.
    void wait_for(int64_t count) {
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return delivered >= count; });
    }
};

// One frame at a time, as the capture thread feeds the decoder: post, then
// wait for the callback before the next post.
void through_handle(benchmark::State& state, int format, const std::vector<uint8_t>& packet) {
    const int target_width = int(state.range(0));
    const int target_height = int(state.range(1));
    Completion completion;
    decoder_handle decoder = DEC_Video_Create(VIDEO_CODEC_TYPE_SOFTWARE, nullptr);
    d3d9_shared_surface* shared = nullptr;
    if (DEC_Video_Startup(decoder, kWidth, kHeight, target_width, target_height, &Completion::callback, &completion,
                          &shared) != 0) {
        state.SkipWithError("DEC_Video_Startup failed");
        return;
    }
    int64_t posted = 0;
    for (auto _ : state) {
        // The post flag comes free just after the callback has returned.
        int result;
        while ((result = DEC_Video_Decode(decoder, posted, format, int(packet.size()), packet.data())) ==
               CODEC_ERR_POST_BUSY)
            std::this_thread::yield();
        // Leaves before wait_for, since a refused post may bring no callback to wait for.
        if (result != CODEC_OK) {
            state.SkipWithError("DEC_Video_Decode refused a frame");
            break;
        }
        // The first frame is posted as 0 and then waits for a total of 1.
        completion.wait_for(++posted);
    }
    DEC_Video_Cleanup(decoder);
    DEC_Video_Delete(&decoder);
    // Read without the lock, as each accepted post has already been waited for.
    if (completion.failures)
        state.SkipWithError("decoding failed");
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Handle_MJPEG(benchmark::State& state) { through_handle(state, DECODE_INPUT_MJPEG, mjpeg_frame()); }
void BM_Handle_YUY2(benchmark::State& state) { through_handle(state, DECODE_INPUT_YUYV422, yuy2_frame()); }

void BM_Raw_TurboJPEG(benchmark::State& state) {
    const auto& jpeg = mjpeg_frame();
    std::vector<uint8_t> bgra(size_t(kWidth) * kHeight * 4);
    tjhandle decompressor = tjInitDecompress();
    for (auto _ : state) {
        if (tjDecompress2(decompressor, jpeg.data(), jpeg.size(), bgra.data(), kWidth, kWidth * 4, kHeight, TJPF_BGRA,
                          0) != 0) {
            state.SkipWithError(tjGetErrorStr2(decompressor));
            break;
        }
        benchmark::DoNotOptimize(bgra.data());
    }
    tjDestroy(decompressor);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Raw_Swscale_YUY2(benchmark::State& state) {
    const auto& yuy2 = yuy2_frame();
    std::vector<uint8_t> bgra(size_t(kWidth) * kHeight * 4);
    // Source and target sizes are equal, so this converts the pixel format without scaling.
    SwsContext* context = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUYV422, kWidth, kHeight, AV_PIX_FMT_BGRA,
                                         SWS_FAST_BILINEAR | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP, nullptr, nullptr,
                                         nullptr);
    // Packed formats use only the first plane; the other entries stay null.
    const uint8_t* source[4] = {yuy2.data()};
    const int source_stride[4] = {kWidth * 2};
    uint8_t* target[4] = {bgra.data()};
    const int target_stride[4] = {kWidth * 4};
    for (auto _ : state) {
        sws_scale(context, source, source_stride, 0, kHeight, target, target_stride);
        benchmark::DoNotOptimize(bgra.data());
    }
    sws_freeContext(context);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

// Wall time is needed because the benchmark thread sleeps in wait_for while the decoding runs, and
// its own CPU time would miss that work.
BENCHMARK(BM_Handle_MJPEG)->Args({kWidth, kHeight})->Args({1280, 720})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw_TurboJPEG)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Handle_YUY2)->Args({kWidth, kHeight})->Args({1280, 720})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw_Swscale_YUY2)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
