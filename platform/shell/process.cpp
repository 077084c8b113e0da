#include "platform/shell/process.h"

#include <spawn.h>

extern char** environ;

namespace platform {

int start_process(const std::string& path) {
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    // glibc's posix_spawn reports a failed exec (missing file, no permission)
    // as its result, so "could not be started" is known here. Every caller
    // ends its own process right after, so the child is never waited for.
    return posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
}

}  // namespace platform
