// Files compiled into a library as byte arrays (cmake/EmbedResources.cmake).
#pragma once
#include <cstddef>
#include <cstring>

struct embedded_resource {
    const char* name;
    const unsigned char* data;
    size_t size;
};

// The resource of that name in a null-terminated table, or null.
inline const embedded_resource* find_resource(const embedded_resource* table, const char* name) {
    for (; table && table->name; ++table)
        if (std::strcmp(table->name, name) == 0)
            return table;
    return nullptr;
}
