// The GLSL sources the OpenGL renderer compiles, loaded once per process from
// the library's embedded resources.
#pragma once
#include <cstddef>

#include "common/embedded_resource.h"

enum shader_source_id {
    SHADER_VSCODE,
    SHADER_VSBLURCODE,
    SHADER_FSCODE,
    SHADER_FSHISTCODE,
    SHADER_FSBWCODE,
    SHADER_FSGRAYSCALECODE,
    SHADER_FSEMBOSSCODE,
    SHADER_FSNEGATIVECODE,
    SHADER_FSBEAUTYCODE,
    SHADER_FSBLURCODE,
    SHADER_SOURCE_COUNT
};

struct shader_source {
    size_t size;  // bytes, without the terminator
    char* text;   // JUL_Alloc'd, size + 1 bytes; null when not loaded
};

// Counted: only the first load reads the resources and only the last free
// releases them. Loading stops at the first resource that is missing.
void load_shader_sources();
void load_shader_sources_from(const embedded_resource* table);
void free_shader_sources();

const shader_source& get_shader_source(shader_source_id id);
