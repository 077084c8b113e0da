#include "vistrel/camera/recording_note.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "common/file_descriptor.h"
#include "common/locked_setting.h"
#include "common/utf_text.h"

namespace {

constexpr char kNotesFolder[] = "UnfinishedRecordings";
// A note is a line of numbers and a path; anything longer is no note.
constexpr size_t kMaxNote = 8192;

LockedSetting<bool>& birth_times_kept() {
    static LockedSetting<bool> kept(true);
    return kept;
}

LockedSetting<std::function<int(int)>>& sync_hook() {
    static LockedSetting<std::function<int(int)>> hook{nullptr};
    return hook;
}

// fsync, through the test seam when one is set.
int sync_fd(int fd) {
    const auto hook = sync_hook().get();
    return hook ? hook(fd) : fsync(fd);
}

// A folder that someone else may write to, or that is someone else's, could
// be made to hold anything; a link could lead anywhere.
bool plain_own_folder(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           !(info.st_mode & (S_IWGRP | S_IWOTH));
}

// The notes folder, made first when `make`, opened without following a
// link; -1 when it is not there, or is there but refused.
int open_notes_folder(const std::u16string& info_folder, bool make, bool* refused) {
    *refused = false;
    FileDescriptor info(open(to_utf8(info_folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (info.get() < 0)
        return -1;
    // Its entry in the information folder made durable with it.
    if (make && mkdirat(info.get(), kNotesFolder, 0700) == 0 && sync_fd(info.get()) != 0)
        return -1;
    FileDescriptor folder(openat(info.get(), kNotesFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    *refused = folder.get() < 0 ? errno != ENOENT : !plain_own_folder(folder.get());
    return *refused ? -1 : folder.release();
}

bool write_all(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Written beside its place, locked, and renamed into it, then the folder
// synced: the note is whole or absent after any crash, and the name never
// shows a note that is not locked. Returns the new note, open and locked,
// once it has its name.
int write_note(int folder, const std::string& name, const std::string& text, bool* synced) {
    // A name with a leading dot is never taken for a note by the clean-up.
    const std::string part = "." + name;
    FileDescriptor fd(openat(folder, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    const bool written = fd.get() >= 0 && flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && write_all(fd.get(), text) &&
                         sync_fd(fd.get()) == 0;
    if (!written || renameat(folder, part.c_str(), folder, name.c_str()) != 0) {
        unlinkat(folder, part.c_str(), 0);
        return -1;
    }
    *synced = sync_fd(folder) == 0;
    return fd.release();
}

std::string hex(const uint8_t* bytes, size_t size) {
    std::string text;
    char digits[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        text += digits;
    }
    return text;
}

std::string note_text(const std::string& path, const FileIdentity& id, const std::optional<Mp4Mark>& mark) {
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "%" PRIu64 " %" PRIu64 " %" PRId64 " %" PRIu32, id.device, id.inode,
                  id.born_seconds, id.born_nanoseconds);
    return numbers + (mark ? " " + hex(mark->data(), mark->size()) : "") + "\n" + path;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

bool parse_mark(const std::string& text, Mp4Mark* mark) {
    if (text.size() != 2 * mark->size())
        return false;
    for (size_t i = 0; i < mark->size(); ++i) {
        const int high = hex_digit(text[2 * i]), low = hex_digit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        (*mark)[i] = uint8_t(high << 4 | low);
    }
    return true;
}

// "device inode born-seconds born-nanoseconds[ mark]\npath"
bool parse_note(const std::string& text, NotedRecording* note) {
    const size_t line_end = text.find('\n');
    if (line_end == std::string::npos || line_end + 1 == text.size())
        return false;
    const std::string numbers = text.substr(0, line_end);
    FileIdentity& id = note->identity;
    int used = 0;
    if (std::sscanf(numbers.c_str(), "%" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNu32 "%n", &id.device, &id.inode,
                    &id.born_seconds, &id.born_nanoseconds, &used) != 4)
        return false;
    if (size_t(used) != numbers.size()) {
        Mp4Mark mark;
        if (numbers[size_t(used)] != ' ' || !parse_mark(numbers.substr(size_t(used) + 1), &mark))
            return false;
        note->mark = mark;
    }
    note->path = text.substr(line_end + 1);
    return note->path.find('\0') == std::string::npos && note->path[0] == '/';
}

bool read_note(int fd, std::string* text) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || size_t(info.st_size) > kMaxNote)
        return false;
    text->resize(kMaxNote + 1);
    size_t got = 0;
    for (ssize_t n; got < text->size(); got += size_t(n)) {
        n = read(fd, text->data() + got, text->size() - got);
        if (n < 0 && errno == EINTR)
            n = 0;
        else if (n <= 0)
            break;
    }
    text->resize(got);
    return got <= kMaxNote;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The note named `name`, open and locked, when it is a regular file that no
// live writer holds and that still is the file of that name (a writer that
// replaced it, or ended and removed it, leaves its old file locked by
// nobody); -1 otherwise.
int lock_note(int folder, const char* name) {
    FileDescriptor fd(openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat locked {}, named {};
    if (fd.get() < 0 || fstat(fd.get(), &locked) != 0 || !S_ISREG(locked.st_mode) ||
        flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !same_file(locked, named))
        return -1;
    return fd.release();
}

// The writer opens a relative name from the working directory; the note
// names the file from the root, so that a start from another directory
// finds it.
bool from_root(const std::string& path, std::string* out) {
    if (path.starts_with('/')) {
        *out = path;
        return true;
    }
    char folder[PATH_MAX];
    if (path.empty() || !getcwd(folder, sizeof folder))
        return false;
    *out = std::string(folder) + (folder[1] ? "/" : "") + path;
    return true;
}

// The names of the notes folder's entries that may be regular files, but
// "." and "..".
std::vector<std::string> file_names(int folder) {
    std::vector<std::string> names;
    FileDescriptor listed(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* listing = listed.get() >= 0 ? fdopendir(listed.get()) : nullptr;
    if (!listing)
        return names;
    listed.release();
    while (const dirent* entry = readdir(listing))
        if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != ".." &&
            (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN))
            names.emplace_back(entry->d_name);
    closedir(listing);
    return names;
}

}  // namespace

bool IdentifyFile(int fd, FileIdentity* identity) {
    struct statx info {};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &info) != 0 || !(info.stx_mask & STATX_INO))
        return false;
    identity->device = makedev(info.stx_dev_major, info.stx_dev_minor);
    identity->inode = info.stx_ino;
    const bool born = birth_times_kept().get() && (info.stx_mask & STATX_BTIME);
    identity->born_seconds = born ? info.stx_btime.tv_sec : 0;
    identity->born_nanoseconds = born ? info.stx_btime.tv_nsec : 0;
    return true;
}

void KeepBirthTimes(bool kept) { birth_times_kept().set(kept); }

void SetRecordingNoteSync(std::function<int(int fd)> sync) { sync_hook().set(std::move(sync)); }

bool RecordingNote::Begin(const std::u16string& info_folder, const std::u16string& file) {
    End();
    if (!info_folder.empty() && Note(info_folder, to_utf8(file)))
        return true;
    End();
    return false;
}

// The file is made here, before the writer opens it (which keeps the file
// and empties it), so that the note can name it by its identity before the
// writer holds any space for it. It stays open to read the mark from. Its
// folder is not synced here, on the thread that starts the recording: the
// writer syncs it before the first sync of the file counts
// (braidel/reserved_output.h). A power cut before that loses the file's
// name, and the next start finds the note's file gone.
bool RecordingNote::Note(const std::u16string& info_folder, const std::string& path) {
    if (!from_root(path, &path_))
        return false;
    file_.reset(open(path_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
    struct stat info {};
    if (file_.get() < 0 || fstat(file_.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        !IdentifyFile(file_.get(), &identity_))
        return false;
    bool refused = false;
    folder_.reset(open_notes_folder(info_folder, true, &refused));
    // Unique, so that a note is only ever replaced by its own writer.
    uint64_t unique = 0;
    if (folder_.get() < 0 || getrandom(&unique, sizeof unique, 0) != ssize_t(sizeof unique))
        return false;
    char name[64];
    std::snprintf(name, sizeof name, "%" PRIx64 "-%" PRIx64 "-%016" PRIx64, identity_.device, identity_.inode, unique);
    name_ = name;
    marking_ = true;
    // A note that might not outlive a power cut is no note to rely on.
    return Write() && synced_;
}

// The new note is locked before it takes the old one's place, and the old
// one is let go only after: the name never shows an unlocked note.
bool RecordingNote::Write() {
    const int written = write_note(folder_.get(), name_, note_text(path_, identity_, mark_), &synced_);
    if (written < 0)
        return false;
    note_.reset(written);
    return true;
}

// The caller writes the recording's packets: it only reads the file's head
// here, and the rewrite with its syncs goes to the note's own thread. Until
// End joins that thread, nothing else touches the members it uses.
void RecordingNote::NoteMark() {
    if (!marking_)
        return;
    Mp4Mark mark;
    const Mp4MarkRead read = read_mp4_mark(mp4_file_reader(file_.get()), &mark);
    if (read == Mp4MarkRead::kNotYetWritten)
        return;
    marking_ = false;
    if (read != Mp4MarkRead::kFound)
        return;
    mark_ = mark;
    try {
        rewrite_.Start([this] { Rewrite(); });
    } catch (const std::system_error&) {
        mark_.reset();  // no thread: the note stays as it was
    }
}

// A note that could not be rewritten stays as it was, without the mark; one
// whose folder could not be synced may come back so.
void RecordingNote::Rewrite() {
    if (!Write())
        mark_.reset();
}

// Not synced: a removal that a power cut undoes names a closed file that
// holds nothing past its end, which the next start leaves as it is. The
// note goes before its lock, so no other process takes it in between; a
// rewrite under way ends first, so that it never puts a note back.
void RecordingNote::End() {
    rewrite_.Join();
    if (note_.get() >= 0)
        unlinkat(folder_.get(), name_.c_str(), 0);
    note_.reset();
    file_.reset();
    folder_.reset();
    name_.clear();
    path_.clear();
    mark_.reset();
    marking_ = false;
}

bool TakeRecordingNotes(const std::u16string& info_folder, const std::function<bool(const NotedRecording&)>& noted) {
    if (info_folder.empty())
        return true;
    bool refused = false;
    FileDescriptor folder(open_notes_folder(info_folder, false, &refused));
    if (folder.get() < 0)
        return !refused;
    for (const std::string& name : file_names(folder.get())) {
        FileDescriptor note(lock_note(folder.get(), name.c_str()));
        if (note.get() < 0)
            continue;
        // A note still being written is locked from the moment it is made;
        // one that nobody holds was cut short by a crash and is never taken
        // for a note: the note it was to replace, if any, still stands. A
        // writer in another process that this reaches in the instant between
        // making its note and locking it fails to write the note, as it
        // would on a full disk.
        std::string text;
        NotedRecording recording;
        if (name[0] == '.' ||
            (read_note(note.get(), &text) && parse_note(text, &recording) && noted(recording)))
            unlinkat(folder.get(), name.c_str(), 0);
    }
    return true;
}
