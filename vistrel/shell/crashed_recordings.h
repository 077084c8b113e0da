// Recordings that a crash left in the video folder. The MP4 writer holds disk
// space past the end of the file it writes, for the index it adds when it
// closes the file, and gives back what it did not use; a program that dies
// while recording leaves that space held. The file itself plays as it is,
// fragment by fragment, so the next start only gives the space back.
#pragma once
#include <string>

// Gives back the space held past the end of every ".mp4" file in `folder`
// and logs each file so found. The files' contents and times stay as they
// were.
void ReleaseCrashedRecordings(const std::u16string& folder);
