// Preloaded into a program (LD_PRELOAD), makes its disk one whose syncs are
// slow: fsync, fdatasync and sync_file_range each wait SLOW_SYNC_SECONDS (a
// decimal number of seconds, 0 when unset) and then do their work. With
// SLOW_SYNC_FOLDER set to a folder's absolute path, only the syncs of that
// folder and of what lies under it wait, as if only its disk were slow.
// With SLOW_SYNC_LOG set, each call appends a line to that file: when it
// began and when it returned (seconds since the epoch), its name and the
// file it synced.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

double Delay() {
    static const double seconds = [] {
        const char* text = std::getenv("SLOW_SYNC_SECONDS");
        const double value = text ? std::strtod(text, nullptr) : 0.0;
        return std::isfinite(value) && value > 0 ? value : 0.0;
    }();
    return seconds;
}

double Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The path of the file open as `fd`, "?" when it cannot be told.
void PathOf(int fd, char* path, size_t size) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    path[0] = '?';
    const ssize_t length = readlink(link, path, size - 1);
    path[length > 0 ? length : 1] = '\0';
}

// True unless SLOW_SYNC_FOLDER names a folder that the file neither is nor
// lies under.
bool OnSlowDisk(int fd) {
    const char* folder = std::getenv("SLOW_SYNC_FOLDER");
    if (!folder || !*folder)
        return true;
    char path[4096];
    PathOf(fd, path, sizeof path);
    const size_t length = std::strlen(folder);
    return std::strncmp(path, folder, length) == 0 && (path[length] == '\0' || path[length] == '/');
}

// Sleeps the whole delay, through signals the program handles meanwhile.
void Wait(int fd) {
    if (!OnSlowDisk(fd))
        return;
    const double seconds = Delay();
    timespec left{time_t(seconds), long((seconds - std::floor(seconds)) * 1e9)};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void Log(const char* call, int fd, double began, double returned) {
    const char* log = std::getenv("SLOW_SYNC_LOG");
    if (!log || !*log)
        return;
    char path[4096];
    PathOf(fd, path, sizeof path);
    char line[4300];
    const int size = std::snprintf(line, sizeof line, "%.6f %.6f %s %s\n", began, returned, call, path);
    const int out = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (out < 0)
        return;
    // One write per line keeps the lines of threads syncing at once whole.
    if (write(out, line, size_t(size)) < 0) {
    }
    close(out);
}

template <typename Function>
Function Real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The call made after the delay, with the call's own errno kept.
template <typename Call>
int Slowed(const char* name, int fd, Call call) {
    const double began = Now();
    Wait(fd);
    const int result = call();
    const int error = errno;
    Log(name, fd, began, Now());
    errno = error;
    return result;
}

}  // namespace

extern "C" int fsync(int fd) {
    static const auto real = Real<int (*)(int)>("fsync");
    return Slowed("fsync", fd, [fd] { return real(fd); });
}

extern "C" int fdatasync(int fd) {
    static const auto real = Real<int (*)(int)>("fdatasync");
    return Slowed("fdatasync", fd, [fd] { return real(fd); });
}

extern "C" int sync_file_range(int fd, off64_t offset, off64_t count, unsigned int flags) {
    static const auto real = Real<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range");
    return Slowed("sync_file_range", fd, [=] { return real(fd, offset, count, flags); });
}
