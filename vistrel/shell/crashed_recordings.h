// Recordings that a crash left unfinished. The MP4 writer holds disk space
// past the end of the file it writes, for the index it adds when it closes
// the file, and gives back what it did not use; a program that dies while
// recording leaves that space held. The file itself plays as it is,
// fragment by fragment, but for the last fragment a crash or a power cut
// tore, which players stop at or read as damaged: the next start cuts that
// torn tail off and gives the space back.
#pragma once
#include <functional>
#include <string>

// Gives back the space held past the end of every recording that a note in
// `info_folder` names (recording_note.h), whose writer is gone, that nobody
// has open and that is still the file noted, cuts the torn tail off a
// recording its mark proves (braidel/mp4_recovery.h), and logs each. The
// files' times, their whole samples and any bytes that cannot be the
// writer's stay as they were; no other file is opened for more than a look.
// A notes folder that is not a plain folder of the user's own is not used,
// and logged.
void ReleaseCrashedRecordings(const std::u16string& info_folder);

// Test seam: runs while a crashed recording proven the program's own, open
// as `fd`, is held under its lease: before its size and fragments are looked
// at, and after the lease was checked unbroken, right before the truncation.
enum class CrashedRecordingStep { kLooking, kTruncating };
void SetCrashedRecordingStall(std::function<void(int fd, CrashedRecordingStep step)> hook);
