// Reading back a fragmented MP4 as the MP4 writer keeps its file while
// recording: ftyp, the placeholder (mp4_file.h), a moov without samples, then
// fragments, each a moof and the mdat after it. Every sample a fragment names
// must lie inside its own mdat; a fragment that names one elsewhere, or whose
// boxes do not parse whole, is damaged, and the walk stops there, unless it
// is one that a torn write hit but players still read (Step::kTornFragment).
// The file's layout comes from mp4_file.h; what a start keeps of a file a
// crash left is decided on top of this walk, in mp4_recovery.h.
#pragma once
#include <cstdint>
#include <vector>

#include "braidel/mp4_file.h"

struct Mp4Sample {
    int64_t offset;
    uint32_t size;
    uint32_t duration;
    int32_t cto;
    bool sync;
};

struct Mp4Defaults {
    uint32_t duration = 0;
    uint32_t size = 0;
    uint32_t flags = 0;
};

struct Mp4Track {
    uint32_t id = 0;
    Mp4Defaults trex;
    std::vector<Mp4Sample> samples;
    uint64_t decode_time = 0;  // where the next sample begins: the duration so far
};

// One box of the file, by where it lies.
struct Mp4FileBox {
    uint32_t type = 0;
    int64_t offset = 0;
    uint64_t size = 0;
    uint64_t header = 0;
    int64_t end() const { return offset + int64_t(size); }
};

// The top-level box at `at`; false when its header is damaged or it runs
// past `end`.
bool read_mp4_box(const FileReader& read, int64_t at, int64_t end, Mp4FileBox* box);
// The same box as its header declares it, which may run past `end`; false
// when the header itself does not lie whole before `end` or is damaged.
bool read_mp4_box_header(const FileReader& read, int64_t at, int64_t end, Mp4FileBox* box);

// What comes before the fragments.
struct Mp4Head {
    Mp4FileBox placeholder;
    Mp4FileBox moov;
    std::vector<uint8_t> moov_payload;
    std::vector<Mp4Track> tracks;  // in the order of their trak boxes
};

// False when the file does not begin as the writer's fragmented file does.
bool read_mp4_head(const FileReader& read, int64_t end, Mp4Head* head);

// The fragments after the head, one at a time, their samples added to the
// head's tracks. Boxes of the writer's own padding (free, skip) between
// fragments are passed over. The walk keeps its own copy of the reader, so a
// reader made for the call outlives nothing it needs.
class Mp4FragmentWalk {
public:
    // kTornFragment: a fragment that a torn write hit but that players still
    // read: its mdat's header left zero, a track's time in it not following
    // on from the fragment before, or its moof read whole up to a child box
    // whose header was left zero (players stop there, as at the moof's end).
    // An mdat without a header takes what its moof's samples do; at() is
    // after it and the walk goes on.
    // kCutShort: a fragment players would read, but whose media the file
    // does not hold whole, its mdat (or the samples of one whose header is
    // lost) running past the end; its samples are added, those past the end
    // too, and at() stays before it.
    // Every step but kFragment and kTornFragment ends the walk.
    enum class Step { kFragment, kTornFragment, kCutShort, kEnd, kDamaged };

    Mp4FragmentWalk(FileReader read, int64_t end, Mp4Head& head);
    Step next();
    // Where the walk stands: the end of the last whole fragment read.
    int64_t at() const { return at_; }

private:
    Step read_fragment(const Mp4FileBox& moof);

    FileReader read_;
    int64_t end_;
    std::vector<Mp4Track>& tracks_;
    int64_t at_;
    std::vector<uint8_t> moof_;
};
