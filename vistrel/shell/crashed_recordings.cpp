#include "vistrel/shell/crashed_recordings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <filesystem>

#include "vistrel/shared/main_log.h"

namespace {

namespace fs = std::filesystem;

// File systems round a file up to whole blocks; more than this past its last
// block was held back on purpose.
constexpr int64_t kSlack = 64 * 1024;

bool is_mp4(const fs::path& file) {
    std::string extension = file.extension().string();
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".mp4";
}

// The bytes held past the file's end, 0 when none were held back.
int64_t held_past_end(const struct stat& info) {
    const int64_t block = info.st_blksize > 0 ? info.st_blksize : 4096;
    const int64_t used = (int64_t(info.st_size) + block - 1) / block * block;
    const int64_t held = int64_t(info.st_blocks) * 512 - used;
    return held > kSlack ? held : 0;
}

// Truncating a file to its own size frees the blocks past its end; the times
// are put back, so the file still shows when it was recorded.
void release(const fs::path& file) {
    const int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat info {};
    const int64_t held = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? held_past_end(info) : 0;
    if (held && ftruncate(fd, info.st_size) == 0) {
        const timespec times[2] = {info.st_atim, info.st_mtim};
        futimens(fd, times);
        SHELL_LOG(LOG_LEVEL_INFO, "ReleaseCrashedRecordings",
                  "Recording left by a crash: %s, %lld bytes kept for its index given back", file.c_str(),
                  static_cast<long long>(held));
    }
    close(fd);
}

}  // namespace

void ReleaseCrashedRecordings(const std::u16string& folder) {
    if (folder.empty())
        return;
    std::error_code error;
    for (fs::directory_iterator it(fs::path(folder), error), end; !error && it != end; it.increment(error))
        if (is_mp4(it->path()))
            release(it->path());
}
