#include "braidel/mp4_index.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "braidel/mp4_boxes.h"

namespace {

using mp4box::Box;
using mp4box::fourcc;
using mp4box::Reader;
using mp4box::Writer;

// A larger moov or moof, or a run of more samples, is not one the writer
// made: its fragments last a second.
constexpr uint64_t kMaxBoxPayload = 64u << 20;
constexpr uint32_t kMaxRunSamples = 1u << 20;
constexpr uint32_t kNonSyncSample = 0x10000;

// tfhd flags
constexpr uint32_t kBaseDataOffset = 0x1;
constexpr uint32_t kDescriptionIndex = 0x2;
constexpr uint32_t kDefaultDuration = 0x8;
constexpr uint32_t kDefaultSize = 0x10;
constexpr uint32_t kDefaultFlags = 0x20;
constexpr uint32_t kBaseIsMoof = 0x20000;
// trun flags
constexpr uint32_t kDataOffset = 0x1;
constexpr uint32_t kFirstSampleFlags = 0x4;
constexpr uint32_t kSampleDuration = 0x100;
constexpr uint32_t kSampleSize = 0x200;
constexpr uint32_t kSampleFlags = 0x400;
constexpr uint32_t kSampleCto = 0x800;

struct Sample {
    int64_t offset;
    uint32_t size;
    uint32_t duration;
    int32_t cto;
    bool sync;
};

struct Defaults {
    uint32_t duration = 0;
    uint32_t size = 0;
    uint32_t flags = 0;
};

struct Track {
    uint32_t id = 0;
    Defaults trex;
    std::vector<Sample> samples;
    uint64_t decode_time = 0;  // where the next sample begins: the duration so far
};

struct FileBox {
    uint32_t type = 0;
    int64_t offset = 0;
    uint64_t size = 0;
    uint64_t header = 0;
};

// The top-level box at `at`; false when its header is damaged or it runs
// past the end.
bool read_file_box(const FileReader& read, int64_t at, int64_t end, FileBox* box) {
    uint8_t bytes[16];
    if (end - at < 8 || !read(at, bytes, 8))
        return false;
    Reader header(bytes, 8);
    uint64_t size = header.u32();
    box->type = header.u32();
    box->header = 8;
    if (size == 1) {
        if (end - at < 16 || !read(at + 8, bytes + 8, 8))
            return false;
        size = Reader(bytes + 8, 8).u64();
        box->header = 16;
    } else if (size == 0) {
        size = uint64_t(end - at);
    }
    box->offset = at;
    box->size = size;
    return size >= box->header && size <= uint64_t(end - at);
}

bool read_payload(const FileReader& read, const FileBox& box, std::vector<uint8_t>* out) {
    const uint64_t size = box.size - box.header;
    if (size > kMaxBoxPayload)
        return false;
    out->resize(size_t(size));
    return size == 0 || read(box.offset + int64_t(box.header), out->data(), size_t(size));
}

bool children_of(const Box& box, std::vector<Box>* out) { return mp4box::children(box.payload, box.size, out); }

const Box* find(const std::vector<Box>& boxes, uint32_t type) {
    auto it = std::find_if(boxes.begin(), boxes.end(), [&](const Box& b) { return b.type == type; });
    return it == boxes.end() ? nullptr : &*it;
}

// Skips a full box's version, flags and its creation and modification times.
uint8_t skip_times(Reader& read) {
    const uint8_t version = read.u8();
    read.u24();
    read.skip(version == 1 ? 16 : 8);
    return version;
}

// mvhd and mdhd: the field after the times.
uint32_t timescale_of(const Box& box) {
    Reader read(box.payload, box.size);
    skip_times(read);
    const uint32_t timescale = read.u32();
    return read.ok() ? timescale : 0;
}

uint32_t track_id_of(const Box& trak) {
    std::vector<Box> boxes;
    const Box* tkhd = children_of(trak, &boxes) ? find(boxes, fourcc("tkhd")) : nullptr;
    if (!tkhd)
        return 0;
    Reader read(tkhd->payload, tkhd->size);
    skip_times(read);
    const uint32_t id = read.u32();
    return read.ok() ? id : 0;
}

Track* track_by_id(std::vector<Track>& tracks, uint32_t id) {
    auto it = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == id; });
    return it == tracks.end() ? nullptr : &*it;
}

// The tracks in the order of their trak boxes, with the defaults of mvex.
bool read_tracks(const std::vector<Box>& moov, std::vector<Track>* tracks) {
    for (const Box& box : moov)
        if (box.type == fourcc("trak")) {
            Track track;
            if (!(track.id = track_id_of(box)) || track_by_id(*tracks, track.id))
                return false;
            tracks->push_back(track);
        }
    std::vector<Box> mvex;
    const Box* found = find(moov, fourcc("mvex"));
    if (!found || !children_of(*found, &mvex))
        return false;
    for (const Box& box : mvex) {
        if (box.type != fourcc("trex"))
            continue;
        Reader read(box.payload, box.size);
        read.u32();
        Track* track = track_by_id(*tracks, read.u32());
        read.u32();  // sample description index
        Defaults d;
        d.duration = read.u32();
        d.size = read.u32();
        d.flags = read.u32();
        if (!read.ok() || !track)
            return false;
        track->trex = d;
    }
    return !tracks->empty();
}

