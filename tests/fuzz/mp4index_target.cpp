// A fragmented MP4 as a recording leaves it, indexed as a clean stop does.
#include "braidel/mp4_index.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/memory_file.h"

void fuzz::run_one(const uint8_t* data, size_t size) {
    const FileReader read = memory_file(data, size);
    Mp4Index index;
    build_mp4_index(read, int64_t(size), &index);
}
