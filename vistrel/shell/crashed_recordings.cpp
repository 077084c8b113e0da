#include "vistrel/shell/crashed_recordings.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "braidel/mp4_file.h"
#include "braidel/mp4_recovery.h"
#include "common/file_descriptor.h"
#include "common/locked_setting.h"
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

enum class Found { kNoted, kOther, kUnreachable };

// Looks for the noted file without following a link at its name, and opens
// it only to look at, so that a FIFO or a device put in its place is never
// opened for real. A file missing from a folder that is on the noted file
// system is plainly gone; one whose folder is missing or on another file
// system (a disk not mounted, its bare mount point) cannot be reached yet.
Found look_for(const NotedRecording& note, FileDescriptor* found, struct stat* info) {
    const size_t slash = note.path.rfind('/');
    const std::string parent = slash == 0 ? "/" : note.path.substr(0, slash);
    FileDescriptor folder(open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || fstat(folder.get(), info) != 0 || info->st_dev != note.identity.device)
        return Found::kUnreachable;
    const int fd = openat(folder.get(), note.path.c_str() + slash + 1, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? Found::kOther : Found::kUnreachable;
    found->reset(fd);
    FileIdentity now;
    if (fstat(fd, info) != 0 || !IdentifyFile(fd, &now))
        return Found::kUnreachable;
    // The program's own recordings are its user's.
    return S_ISREG(info->st_mode) && info->st_uid == geteuid() && now == note.identity ? Found::kNoted : Found::kOther;
}

// Where the file system keeps birth times, the device, inode and birth time
// name one file; elsewhere an inode is used again for a later file, and only
// the mark the writer put in the file shows it to be the recording noted.
bool proven_own(int fd, const NotedRecording& note) {
    if (!note.mark)
        return note.identity.born_seconds != 0 || note.identity.born_nanoseconds != 0;
    Mp4Mark mark;
    return read_mp4_mark(mp4_file_reader(fd), &mark) == Mp4MarkRead::kFound && mark == *note.mark;
}

// The sizes a file had when it was looked at and was cut to.
struct Truncation {
    int64_t looked_at = -1;
    int64_t kept = -1;
};

// Why the file was left with its note, on one line naming it.
void log_left(const std::string& path, const std::string& why) {
    SHELL_LOG(LOG_LEVEL_WARNING, "ReleaseCrashedRecordings", "Recording left by a crash: %s, left for a later start: %s",
              path.c_str(), why.c_str());
}

std::string refusal(int error) {
    if (error == EAGAIN)
        return "another program has it open";
    return std::string("its file system grants no lease (") + std::strerror(error) + ")";
}

LockedSetting<std::function<void(int, CrashedRecordingStep)>>& stall() {
    static LockedSetting<std::function<void(int, CrashedRecordingStep)>> hook{nullptr};
    return hook;
}

void stall_at(int fd, CrashedRecordingStep step) {
    if (const auto hook = stall().get())
        hook(fd, step);
}

// An opener breaking the lease is held back only until the kernel's break
// time runs out, however long this process stalls; a break under way shows
// as the lease no longer being a write lease.
bool lease_unbroken(int fd) { return fcntl(fd, F_GETLEASE) == F_WRLCK; }

// Where the file is to end: before the torn tail the writer's last fragment
// left, for a recording the mark proves to be the one noted; else where it
// ends. The mark proves whose the file is, not whose its tail is: bytes that
// cannot be the writer's stay.
int64_t kept_size(int fd, const NotedRecording& note, int64_t size) {
    return note.mark ? mp4_kept_end(mp4_file_reader(fd), size) : size;
}

// Truncating the file frees the blocks past its new end and no byte before
// it; punching a hole past the end instead would leave the blocks held on
// ext4. A power cut may have left the last fragment torn, which players stop
// at or read as damaged: its torn tail goes with the space held past the
// end. The times are put back, so the file still shows when it was
// recorded. True when the file needs nothing more; `truncation` is set once
// the file was truncated.
bool tidy(int fd, const NotedRecording& note, Truncation* truncation) {
    stall_at(fd, CrashedRecordingStep::kLooking);
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return false;
    const int64_t held = held_past_end(info);
    const int64_t kept = kept_size(fd, note, info.st_size);
    if (!held && kept == info.st_size)
        return true;
    if (!lease_unbroken(fd)) {
        log_left(note.path, "another program opened it");
        return false;
    }
    stall_at(fd, CrashedRecordingStep::kTruncating);
    if (ftruncate(fd, kept) != 0) {
        log_left(note.path, std::string("it cannot be shortened (") + std::strerror(errno) + ")");
        return false;
    }
    *truncation = {info.st_size, kept};
    const timespec times[2] = {info.st_atim, info.st_mtim};
    futimens(fd, times);
    if (kept < info.st_size)
        SHELL_LOG(LOG_LEVEL_INFO, "ReleaseCrashedRecordings",
                  "Recording left by a crash: %s, its torn tail cut off: %lld of %lld bytes kept",
                  note.path.c_str(), static_cast<long long>(kept), static_cast<long long>(info.st_size));
    if (held)
        SHELL_LOG(LOG_LEVEL_INFO, "ReleaseCrashedRecordings",
                  "Recording left by a crash: %s, %lld bytes kept for its index given back", note.path.c_str(),
                  static_cast<long long>(held));
    return true;
}

// Under a write lease, which the kernel grants only while no other
// descriptor is open on the file and which holds back anybody who opens it,
// nothing can be written between the look at the file and the truncation.
// An opener breaking it signals the holder: with a signal that is ignored
// unless handled, rather than SIGIO, which would end the process.
bool take_lease(int fd) { return fcntl(fd, F_SETSIG, SIGURG) == 0 && fcntl(fd, F_SETLEASE, F_WRLCK) == 0; }

// Letting go fails when the kernel took the lease away once its break time
// ran out: the file may have been written to meanwhile, and a later start
// looks at it again.
bool let_go(int fd) { return fcntl(fd, F_SETLEASE, F_UNLCK) == 0; }

// The lease checked unbroken right before the truncation may still run out
// before it, and no call truncates only while a lease holds: an opener let
// in then may have written past the size kept.
void log_lost(const std::string& path, const Truncation& truncation) {
    SHELL_LOG(LOG_LEVEL_WARNING, "ReleaseCrashedRecordings",
              "Recording left by a crash: %s, another program opened it as it was cut to %lld bytes (%lld when "
              "looked at): bytes it wrote past that may be lost",
              path.c_str(), static_cast<long long>(truncation.kept), static_cast<long long>(truncation.looked_at));
}

// True when the note is done with: its file released, or plainly not there
// any more. A file that anybody has open is left as it is, with its note.
bool release(const NotedRecording& note) {
    FileDescriptor looked_at;
    struct stat info {};
    const Found found = look_for(note, &looked_at, &info);
    if (found != Found::kNoted)
        return found != Found::kUnreachable;
    // Reopened through the descriptor, so what is written to is the file
    // just looked at, whatever the path names by now; the look is let go
    // before the lease is asked for.
    const std::string same_file = "/proc/self/fd/" + std::to_string(looked_at.get());
    FileDescriptor fd(open(same_file.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOATIME));
    looked_at.reset();
    if (fd.get() < 0) {
        log_left(note.path, std::string("it cannot be opened (") + std::strerror(errno) + ")");
        return false;
    }
    if (!take_lease(fd.get())) {
        log_left(note.path, refusal(errno));
        return false;
    }
    Truncation truncation;
    const bool done = !proven_own(fd.get(), note) || tidy(fd.get(), note, &truncation);
    if (let_go(fd.get()))
        return done;
    if (truncation.kept >= 0)
        log_lost(note.path, truncation);
    return false;
}

}  // namespace

void SetCrashedRecordingStall(std::function<void(int fd, CrashedRecordingStep step)> hook) {
    stall().set(std::move(hook));
}

void ReleaseCrashedRecordings(const std::u16string& info_folder) {
    if (!TakeRecordingNotes(info_folder, release))
        SHELL_LOG(LOG_LEVEL_WARNING, "ReleaseCrashedRecordings",
                  "Unfinished recordings not looked for: their notes folder is not a plain folder of this user's own");
}
