#include "braidel/mp4_index.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "braidel/mp4_boxes.h"
#include "braidel/mp4_fragments.h"

namespace {

using mp4box::Box;
using mp4box::children_of;
using mp4box::find;
using mp4box::fourcc;
using mp4box::Reader;
using mp4box::Writer;

// mvhd and mdhd: the field after the times.
uint32_t timescale_of(const Box& box) {
    Reader read(box.payload, box.size);
    mp4box::skip_times(read);
    const uint32_t timescale = read.u32();
    return read.ok() ? timescale : 0;
}

// mvhd, tkhd and mdhd with a new duration, `fields` 32-bit fields after the
// times; version 1 only when the duration needs it.
bool write_with_duration(const Box& box, int fields, uint64_t duration, Writer& out) {
    Reader read(box.payload, box.size);
    const uint8_t version = read.u8();
    const uint32_t flags = read.u24();
    const uint64_t created = version == 1 ? read.u64() : read.u32();
    const uint64_t modified = version == 1 ? read.u64() : read.u32();
    std::vector<uint32_t> kept;
    for (int i = 0; i < fields; ++i)
        kept.push_back(read.u32());
    version == 1 ? read.u64() : read.u32();
    if (!read.ok() || version > 1)
        return false;
    const bool wide = version == 1 || duration > std::numeric_limits<uint32_t>::max();
    const size_t at = out.begin_full(box.type, wide ? 1 : 0, flags);
    wide ? out.u64(created) : out.u32(uint32_t(created));
    wide ? out.u64(modified) : out.u32(uint32_t(modified));
    for (uint32_t field : kept)
        out.u32(field);
    wide ? out.u64(duration) : out.u32(uint32_t(duration));
    out.bytes(box.payload + read.position(), box.size - read.position());
    out.end(at);
    return true;
}

// Runs of equal values as (count, value) pairs.
template <typename Value>
std::vector<std::pair<uint32_t, Value>> runs(const Mp4Track& track, Value (*value)(const Mp4Sample&)) {
    std::vector<std::pair<uint32_t, Value>> out;
    for (const Mp4Sample& s : track.samples) {
        if (!out.empty() && out.back().second == value(s))
            ++out.back().first;
        else
            out.push_back({1, value(s)});
    }
    return out;
}

uint32_t duration_of(const Mp4Sample& s) { return s.duration; }
int32_t cto_of(const Mp4Sample& s) { return s.cto; }

void write_stts(const Mp4Track& track, Writer& out) {
    const auto entries = runs(track, duration_of);
    const size_t at = out.begin_full(fourcc("stts"), 0, 0);
    out.u32(uint32_t(entries.size()));
    for (const auto& [count, delta] : entries) {
        out.u32(count);
        out.u32(delta);
    }
    out.end(at);
}

void write_ctts(const Mp4Track& track, Writer& out) {
    const auto entries = runs(track, cto_of);
    if (entries.empty() || (entries.size() == 1 && entries[0].second == 0))
        return;
    const bool negative = std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.second < 0; });
    const size_t at = out.begin_full(fourcc("ctts"), negative ? 1 : 0, 0);
    out.u32(uint32_t(entries.size()));
    for (const auto& [count, offset] : entries) {
        out.u32(count);
        out.u32(uint32_t(offset));
    }
    out.end(at);
}

// Left out when every sample is a sync sample.
void write_stss(const Mp4Track& track, Writer& out) {
    std::vector<uint32_t> sync;
    for (size_t i = 0; i < track.samples.size(); ++i)
        if (track.samples[i].sync)
            sync.push_back(uint32_t(i + 1));
    if (sync.size() == track.samples.size())
        return;
    const size_t at = out.begin_full(fourcc("stss"), 0, 0);
    out.u32(uint32_t(sync.size()));
    for (uint32_t number : sync)
        out.u32(number);
    out.end(at);
}

void write_stsz(const Mp4Track& track, Writer& out) {
    const auto& s = track.samples;
    const bool same = !s.empty() && std::all_of(s.begin(), s.end(), [&](const Mp4Sample& x) { return x.size == s[0].size; });
    const size_t at = out.begin_full(fourcc("stsz"), 0, 0);
    out.u32(same ? s[0].size : 0);
    out.u32(uint32_t(s.size()));
    if (!same)
        for (const Mp4Sample& x : s)
            out.u32(x.size);
    out.end(at);
}

