// A recording a crash or a power cut left, read by the next start for its
// mark and for where its whole fragments end.
#include <cstring>

#include "braidel/mp4_file.h"
#include "tests/fuzz/fuzz_target.h"

void fuzz::run_one(const uint8_t* data, size_t size) {
    const FileReader read = [&](int64_t offset, uint8_t* out, size_t count) {
        if (offset < 0 || uint64_t(offset) > size || count > size - size_t(offset))
            return false;
        std::memcpy(out, data + offset, count);
        return true;
    };
    Mp4Mark mark;
    read_mp4_mark(read, &mark);
    mp4_whole_end(read, int64_t(size));
}
