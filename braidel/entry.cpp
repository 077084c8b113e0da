// Library load: from here on libav's lines reach the log of the writer whose
// file they concern.
#include "common/av_log_router.h"

namespace {

struct LibraryEntry {
    LibraryEntry() { av_log_route_install(); }
} entry;

}  // namespace
