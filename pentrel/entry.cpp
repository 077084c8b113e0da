// The library's process attach and detach.
#include "pentrel/handle_object.h"
#include "pentrel/labels/label_mgr.h"
#include "pentrel/path.h"
#include "pentrel/shaders/shader_sources.h"

namespace {

struct LibraryEntry {
    LibraryEntry() {
        // Touch the live-handle bookkeeping first so that it is built before,
        // and so torn down after, the registries whose objects it tracks.
        is_path_handle(nullptr);
        path_registry_init();
        label_registry_init();
        load_shader_sources();
    }
    ~LibraryEntry() {
        path_registry_free();
        label_registry_free();
        free_shader_sources();
    }
};

const LibraryEntry g_entry;

}  // namespace
