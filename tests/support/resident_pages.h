// Whether memory is backed by pages already: a buffer written through at its
// start-up is, one only allocated is not. Tests read this rather than time
// the first write into it.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testenv {

// Whether every page of [bytes, bytes + size) is in memory.
inline bool resident(const uint8_t* bytes, size_t size) {
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t start = uintptr_t(bytes) & ~(page - 1), end = uintptr_t(bytes) + size;
    std::vector<unsigned char> pages((end - start + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(start), end - start, pages.data()) != 0)
        return false;
    return std::all_of(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; });
}

}  // namespace testenv
