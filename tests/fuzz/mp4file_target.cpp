// A recording a crash or a power cut left, read by the next start for its
// mark and for where it is to end.
#include "braidel/mp4_file.h"
#include "braidel/mp4_recovery.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/memory_file.h"

void fuzz::run_one(const uint8_t* data, size_t size) {
    const FileReader read = memory_file(data, size);
    Mp4Mark mark;
    read_mp4_mark(read, &mark);
    mp4_kept_end(read, int64_t(size));
}
