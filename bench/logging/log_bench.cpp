// What the logs cost a recorded frame: the trace lines that one 1080p frame
// writes on its way from the camera into the file, through the scoped trace
// into a Harnet log with every level enabled, as the program opens its logs.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "common/trace.h"
#include "harnet.h"

namespace {

// About 4.1 KB of lines a frame: the 123 KB/s a 1080p recording at 30 fps
// wrote to the information folder.
constexpr int kTracedCallsPerFrame = 18;

std::u16string bench_log_path(const char* name) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vistrel_log_bench";
    std::filesystem::create_directories(folder);
    return (folder / name).u16string();
}

// One traced operation: its Start line with the frame's figures, its End
// line with the result.
void traced_call(JUL_LOG log, const void* owner, int frame, int call) {
    int result = 0;
    CFTrace<int> trace(owner, log, "CVideoEncode::encode_frame", &result, LOG_LEVEL_TRACE);
    trace.start("frame: %d, call: %d, width: %d, height: %d, pts: %d", frame, call, 1920, 1080, frame * 33333);
    result = call;
}

void BM_RecordedFrameLogging(benchmark::State& state) {
    static JUL_LOG log = nullptr;
    if (state.thread_index() == 0)
        log = JUL_Log_Create(bench_log_path("Camera_1.log").c_str(), 15, 0);
    int frame = 0;
    for (auto _ : state) {
        for (int call = 0; call < kTracedCallsPerFrame; ++call)
            traced_call(log, &frame, frame, call);
        ++frame;
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0)
        state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    if (state.thread_index() == 0)
        JUL_Log_Delete(&log);
}
// One thread as in a single recording; four as capture, render, encoder and
// user-interface threads share the camera's log.
BENCHMARK(BM_RecordedFrameLogging)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
