// The renderers' hot paths as the main road runs them: 1920x1080 camera
// frames rendered into their preview windows (whole, or a quadrant of the
// preview), the window update, and the blend of the cameras into the
// encoder's 1920x1080 BGR24 frame (one camera 1:1, two side by side, four in
// quadrants).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "harnet.h"
#include "morvane.h"
#include "pentrel.h"
#include "platform/win/window.h"

namespace {

constexpr int kFrameWidth = 1920, kFrameHeight = 1080;

// A decoder's frame record holding one BGRA camera picture with some detail,
// so that smooth scaling has real work.
struct Decoder {
    volatile int32_t busy = 0;
    std::vector<uint8_t> pixels;
    video_frame frame{};
    d3d9_shared_surface shared{};
    Decoder(int width, int height) : pixels(size_t(width) * height * 4) {
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t((i * 7) ^ (i >> 11));
        frame.frame_flag = &busy;
        frame.width = frame.actual_width = width;
        frame.height = frame.actual_height = height;
        frame.pixel_format = FRAME_PIXEL_BGRA;
        frame.stride = width * 4;
        frame.size = frame.stride * height;
        frame.data = pixels.data();
        shared.frame = &frame;
    }
};

// N cameras with 1080p frames, each in a window of the given size and placed
// in the composition as the preview lays them out.
struct Scene {
    std::vector<std::unique_ptr<platform::HeadlessWindow>> windows;
    std::vector<std::unique_ptr<Decoder>> decoders;
    renderer_handle renderer;
    render_params params{};
    Scene(int cameras, int window_width, int window_height, int rotation = 0, render_mode mode = 0)
        : renderer(JGL_Create(mode, nullptr)) {
        JGL_Startup(renderer);
        params.rotation = rotation;
        params.scale = 100;
        for (int i = 0; i < cameras; ++i) {
            windows.push_back(std::make_unique<platform::HeadlessWindow>(window_width, window_height));
            decoders.push_back(std::make_unique<Decoder>(kFrameWidth, kFrameHeight));
            JGL_AddCamera(renderer, i + 1, true, windows.back().get(), &decoders.back()->shared, 0);
            float place[4] = {0, 0, 1, 1};
            if (cameras == 2)
                place[0] = float(i) / 2, place[2] = place[0] + 0.5f;
            else if (cameras == 4)
                place[0] = float(i % 2) / 2, place[1] = float(i / 2) / 2, place[2] = place[0] + 0.5f,
                place[3] = place[1] + 0.5f;
            JGL_SetCameraPoistion(renderer, i + 1, place);
            render(i + 1);
        }
    }
    ~Scene() {
        JGL_RemoveCamera(renderer, -1);
        JGL_Cleanup(renderer);
        JGL_Delete(&renderer);
    }
    void render(int number) {
        video_frame& frame = decoders[size_t(number - 1)]->frame;
        frame.new_frame = 1;
        JGL_Render(renderer, number, &params, &frame);
    }
};

// CPU milliseconds of the whole process: the painter's smooth scaling runs
// on threads of its own, which the benchmark's own CPU time leaves out.
double process_cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Frames per second, and the process's CPU per frame since `cpu_start`.
void count_fps(benchmark::State& state, double cpu_start) {
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["process_cpu_ms"] = (process_cpu_ms() - cpu_start) / double(std::max<int64_t>(1, state.iterations()));
}

// Args: window width, height, rotation. 1280x720 is one camera's preview,
// 640x360 a quadrant of four; in 1080x1920 the turned frame fits one to one.
void BM_Render(benchmark::State& state) {
    Scene scene(1, int(state.range(0)), int(state.range(1)), int(state.range(2)));
    const double cpu = process_cpu_ms();
    for (auto _ : state)
        scene.render(1);
    count_fps(state, cpu);
}
BENCHMARK(BM_Render)
    ->ArgNames({"w", "h", "rotation"})
    ->Args({1280, 720, 0})
    ->Args({640, 360, 0})
    ->Args({1280, 720, 30})
    ->Args({1280, 720, 90})
    ->Args({1080, 1920, 90})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Update(benchmark::State& state) {
    Scene scene(1, 1280, 720);
    const double cpu = process_cpu_ms();
    for (auto _ : state)
        JGL_Update(scene.renderer, 1, false);
    count_fps(state, cpu);
}
BENCHMARK(BM_Update)->Unit(benchmark::kMillisecond)->UseRealTime();

// Args: cameras. One camera goes 1:1 into the 1920x1080 frame, two into
// 960x1080 halves, four into 960x540 quadrants.
void BM_Blend(benchmark::State& state) {
    const int cameras = int(state.range(0));
    Scene scene(cameras, cameras == 1 ? 1280 : 640, cameras == 4 ? 360 : 720);
    Decoder encoder(kFrameWidth, kFrameHeight);
    JGL_EnableBlend(scene.renderer, &encoder.shared, 0);
    encoder.frame.data = nullptr;  // the renderer allocates BGR24 rows
    encoder.frame.stride = 0;
    encoder.frame.size = 0;
    video_frame* out = nullptr;
    const double cpu = process_cpu_ms();
    for (auto _ : state)
        JGL_Blend(scene.renderer, &out);
    count_fps(state, cpu);
    JGL_DisableBlend(scene.renderer);
    JUL_Free(encoder.frame.data);
}
BENCHMARK(BM_Blend)->ArgName("cameras")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Four 1080p cameras in quadrants composed into a 1080p encoder frame by
// each renderer in turn: each one's frames per second, and the OpenGL
// renderer's over the GDI renderer's.
void BM_BlendBothRenderers(benchmark::State& state) {
    struct Output {
        Scene scene;
        Decoder encoder{kFrameWidth, kFrameHeight};
        double seconds = 0;
        explicit Output(render_mode mode) : scene(4, 640, 360, 0, mode) {
            encoder.frame.data = nullptr;  // the renderer allocates its rows
            encoder.frame.stride = encoder.frame.size = 0;
            JGL_EnableBlend(scene.renderer, &encoder.shared, 0);
        }
        ~Output() {
            JGL_DisableBlend(scene.renderer);
            JUL_Free(encoder.frame.data);
        }
        void blend() {
            const auto start = std::chrono::steady_clock::now();
            video_frame* out = nullptr;
            JGL_Blend(scene.renderer, &out);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    };
    Output gdi(0), opengl(1);
    for (auto _ : state) {
        gdi.blend();
        opengl.blend();
    }
    const double n = double(state.iterations());
    state.counters["gdi_fps"] = n / gdi.seconds;
    state.counters["opengl_fps"] = n / opengl.seconds;
    state.counters["opengl_over_gdi"] = gdi.seconds / opengl.seconds;
}
BENCHMARK(BM_BlendBothRenderers)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
