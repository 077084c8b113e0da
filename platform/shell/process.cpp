#include "platform/shell/process.h"

#include <linux/close_range.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <vector>

extern char** environ;

namespace platform {

namespace {

// As the kernel keeps them, before any library took its own options out.
std::vector<std::string> start_arguments(const std::string& path) {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string argument; std::getline(in, argument, '\0');)
        arguments.push_back(argument);
    if (arguments.empty())
        arguments.push_back(path);
    return arguments;
}

}  // namespace

int start_process(const std::string& path) {
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    // glibc's posix_spawn reports a failed exec (missing file, no permission)
    // as its result, so "could not be started" is known here. Every caller
    // ends its own process right after, so the child is never waited for.
    return posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
}

int replace_process(const std::string& path) {
    std::vector<std::string> arguments = start_arguments(path);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Kernels before 5.11 refuse the flag; the program's own descriptors are
    // close-on-exec anyway, so the exec goes ahead.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    execve(path.c_str(), argv.data(), environ);
    return errno;
}

}  // namespace platform
