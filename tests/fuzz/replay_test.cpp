// Replays the target's seeds and every input that once crashed it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "tests/fuzz/fuzz_target.h"
#include "tests/support/test_env.h"

#ifndef FUZZ_TARGET
#error "the build names the target"
#endif

// Feeds each file in the target's seeds and regressions folders to run_one, in-process and without
// mutation. A crash therefore ends the whole test program, and the scratch folder is fixed on
// first use.
const std::filesystem::path& fuzz::scratch_folder() {
    static const std::filesystem::path folder = testenv::home();
    return folder;
}

// FUZZ_CASE names the test after its target (PictureSeedsAndRegressions, ...).
TEST(FuzzReplay, FUZZ_CASE) {
    const std::filesystem::path root = std::filesystem::path(FUZZ_SOURCE_DIR);
    size_t inputs = 0;
    for (const char* kind : {"seeds", "regressions"})
        for (const auto& entry : std::filesystem::directory_iterator(root / kind / FUZZ_TARGET)) {
            if (entry.path().filename() == ".keep")
                continue;
            // Names the input file in any failure reported while it runs.
            SCOPED_TRACE(entry.path().string());
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<uint8_t> input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            fuzz::run_one(input.data(), input.size());
            ++inputs;
        }
    // Without this check, folders holding nothing but .keep would pass with no input run.
    EXPECT_GT(inputs, 0u);
}
