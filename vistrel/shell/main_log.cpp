#include "vistrel/shell/main_log.h"

#include <atomic>

namespace {
// Form posts log from their own threads while the UI thread may set it.
std::atomic<JUL_LOG> g_main_log{nullptr};
}  // namespace

void SetMainLog(JUL_LOG log) { g_main_log.store(log); }

JUL_LOG MainLog() { return g_main_log.load(); }
