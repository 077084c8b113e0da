#include "braidel/mp4_recovery.h"

#include <algorithm>
#include <vector>

#include "braidel/mp4_boxes.h"
#include "braidel/mp4_fragments.h"

namespace {

using mp4box::fourcc;

// True when the bytes of [at, end) are all zero.
bool all_zero(const FileReader& read, int64_t at, int64_t end) {
    std::vector<uint8_t> chunk(64 * 1024);
    while (at < end) {
        const size_t size = size_t(std::min<int64_t>(end - at, int64_t(chunk.size())));
        if (!read(at, chunk.data(), size) || std::any_of(chunk.begin(), chunk.begin() + long(size), [](uint8_t b) {
                return b != 0;
            }))
            return false;
        at += int64_t(size);
    }
    return true;
}

// A run of moofs, each with the mdat after it, from `at` on whose declared
// sizes reach `end`: the writer's fragments written since its last sync,
// whatever of them was torn. A header after a moof that a torn write left
// zero declares a box to the end.
bool torn_fragments(const FileReader& read, int64_t at, int64_t end) {
    for (;;) {
        Mp4FileBox moof, mdat;
        if (!read_mp4_box_header(read, at, end, &moof) || moof.type != fourcc("moof"))
            return false;
        if (moof.end() >= end)
            return true;
        if (!read_mp4_box_header(read, moof.end(), end, &mdat))
            return end - moof.end() < 16;  // the file ends inside the mdat's header
        if (mdat.type != fourcc("mdat") && mdat.type != 0)
            return false;
        if (mdat.end() >= end)
            return true;
        at = mdat.end();
    }
}

// The end of the last sample that lies whole before `end`, of a fragment
// cut short that begins at `at`; `at` when none does.
int64_t last_whole_sample_end(const std::vector<Mp4Track>& tracks, int64_t at, int64_t end) {
    int64_t kept = at;
    for (const Mp4Track& track : tracks)
        for (const Mp4Sample& sample : track.samples)
            if (int64_t(sample.size) <= end - sample.offset)
                kept = std::max(kept, sample.offset + int64_t(sample.size));
    return kept;
}

}  // namespace

// Each fragment's samples are let go once it is read whole: only where the
// whole ones end is wanted, however long the recording.
int64_t mp4_kept_end(const FileReader& read, int64_t end) {
    Mp4Head head;
    if (!read_mp4_head(read, end, &head))
        return end;
    Mp4FragmentWalk walk(read, end, head);
    Mp4FragmentWalk::Step step;
    while ((step = walk.next()) == Mp4FragmentWalk::Step::kFragment || step == Mp4FragmentWalk::Step::kTornFragment)
        for (Mp4Track& track : head.tracks)
            track.samples.clear();
    const int64_t whole = walk.at();
    switch (step) {
    case Mp4FragmentWalk::Step::kCutShort:
        return last_whole_sample_end(head.tracks, whole, end);
    case Mp4FragmentWalk::Step::kDamaged:
        return all_zero(read, whole, end) || torn_fragments(read, whole, end) ? whole : end;
    default:
        return end;
    }
}