// A chunk is a run of samples that lie back to back in the file.
void write_chunks(const Mp4Track& track, Writer& out) {
    std::vector<int64_t> offsets;
    std::vector<uint32_t> counts;
    int64_t next = -1;
    for (const Mp4Sample& s : track.samples) {
        if (s.offset != next) {
            offsets.push_back(s.offset);
            counts.push_back(0);
        }
        ++counts.back();
        next = s.offset + s.size;
    }
    std::vector<uint32_t> first_chunks;  // where the samples per chunk change
    for (size_t i = 0; i < counts.size(); ++i)
        if (i == 0 || counts[i] != counts[i - 1])
            first_chunks.push_back(uint32_t(i + 1));
    size_t at = out.begin_full(fourcc("stsc"), 0, 0);
    out.u32(uint32_t(first_chunks.size()));
    for (uint32_t first : first_chunks) {
        out.u32(first);
        out.u32(counts[first - 1]);
        out.u32(1);  // the one sample description
    }
    out.end(at);
    const bool wide = !offsets.empty() && offsets.back() > int64_t(std::numeric_limits<uint32_t>::max());
    at = out.begin_full(wide ? fourcc("co64") : fourcc("stco"), 0, 0);
    out.u32(uint32_t(offsets.size()));
    for (int64_t offset : offsets)
        wide ? out.u64(uint64_t(offset)) : out.u32(uint32_t(offset));
    out.end(at);
}

bool write_stbl(const Box& stbl, const Mp4Track& track, Writer& out) {
    static const uint32_t replaced[] = {fourcc("stts"), fourcc("ctts"), fourcc("stss"), fourcc("stsc"),
                                        fourcc("stsz"), fourcc("stz2"), fourcc("stco"), fourcc("co64")};
    std::vector<Box> boxes;
    if (!children_of(stbl, &boxes))
        return false;
    const auto descriptions =
        std::count_if(boxes.begin(), boxes.end(), [](const Box& b) { return b.type == fourcc("stsd"); });
    if (descriptions != 1)
        return false;
    const size_t at = out.begin(stbl.type);
    for (const Box& box : boxes) {
        if (std::find(std::begin(replaced), std::end(replaced), box.type) != std::end(replaced))
            continue;
        out.copy(box);
        if (box.type == fourcc("stsd")) {
            write_stts(track, out);
            write_ctts(track, out);
            write_stss(track, out);
            write_chunks(track, out);
            write_stsz(track, out);
        }
    }
    out.end(at);
    return true;
}

// A track's durations in the new index.
struct Mp4TrackTimes {
    uint32_t media_timescale = 0;
    uint64_t media = 0;
    uint64_t movie = 0;
};

bool media_timescale(const Box& trak, uint32_t* out) {
    std::vector<Box> trak_boxes, mdia_boxes;
    const Box* mdia = children_of(trak, &trak_boxes) ? find(trak_boxes, fourcc("mdia")) : nullptr;
    const Box* mdhd = mdia && children_of(*mdia, &mdia_boxes) ? find(mdia_boxes, fourcc("mdhd")) : nullptr;
    *out = mdhd ? timescale_of(*mdhd) : 0;
    return *out != 0;
}

// Writes the first moov again as the index of every sample: each box is
// copied, but for the ones that hold durations or the sample tables, which
// are written anew, and mvex, which no fragment follows any more. The tracks
// are met in the order of their trak boxes.
class MoovWriter {
public:
    MoovWriter(const std::vector<Mp4Track>& tracks, const std::vector<Mp4TrackTimes>& times, uint64_t movie, Writer& out)
        : tracks_(tracks), times_(times), movie_(movie), out_(out) {}

    // `box` with what it holds, as it belongs inside a box of type `parent`.
    bool write(const Box& box, uint32_t parent) {
        if (parent == fourcc("moov"))
            return write_in_moov(box);
        if (parent == fourcc("trak"))
            return write_in_trak(box);
        if (parent == fourcc("mdia"))
            return write_in_mdia(box);
        if (parent == fourcc("minf") && box.type == fourcc("stbl"))
            return write_sample_table(box);
        return copy(box);
    }

