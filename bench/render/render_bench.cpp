// The GDI renderer's hot paths at 1280x720: a decoded frame rendered into
// its camera's back buffers, the window update, and the blend of two cameras
// into the encoder's BGR24 frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "harnet.h"
#include "morvane.h"
#include "pentrel.h"
#include "platform/win/window.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;

struct Decoder {
    volatile int32_t busy = 0;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(kWidth) * kHeight * 4, 0x80);
    video_frame frame{};
    d3d9_shared_surface shared{};
    Decoder() {
        frame.frame_flag = &busy;
        frame.width = frame.actual_width = kWidth;
        frame.height = frame.actual_height = kHeight;
        frame.pixel_format = FRAME_PIXEL_BGRA;
        frame.stride = kWidth * 4;
        frame.size = frame.stride * kHeight;
        frame.data = pixels.data();
        shared.frame = &frame;
    }
};

struct Scene {
    platform::HeadlessWindow window{kWidth, kHeight}, second{kWidth / 2, kHeight / 2};
    Decoder decoder, other;
    renderer_handle renderer = JGL_Create(0, nullptr);
    render_params params{};
    explicit Scene(int rotation) {
        JGL_Startup(renderer);
        JGL_AddCamera(renderer, 1, true, &window, &decoder.shared, 0);
        JGL_AddCamera(renderer, 2, true, &second, &other.shared, 0);
        params.rotation = rotation;
        params.scale = 100;
        render(1);
        render(2);
    }
    ~Scene() {
        JGL_RemoveCamera(renderer, -1);
        JGL_Cleanup(renderer);
        JGL_Delete(&renderer);
    }
    void render(int number) {
        Decoder& d = number == 1 ? decoder : other;
        d.frame.new_frame = 1;
        JGL_Render(renderer, number, &params, &d.frame);
    }
};

void BM_Render(benchmark::State& state) {
    Scene scene(int(state.range(0)));
    for (auto _ : state)
        scene.render(1);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Render)->Arg(0)->Arg(30)->Arg(90)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Update(benchmark::State& state) {
    Scene scene(0);
    for (auto _ : state)
        JGL_Update(scene.renderer, 1, false);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Update)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Blend(benchmark::State& state) {
    Scene scene(0);
    Decoder encoder;
    JGL_EnableBlend(scene.renderer, &encoder.shared, 0);
    encoder.frame.data = nullptr;  // the renderer allocates BGR24 rows
    encoder.frame.stride = 0;
    video_frame* out = nullptr;
    for (auto _ : state)
        JGL_Blend(scene.renderer, &out);
    JGL_DisableBlend(scene.renderer);
    JUL_Free(encoder.frame.data);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Blend)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
