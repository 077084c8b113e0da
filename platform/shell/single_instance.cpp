/*
 * Keeps a single copy running through a lock file, and picks the folder such a file can live in.
 * The lock lasts as long as the descriptor in fd_ stays open.
 */
#include "platform/shell/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

std::string runtime_folder(const char* name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return runtime;
    const std::string folder = std::string("/tmp/") + name + "-" + std::to_string(getuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return "";
    // Another user could have made it first: only our own private folder will do.
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 077) != 0)
        return "";
    return folder;
}

SingleInstance::Result SingleInstance::acquire(const std::string& lock_path) {
    // An flock belongs to the open file, so a lock still held by this object would make the new
    // attempt report already_running.
    release();
    const int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Result::unavailable;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Read before close, which may change errno.
        const bool held = errno == EWOULDBLOCK;
        close(fd);
        return held ? Result::already_running : Result::unavailable;
    }
    fd_ = fd;
    return Result::acquired;
}

void SingleInstance::release() {
    // The exchange gives the descriptor to one caller only, so it cannot be closed twice.
    const int fd = fd_.exchange(-1);
    if (fd >= 0)
        close(fd);
}

}  // namespace platform