    // A container box with each of its children written.
    bool write_children(const Box& box) {
        std::vector<Box> boxes;
        if (!children_of(box, &boxes))
            return false;
        const size_t at = out_.begin(box.type);
        for (const Box& child : boxes)
            if (!write(child, box.type))
                return false;
        out_.end(at);
        return true;
    }

private:
    bool write_in_moov(const Box& box) {
        if (box.type == fourcc("mvhd"))
            return write_with_duration(box, 1, movie_, out_);
        if (box.type == fourcc("mvex"))
            return true;
        if (box.type == fourcc("trak"))
            return write_trak(box);
        return copy(box);
    }

    // A track without its one sample table would come out of the index with
    // no samples at all.
    bool write_trak(const Box& trak) {
        track_ = next_track_;
        ++next_track_;
        indexed_ = false;
        return write_children(trak) && indexed_;
    }

    bool write_in_trak(const Box& box) {
        if (box.type == fourcc("tkhd"))
            return write_with_duration(box, 2, times_[track_].movie, out_);
        if (box.type == fourcc("edts"))
            return false;  // its times would be those of an empty track
        if (box.type == fourcc("mdia"))
            return write_children(box);
        return copy(box);
    }

    bool write_in_mdia(const Box& box) {
        if (box.type == fourcc("mdhd"))
            return write_with_duration(box, 1, times_[track_].media, out_);
        if (box.type == fourcc("minf"))
            return write_children(box);
        return copy(box);
    }

    bool write_sample_table(const Box& stbl) {
        if (indexed_)
            return false;
        indexed_ = true;
        return write_stbl(stbl, tracks_[track_], out_);
    }

    bool copy(const Box& box) {
        out_.copy(box);
        return true;
    }

    const std::vector<Mp4Track>& tracks_;
    const std::vector<Mp4TrackTimes>& times_;
    uint64_t movie_;
    Writer& out_;
    size_t next_track_ = 0;
    size_t track_ = 0;
    bool indexed_ = false;
};

bool write_moov(const Box& moov, const std::vector<Mp4Track>& tracks, std::vector<uint8_t>* bytes) {
    std::vector<Box> boxes;
    if (!children_of(moov, &boxes))
        return false;
    const Box* mvhd = find(boxes, fourcc("mvhd"));
    const uint32_t movie_timescale = mvhd ? timescale_of(*mvhd) : 0;
    if (!movie_timescale)
        return false;
    std::vector<Mp4TrackTimes> times;
    uint64_t movie = 0;
    for (const Box& box : boxes) {
        if (box.type != fourcc("trak"))
            continue;
        Mp4TrackTimes t;
        if (!media_timescale(box, &t.media_timescale))
            return false;
        t.media = tracks[times.size()].decode_time;
        t.movie = (t.media * movie_timescale + t.media_timescale - 1) / t.media_timescale;
        movie = std::max(movie, t.movie);
        times.push_back(t);
    }
    Writer out(*bytes);
    return MoovWriter(tracks, times, movie, out).write_children(moov);
}

// The mdat runs from the placeholder over the first moov and every fragment;
// its size is always a 64-bit one, so the header has the same length in any
// file.
std::vector<uint8_t> mdat_header(int64_t at, int64_t end) {
    std::vector<uint8_t> header;
    Writer out(header);
    out.u32(1);
    out.u32(fourcc("mdat"));
    out.u64(uint64_t(end - at));
    return header;
}

// A track with no samples has no fragment after the first moov: the moov's
// size took them in, or they are gone. Its index would play nothing, where
// the fragments still may.
bool every_track_has_samples(const std::vector<Mp4Track>& tracks) {
    return std::all_of(tracks.begin(), tracks.end(), [](const Mp4Track& t) { return !t.samples.empty(); });
}

}  // namespace

bool build_mp4_index(const FileReader& read, int64_t end, Mp4Index* out) {
    Mp4Head head;
    if (!read_mp4_head(read, end, &head))
        return false;
    Mp4FragmentWalk walk(read, end, head);
    Mp4FragmentWalk::Step step = walk.next();
    while (step == Mp4FragmentWalk::Step::kFragment)
        step = walk.next();
    out->moov.clear();
    const Box moov{fourcc("moov"), head.moov_payload.data(), head.moov_payload.size()};
    if (step != Mp4FragmentWalk::Step::kEnd || !every_track_has_samples(head.tracks) ||
        !write_moov(moov, head.tracks, &out->moov))
        return false;
    out->header_at = head.placeholder.offset;
    out->header = mdat_header(head.placeholder.offset, end);
    return true;
}