// One trun's samples from `*data` on; `*data` ends after them.
bool read_trun(const Box& trun, const Defaults& d, int64_t base, int64_t end, int64_t* data, Track& track) {
    Reader read(trun.payload, trun.size);
    read.u8();
    const uint32_t flags = read.u24();
    const uint32_t count = read.u32();
    if (count > kMaxRunSamples)
        return false;
    if (flags & kDataOffset)
        *data = base + int32_t(read.u32());
    const uint32_t first_flags = flags & kFirstSampleFlags ? read.u32() : d.flags;
    for (uint32_t i = 0; i < count; ++i) {
        Sample s;
        s.offset = *data;
        s.duration = flags & kSampleDuration ? read.u32() : d.duration;
        s.size = flags & kSampleSize ? read.u32() : d.size;
        const uint32_t sample_flags = flags & kSampleFlags ? read.u32() : i == 0 ? first_flags : d.flags;
        s.cto = flags & kSampleCto ? int32_t(read.u32()) : 0;
        s.sync = !(sample_flags & kNonSyncSample);
        if (!read.ok() || s.size == 0 || s.offset < 0 || int64_t(s.size) > end - s.offset)
            return false;
        track.samples.push_back(s);
        track.decode_time += s.duration;
        *data += s.size;
    }
    return read.ok();
}

// One traf. Its data counts from its own base offset, else from the moof
// when it says so, else from `*data_end`: the moof for the first traf, the
// end of the data before for the others. `*data_end` ends after its data.
bool read_traf(const Box& traf, int64_t moof_at, int64_t end, std::vector<Track>& tracks, int64_t* data_end) {
    std::vector<Box> boxes;
    const Box* tfhd = children_of(traf, &boxes) ? find(boxes, fourcc("tfhd")) : nullptr;
    if (!tfhd)
        return false;
    Reader read(tfhd->payload, tfhd->size);
    read.u8();
    const uint32_t flags = read.u24();
    Track* track = track_by_id(tracks, read.u32());
    const int64_t base = flags & kBaseDataOffset ? int64_t(read.u64()) : flags & kBaseIsMoof ? moof_at : *data_end;
    // One sample description per track, as the writer makes them.
    if (!track || (flags & kDescriptionIndex && read.u32() != 1))
        return false;
    Defaults d = track->trex;
    if (flags & kDefaultDuration)
        d.duration = read.u32();
    if (flags & kDefaultSize)
        d.size = read.u32();
    if (flags & kDefaultFlags)
        d.flags = read.u32();
    if (!read.ok())
        return false;
    int64_t data = base;
    for (const Box& box : boxes) {
        if (box.type == fourcc("tfdt")) {
            Reader time(box.payload, box.size);
            const bool wide = time.u8() == 1;
            time.u24();
            const uint64_t at = wide ? time.u64() : time.u32();
            // The muxer starts each fragment where the one before ended.
            if (!time.ok() || at != track->decode_time)
                return false;
        } else if (box.type == fourcc("trun") && !read_trun(box, d, base, end, &data, *track)) {
            return false;
        }
    }
    *data_end = data;
    return true;
}

bool read_moof(const std::vector<uint8_t>& moof, int64_t moof_at, int64_t end, std::vector<Track>& tracks) {
    std::vector<Box> boxes;
    if (!mp4box::children(moof.data(), moof.size(), &boxes))
        return false;
    int64_t data_end = moof_at;
    for (const Box& box : boxes)
        if (box.type == fourcc("traf") && !read_traf(box, moof_at, end, tracks, &data_end))
            return false;
    return true;
}

// ---- the index written ----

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
std::vector<std::pair<uint32_t, Value>> runs(const Track& track, Value (*value)(const Sample&)) {
    std::vector<std::pair<uint32_t, Value>> out;
    for (const Sample& s : track.samples) {
        if (!out.empty() && out.back().second == value(s))
            ++out.back().first;
        else
            out.push_back({1, value(s)});
    }
    return out;
}

uint32_t duration_of(const Sample& s) { return s.duration; }
int32_t cto_of(const Sample& s) { return s.cto; }

void write_stts(const Track& track, Writer& out) {
    const auto entries = runs(track, duration_of);
    const size_t at = out.begin_full(fourcc("stts"), 0, 0);
    out.u32(uint32_t(entries.size()));
    for (const auto& [count, delta] : entries) {
        out.u32(count);
        out.u32(delta);
    }
    out.end(at);
}

