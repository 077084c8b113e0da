#include "vistrel/shell/crashed_recordings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "vistrel/camera/recording_note.h"
#include "vistrel/shared/main_log.h"

namespace {

// File systems round a file up to whole blocks and may count their own
// records of where its blocks lie; more than this past its last block was
// held back on purpose.
constexpr int64_t kSlack = 64 * 1024;

// The bytes held past the file's end, 0 when none were held back.
int64_t held_past_end(const struct stat& info) {
    const int64_t block = info.st_blksize > 0 ? info.st_blksize : 4096;
    const int64_t used = (int64_t(info.st_size) + block - 1) / block * block;
    const int64_t held = int64_t(info.st_blocks) * 512 - used;
    return held > kSlack ? held : 0;
}

// The noted path as it is now, without following a link, when it is still
// the regular file noted; -1 otherwise. Opened only to look at: a FIFO or a
// device put in its place is never opened for real.
int open_noted(const std::string& path, const FileIdentity& noted, struct stat* info) {
    const int fd = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    FileIdentity now;
    if (fd >= 0 && fstat(fd, info) == 0 && S_ISREG(info->st_mode) && IdentifyFile(fd, &now) && now == noted)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

// Truncating the file to its own size frees the blocks past its end and no
// byte before it: nothing else writes the file, since it is this program's
// and the program that wrote it has ended. Punching a hole past the end
// instead would leave the blocks held on ext4. The times are put back, so
// the file still shows when it was recorded.
void release(const std::string& path, const FileIdentity& noted) {
    struct stat info {};
    const int looked_at = open_noted(path, noted, &info);
    if (looked_at < 0)
        return;
    // Reopened through the descriptor, so what is written to is the file
    // just looked at, whatever the path names by now.
    const std::string same_file = "/proc/self/fd/" + std::to_string(looked_at);
    const int fd = held_past_end(info) ? open(same_file.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK) : -1;
    close(looked_at);
    if (fd < 0)
        return;
    const int64_t held = fstat(fd, &info) == 0 ? held_past_end(info) : 0;
    if (held && ftruncate(fd, info.st_size) == 0) {
        const timespec times[2] = {info.st_atim, info.st_mtim};
        futimens(fd, times);
        SHELL_LOG(LOG_LEVEL_INFO, "ReleaseCrashedRecordings",
                  "Recording left by a crash: %s, %lld bytes kept for its index given back", path.c_str(),
                  static_cast<long long>(held));
    }
    close(fd);
}

}  // namespace

void ReleaseCrashedRecordings(const std::u16string& info_folder) { TakeRecordingNotes(info_folder, release); }
