// Starting other programs: a new process of an executable with no arguments,
// the caller's environment and folder, not waited for (the callers end their own process right after).
#pragma once
#include <string>

namespace platform {

// False when the program could not be started (missing, not executable).
bool start_process(const std::string& path);

}  // namespace platform
