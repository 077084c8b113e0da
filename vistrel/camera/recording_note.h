// Notes of the recordings under way, kept in the information folder. The MP4
// writer holds disk space past the end of its file until it closes it; a note
// lets the next start after a crash find the files left so, and tells it that
// they are the program's own: a file in the video folder that no note names,
// or that is no longer the file noted, is somebody else's.
//
// A file is known by its device, inode and birth time, and by the random mark
// that the MP4 writer puts in its file (braidel/mp4_file.h): where a
// file system keeps no birth time, a file made later in the same inode would
// otherwise pass for the one noted. The writer holds a lock on its note for
// the whole recording, which the kernel drops only when the writer is gone;
// a note whose lock cannot be taken belongs to a recording under way, in this
// process or another.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "braidel/mp4_file.h"
#include "common/file_descriptor.h"
#include "common/job_thread.h"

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
// For tests: identities as a file system that keeps no birth time gives them.
void KeepBirthTimes(bool kept);
// Test seam: every fsync the notes make goes through `sync` instead, when
// one is set.
void SetRecordingNoteSync(std::function<int(int fd)> sync);

// One recording's note. Begin makes the recording's file, empty, and notes
// it by its path from the root; the note is on disk before Begin returns
// (the note and the notes folder synced, and the information folder when
// the notes folder is new), so before the writer holds any space. The
// file's name is made durable by the writer, which syncs its folder before
// the first sync of the file counts (braidel/reserved_output.h): Begin
// waits for no sync of the recording's folder or file. NoteMark notices the
// file's mark once the writer has put it there and has the note rewritten
// with it on a thread of the note's own, so that the writer's packets never
// wait for its syncs. End, or the object's end, or the next Begin, waits
// for that rewrite and removes the note.
class RecordingNote {
public:
    RecordingNote() = default;
    ~RecordingNote() { End(); }
    RecordingNote(const RecordingNote&) = delete;
    RecordingNote& operator=(const RecordingNote&) = delete;

    // False when the file could not be made or the note not written; the
    // recording then goes on unnoted.
    bool Begin(const std::u16string& info_folder, const std::u16string& file);
    // Never syncs, and cheap once the mark is found or known to be missing:
    // it may be called after every write.
    void NoteMark();
    void End();

private:
    bool Note(const std::u16string& info_folder, const std::string& path);
    bool Write();
    void Rewrite();

    JobThread rewrite_;  // the rewrite with the mark; joined before anything else here changes
    FileDescriptor folder_;
    FileDescriptor note_;  // open and locked while the recording lasts
    FileDescriptor file_;
    std::string name_, path_;
    FileIdentity identity_;
    std::optional<Mp4Mark> mark_;
    bool marking_ = false;
    bool synced_ = false;
};

struct NotedRecording {
    std::string path;
    FileIdentity identity;
    std::optional<Mp4Mark> mark;  // absent when the writer ended before the mark was in its file
};

// Hands the note of every recording that has no writer any more to `noted`,
// one at a time and under the note's lock, and removes the note when `noted`
// is done with it (true). A note that a crash cut short while it was being
// written (a regular file whose name starts with a dot, that nobody holds
// locked) is removed unread. Nothing else in the notes folder is opened for
// more than a look, or removed. False when the notes folder is there but not
// a folder of this user's own that nobody else may write to: it is not used.
bool TakeRecordingNotes(const std::u16string& info_folder, const std::function<bool(const NotedRecording&)>& noted);
