/*
 * Copies the embedded shader texts into a process-wide table and counts its users. The load that
 * raises the count to 1 fills the table, the free that lowers it to 0 empties it, and lookups in
 * between just index it, so each load needs one matching free.
 */
#include "pentrel/shaders/shader_sources.h"

#include <cstring>

#include "harnet.h"
#include "platform/win/sync.h"

extern const embedded_resource pentrel_shader_resources[];

namespace {

// Resource names, in the order they are loaded.
const char* const kShaderNames[SHADER_SOURCE_COUNT] = {
    "VSCODE",        "VSBLURCODE",     "FSCODE",         "FSHISTCODE",   "FSBWCODE",
    "FSGRAYSCALECODE", "FSEMBOSSCODE", "FSNEGATIVECODE", "FSBEAUTYCODE", "FSBLURCODE",
};

volatile LONG g_users = 0;
// Indexed by shader_source_id, so the name list above must keep the enum's order.
shader_source g_sources[SHADER_SOURCE_COUNT];

}  // namespace

void load_shader_sources_from(const embedded_resource* table) {
    if (InterlockedIncrement(&g_users) != 1)
        return;
    for (int i = 0; i < SHADER_SOURCE_COUNT; ++i) {
        const embedded_resource* resource = find_resource(table, kShaderNames[i]);
        if (!resource)
            return;
        auto* text = static_cast<char*>(JUL_Alloc(resource->size + 1));
        // A failed allocation leaves just this entry null and goes on, unlike a missing resource,
        // which ends the loading.
        if (!text)
            continue;
        std::memcpy(text, resource->data, resource->size);
        g_sources[i] = {resource->size, text};
    }
}

void load_shader_sources() { load_shader_sources_from(pentrel_shader_resources); }

void free_shader_sources() {
    if (InterlockedDecrement(&g_users) != 0)
        return;
    for (auto& source : g_sources) {
        JUL_Free(source.text);
        source = {0, nullptr};
    }
}

const shader_source& get_shader_source(shader_source_id id) { return g_sources[id]; }
