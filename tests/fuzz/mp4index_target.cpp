// A fragmented MP4 as a recording leaves it, indexed as a clean stop does.
#include <cstring>

#include "braidel/mp4_index.h"
#include "tests/fuzz/fuzz_target.h"

void fuzz::run_one(const uint8_t* data, size_t size) {
    const FileReader read = [&](int64_t offset, uint8_t* out, size_t count) {
        if (offset < 0 || uint64_t(offset) > size || count > size - size_t(offset))
            return false;
        std::memcpy(out, data + offset, count);
        return true;
    };
    Mp4Index index;
    build_mp4_index(read, int64_t(size), &index);
}