void write_ctts(const Track& track, Writer& out) {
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
void write_stss(const Track& track, Writer& out) {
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

void write_stsz(const Track& track, Writer& out) {
    const auto& s = track.samples;
    const bool same = !s.empty() && std::all_of(s.begin(), s.end(), [&](const Sample& x) { return x.size == s[0].size; });
    const size_t at = out.begin_full(fourcc("stsz"), 0, 0);
    out.u32(same ? s[0].size : 0);
    out.u32(uint32_t(s.size()));
    if (!same)
        for (const Sample& x : s)
            out.u32(x.size);
    out.end(at);
}

// A chunk is a run of samples that lie back to back in the file.
void write_chunks(const Track& track, Writer& out) {
    std::vector<int64_t> offsets;
    std::vector<uint32_t> counts;
    int64_t next = -1;
    for (const Sample& s : track.samples) {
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

bool write_stbl(const Box& stbl, const Track& track, Writer& out) {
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
struct TrackTimes {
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
    MoovWriter(const std::vector<Track>& tracks, const std::vector<TrackTimes>& times, uint64_t movie, Writer& out)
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

    const std::vector<Track>& tracks_;
    const std::vector<TrackTimes>& times_;
    uint64_t movie_;
    Writer& out_;
    size_t next_track_ = 0;
    size_t track_ = 0;
    bool indexed_ = false;
};

bool write_moov(const Box& moov, const std::vector<Track>& tracks, std::vector<uint8_t>* bytes) {
    std::vector<Box> boxes;
    if (!children_of(moov, &boxes))
        return false;
    const Box* mvhd = find(boxes, fourcc("mvhd"));
    const uint32_t movie_timescale = mvhd ? timescale_of(*mvhd) : 0;
    if (!movie_timescale)
        return false;
    std::vector<TrackTimes> times;
    uint64_t movie = 0;
    for (const Box& box : boxes) {
        if (box.type != fourcc("trak"))
            continue;
        TrackTimes t;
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

// Where the fragments' mdat payloads lie, in file order.
using MediaRanges = std::vector<std::pair<int64_t, int64_t>>;

// Each sample must lie inside one mdat: one that reaches into a moof or past
// its mdat is damage, and an index pointing at it would play garbage.
bool samples_in_media(const std::vector<Track>& tracks, const MediaRanges& media) {
    for (const Track& track : tracks)
        for (const Sample& s : track.samples) {
            auto after = std::upper_bound(media.begin(), media.end(), s.offset,
                                          [](int64_t offset, const auto& range) { return offset < range.first; });
            if (after == media.begin() || s.offset + int64_t(s.size) > std::prev(after)->second)
                return false;
        }
    return true;
}

// A track with no samples has no fragment after the first moov: the moov's
// size took them in, or they are gone. Its index would play nothing, where
// the fragments still may.
bool every_track_has_samples(const std::vector<Track>& tracks) {
    return std::all_of(tracks.begin(), tracks.end(), [](const Track& t) { return !t.samples.empty(); });
}

}  // namespace

std::vector<uint8_t> mp4_placeholder(const Mp4Mark& mark) {
    std::vector<uint8_t> box;
    Writer out(box);
    out.u32(uint32_t(kMp4PlaceholderSize));
    out.u32(fourcc("free"));
    box.resize(kMp4PlaceholderSize - mark.size(), 0);
    out.bytes(mark.data(), mark.size());
    return box;
}

bool build_mp4_index(const FileReader& read, int64_t end, Mp4Index* out) {
    FileBox ftyp, placeholder, moov_box;
    if (!read_file_box(read, 0, end, &ftyp) || ftyp.type != fourcc("ftyp"))
        return false;
    if (!read_file_box(read, int64_t(ftyp.size), end, &placeholder) || placeholder.type != fourcc("free") ||
        placeholder.size != kMp4PlaceholderSize || placeholder.header != 8)
        return false;
    std::vector<uint8_t> moov_bytes;
    const int64_t moov_at = placeholder.offset + int64_t(placeholder.size);
    if (!read_file_box(read, moov_at, end, &moov_box) || moov_box.type != fourcc("moov") ||
        !read_payload(read, moov_box, &moov_bytes))
        return false;
    const Box moov{moov_box.type, moov_bytes.data(), moov_bytes.size()};
    std::vector<Box> moov_children;
    std::vector<Track> tracks;
    if (!children_of(moov, &moov_children) || !read_tracks(moov_children, &tracks))
        return false;
    std::vector<uint8_t> moof;
    MediaRanges media;
    for (int64_t at = moov_box.offset + int64_t(moov_box.size); at < end;) {
        FileBox box;
        if (!read_file_box(read, at, end, &box))
            return false;
        if (box.type == fourcc("moof")) {
            if (!read_payload(read, box, &moof) || !read_moof(moof, at, end, tracks))
                return false;
        } else if (box.type == fourcc("mdat")) {
            media.push_back({at + int64_t(box.header), at + int64_t(box.size)});
        } else if (box.type != fourcc("free") && box.type != fourcc("skip")) {
            return false;
        }
        at += int64_t(box.size);
    }
    out->moov.clear();
    if (!every_track_has_samples(tracks) || !samples_in_media(tracks, media) || !write_moov(moov, tracks, &out->moov))
        return false;
    out->header_at = placeholder.offset;
    out->header = mdat_header(placeholder.offset, end);
    return true;
}
