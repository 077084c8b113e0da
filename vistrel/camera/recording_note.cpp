#include "vistrel/camera/recording_note.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "common/utf_text.h"

namespace {

constexpr char kNotesFolder[] = "UnfinishedRecordings";
// A note is a line of numbers and a path; anything longer is no note.
constexpr size_t kMaxNote = 8192;

std::string notes_folder(const std::u16string& info_folder) { return to_utf8(info_folder) + kNotesFolder; }

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool sync_folder(const std::string& folder) {
    Descriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.get() >= 0 && fsync(fd.get()) == 0;
}

// The folder, and its entry in the information folder, made durable.
bool make_notes_folder(const std::u16string& info_folder, const std::string& folder) {
    if (mkdir(folder.c_str(), 0700) == 0)
        return sync_folder(to_utf8(info_folder));
    return errno == EEXIST;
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

// Written beside its place and renamed into it, then the folder synced: the
// note is whole or absent after any crash.
bool write_note(const std::string& folder, const std::string& name, const std::string& text) {
    const std::string part = folder + "/." + name;
    const std::string note = folder + "/" + name;
    Descriptor fd(open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    const bool written = fd.get() >= 0 && write_all(fd.get(), text) && fsync(fd.get()) == 0;
    if (!written || rename(part.c_str(), note.c_str()) != 0) {
        unlink(part.c_str());
        return false;
    }
    return sync_folder(folder);
}

std::string note_text(const std::string& path, const FileIdentity& id) {
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "%" PRIu64 " %" PRIu64 " %" PRId64 " %" PRIu32 "\n", id.device, id.inode,
                  id.born_seconds, id.born_nanoseconds);
    return numbers + path;
}

bool parse_note(const std::string& text, std::string* path, FileIdentity* id) {
    const size_t line_end = text.find('\n');
    if (line_end == std::string::npos || line_end + 1 == text.size())
        return false;
    const std::string numbers = text.substr(0, line_end);
    int used = 0;
    if (std::sscanf(numbers.c_str(), "%" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNu32 "%n", &id->device, &id->inode,
                    &id->born_seconds, &id->born_nanoseconds, &used) != 4 ||
        size_t(used) != numbers.size())
        return false;
    *path = text.substr(line_end + 1);
    return path->find('\0') == std::string::npos && (*path)[0] == '/';
}

bool read_note(int folder_fd, const char* name, std::string* text) {
    Descriptor fd(openat(folder_fd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    if (fd.get() < 0 || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || size_t(info.st_size) > kMaxNote)
        return false;
    text->resize(kMaxNote + 1);
    size_t got = 0;
    for (ssize_t n; got < text->size(); got += size_t(n)) {
        n = read(fd.get(), text->data() + got, text->size() - got);
        if (n < 0 && errno == EINTR)
            n = 0;
        else if (n <= 0)
            break;
    }
    text->resize(got);
    return got <= kMaxNote;
}

}  // namespace

bool IdentifyFile(int fd, FileIdentity* identity) {
    struct statx info {};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &info) != 0 || !(info.stx_mask & STATX_INO))
        return false;
    identity->device = makedev(info.stx_dev_major, info.stx_dev_minor);
    identity->inode = info.stx_ino;
    const bool born = info.stx_mask & STATX_BTIME;
    identity->born_seconds = born ? info.stx_btime.tv_sec : 0;
    identity->born_nanoseconds = born ? info.stx_btime.tv_nsec : 0;
    return true;
}

// The file is made here, before the writer opens it (which keeps the file
// and empties it), so that the note can name it by its identity before the
// writer holds any space for it.
bool RecordingNote::Begin(const std::u16string& info_folder, const std::u16string& file) {
    End();
    if (info_folder.empty())
        return false;
    const std::string path = to_utf8(file);
    FileIdentity id;
    {
        Descriptor fd(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
        struct stat info {};
        if (fd.get() < 0 || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || !IdentifyFile(fd.get(), &id))
            return false;
    }
    const std::string folder = notes_folder(info_folder);
    char name[48];
    std::snprintf(name, sizeof name, "%" PRIx64 "-%" PRIx64, id.device, id.inode);
    if (!make_notes_folder(info_folder, folder) || !write_note(folder, name, note_text(path, id)))
        return false;
    note_ = folder + "/" + name;
    return true;
}

// Not synced: a removal that a power cut undoes names a closed file that
// holds nothing past its end, which the next start leaves as it is.
void RecordingNote::End() {
    if (!note_.empty())
        unlink(note_.c_str());
    note_.clear();
}

void TakeRecordingNotes(const std::u16string& info_folder,
                        const std::function<void(const std::string& path, const FileIdentity& identity)>& noted) {
    if (info_folder.empty())
        return;
    DIR* folder = opendir(notes_folder(info_folder).c_str());
    if (!folder)
        return;
    std::vector<std::pair<std::string, FileIdentity>> notes;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        names.push_back(name);
        // A name with a leading dot is a note that a crash cut while it was
        // written: its recording had not begun.
        std::string text, path;
        FileIdentity id;
        if (name[0] != '.' && read_note(dirfd(folder), name.c_str(), &text) && parse_note(text, &path, &id))
            notes.emplace_back(path, id);
    }
    for (const auto& [path, id] : notes)
        noted(path, id);
    for (const std::string& name : names)
        unlinkat(dirfd(folder), name.c_str(), 0);
    closedir(folder);
}
