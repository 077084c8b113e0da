// Notes of the recordings under way, kept in the information folder. The MP4
// writer holds disk space past the end of its file until it closes it; a note
// lets the next start after a crash find the files left so, and tells it that
// they are the program's own: a file in the video folder that no note names,
// or that is no longer the file noted, is somebody else's.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

// Which file a path named when it was noted: a file deleted and made again,
// or replaced by another, is a different one.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t born_seconds = 0;  // 0 where the file system keeps no birth time
    uint32_t born_nanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file open as fd (any kind of descriptor, O_PATH too).
bool IdentifyFile(int fd, FileIdentity* identity);

// One recording's note. Begin makes the recording's file, empty, and notes
// it; the note is on disk before Begin returns, so before the writer holds
// any space. End, or the object's end, removes it.
class RecordingNote {
public:
    RecordingNote() = default;
    ~RecordingNote() { End(); }
    RecordingNote(const RecordingNote&) = delete;
    RecordingNote& operator=(const RecordingNote&) = delete;

    // False when the file could not be made or the note not written; the
    // recording then goes on unnoted.
    bool Begin(const std::u16string& info_folder, const std::u16string& file);
    void End();

private:
    std::string note_;
};

// Hands every note in the information folder to `noted` (the recording's path
// and identity), then removes it. Notes are read before any is handed on.
void TakeRecordingNotes(const std::u16string& info_folder,
                        const std::function<void(const std::string& path, const FileIdentity& identity)>& noted);
