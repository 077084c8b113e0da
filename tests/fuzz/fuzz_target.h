// One reader of outside data under fuzzing: the target feeds it one input.
// Built with fuzz_driver.cpp for a bounded mutation run under AddressSanitizer
// and UndefinedBehaviorSanitizer, and with replay_test.cpp to replay the seeds
// and every input that once crashed it, as part of the test suite.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace fuzz {

// Where a target may write the files its reader needs.
const std::filesystem::path& scratch_folder();

// Runs the reader on the input; anything but a crash or a sanitizer report passes.
void run_one(const uint8_t* data, size_t size);

}  // namespace fuzz
