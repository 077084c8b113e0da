// The library's process attach and detach.
#include "pentrel/shaders/shader_sources.h"

namespace {

struct LibraryEntry {
    LibraryEntry() { load_shader_sources(); }
    ~LibraryEntry() { free_shader_sources(); }
};

const LibraryEntry g_entry;

}  // namespace
