// Starting other programs: a new process of an executable with no arguments,
// the caller's environment and folder, not waited for (the callers end their own process right after);
// and this process turned into a fresh start of a program.
#pragma once
#include <string>

namespace platform {

// 0, or the error (errno value) that kept the program from starting: missing,
// not executable.
int start_process(const std::string& path);

// Replaces this process's image with the program at path, run with the
// arguments this process was started with and its environment: the process
// id, the parent, the terminal and whoever waits for the exit code stay.
// Every descriptor above standard error is made close-on-exec first, so that
// none a library opened without the flag reaches the new image, and the
// calling thread's signal mask is cleared. Returns only when the exec failed,
// with its errno value.
int replace_process(const std::string& path);

}  // namespace platform
