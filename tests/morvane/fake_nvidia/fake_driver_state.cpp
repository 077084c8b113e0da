/*
 * Logs each driver call by name under one mutex and decides from the script whether it fails: with
 * fail_skip at 2, the first two calls matching fail_call return 0 and later ones fail_status,
 * until a reset clears the count.
 */
#include "tests/morvane/fake_nvidia/fake_driver_state.h"

namespace {

std::mutex g_mutex;
std::vector<std::string> g_calls;
int g_skipped = 0;

}  // namespace

FakeNvidia& fake_nvidia() {
    static FakeNvidia state;
    return state;
}

void fake_nvidia_reset() {
    std::lock_guard lock(g_mutex);
    fake_nvidia() = FakeNvidia{};
    g_calls.clear();
    g_skipped = 0;
}

int fake_nvidia_call(const char* name) {
    std::lock_guard lock(g_mutex);
    g_calls.emplace_back(name);
    const FakeNvidia& state = fake_nvidia();
    if (state.fail_call != name)
        return 0;
    if (g_skipped < state.fail_skip) {
        ++g_skipped;
        return 0;
    }
    return state.fail_status;
}

std::vector<std::string> fake_nvidia_calls() {
    std::lock_guard lock(g_mutex);
    return g_calls;
}
