// Starting other programs: a new process of an executable with no arguments,
// the caller's environment and folder, not waited for (the callers end their own process right after).
#pragma once
#include <string>

namespace platform {

// 0, or the error (errno value) that kept the program from starting: missing,
// not executable.
int start_process(const std::string& path);

}  // namespace platform
