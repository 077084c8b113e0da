#include "vistrel/shared/main_log.h"

#include <unistd.h>

#include <atomic>

#include "harnet_log_files.h"

namespace {
// Form posts log from their own threads while the UI thread may set it.
std::atomic<JUL_LOG> g_main_log{nullptr};
}  // namespace

void SetMainLog(JUL_LOG log) { g_main_log.store(log); }

JUL_LOG MainLog() { return g_main_log.load(); }

void TerminateSelf(int exit_code) {
    JUL_Log_FlushAll();
    _exit(exit_code);
}
