/*
 * Holds the flag in one atomic integer, 1 for free and 0 for taken, so two threads cannot both
 * take it.
 */
#include "vistrel/watermark/editor_free_flag.h"

#include <atomic>

namespace {

std::atomic<int> g_editor_free{1};

}  // namespace

bool TakeWaterMarkEditor() {
    int expected = 1;
    return g_editor_free.compare_exchange_strong(expected, 0);
}

void ReleaseWaterMarkEditor() { g_editor_free.store(1); }

bool IsWaterMarkEditorFree() { return g_editor_free.load() == 1; }
