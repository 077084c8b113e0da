#include "braidel/mp4_fragments.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "braidel/mp4_boxes.h"

namespace {

using mp4box::Box;
using mp4box::children_before_untyped;
using mp4box::children_of;
using mp4box::find;
using mp4box::fourcc;
using mp4box::Reader;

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

bool read_payload(const FileReader& read, const Mp4FileBox& box, std::vector<uint8_t>* out) {
    const uint64_t size = box.size - box.header;
    if (size > kMaxBoxPayload)
        return false;
    out->resize(size_t(size));
    return size == 0 || read(box.offset + int64_t(box.header), out->data(), size_t(size));
}

uint32_t track_id_of(const Box& trak) {
    std::vector<Box> boxes;
    const Box* tkhd = children_of(trak, &boxes) ? find(boxes, fourcc("tkhd")) : nullptr;
    if (!tkhd)
        return 0;
    Reader read(tkhd->payload, tkhd->size);
    mp4box::skip_times(read);
    const uint32_t id = read.u32();
    return read.ok() ? id : 0;
}

Mp4Track* track_by_id(std::vector<Mp4Track>& tracks, uint32_t id) {
    auto it = std::find_if(tracks.begin(), tracks.end(), [&](const Mp4Track& t) { return t.id == id; });
    return it == tracks.end() ? nullptr : &*it;
}

// The tracks in the order of their trak boxes, with the defaults of mvex.
bool read_tracks(const std::vector<Box>& moov, std::vector<Mp4Track>* tracks) {
    for (const Box& box : moov)
        if (box.type == fourcc("trak")) {
            Mp4Track track;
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
        Mp4Track* track = track_by_id(*tracks, read.u32());
        read.u32();  // sample description index
        Mp4Defaults d;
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
bool read_trun(const Box& trun, const Mp4Defaults& d, int64_t base, int64_t end, int64_t* data, Mp4Track& track) {
    Reader read(trun.payload, trun.size);
    read.u8();
    const uint32_t flags = read.u24();
    const uint32_t count = read.u32();
    if (count > kMaxRunSamples)
        return false;
    // A base offset near the limits of the type is no place in a file.
    if (flags & kDataOffset && __builtin_add_overflow(base, int32_t(read.u32()), data))
        return false;
    const uint32_t first_flags = flags & kFirstSampleFlags ? read.u32() : d.flags;
    for (uint32_t i = 0; i < count; ++i) {
        Mp4Sample s;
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

// The track a traf's tfhd names, and the defaults and base its samples take.
Mp4Track* read_tfhd(const Box& tfhd, std::vector<Mp4Track>& tracks, int64_t moof_at, int64_t* base, Mp4Defaults* d) {
    Reader read(tfhd.payload, tfhd.size);
    read.u8();
    const uint32_t flags = read.u24();
    Mp4Track* track = track_by_id(tracks, read.u32());
    if (flags & kBaseDataOffset)
        *base = int64_t(read.u64());
    else if (flags & kBaseIsMoof)
        *base = moof_at;
    // One sample description per track, as the writer makes them.
    if (!track || (flags & kDescriptionIndex && read.u32() != 1))
        return nullptr;
    *d = track->trex;
    if (flags & kDefaultDuration)
        d->duration = read.u32();
    if (flags & kDefaultSize)
        d->size = read.u32();
    if (flags & kDefaultFlags)
        d->flags = read.u32();
    return read.ok() ? track : nullptr;
}

// Where a tfdt says its traf's samples begin.
bool read_tfdt(const Box& tfdt, uint64_t* at) {
    Reader time(tfdt.payload, tfdt.size);
    const bool wide = time.u8() == 1;
    time.u24();
    *at = wide ? time.u64() : time.u32();
    return time.ok();
}

// One traf, as far as players read it: up to a child whose header a torn
// write left zero. The muxer starts each fragment where the one before
// ended; a time that does not follow on is one a torn write took, or took
// samples before, and players go by it all the same. Either turns `*whole`
// false. Its data counts from its own base offset, else from the moof when
// it says so, else from `*data_end`: the moof for the first traf, the end of
// the data before for the others. `*data_end` ends after its data.
bool read_traf(const Box& traf, int64_t moof_at, int64_t end, std::vector<Mp4Track>& tracks, int64_t* data_end,
               bool* whole) {
    std::vector<Box> boxes;
    bool untyped = false;
    const Box* tfhd = children_before_untyped(traf, &boxes, &untyped) ? find(boxes, fourcc("tfhd")) : nullptr;
    int64_t base = *data_end;
    Mp4Defaults d;
    Mp4Track* track = tfhd ? read_tfhd(*tfhd, tracks, moof_at, &base, &d) : nullptr;
    if (!track)
        return false;
    int64_t data = base;
    bool follows_on = true;
    for (const Box& box : boxes) {
        if (box.type == fourcc("tfdt")) {
            uint64_t time = 0;
            if (!read_tfdt(box, &time))
                return false;
            follows_on = follows_on && time == track->decode_time;
            track->decode_time = time;
        }
        if (box.type == fourcc("trun") && !read_trun(box, d, base, end, &data, *track))
            return false;
    }
    *data_end = data;
    *whole = !untyped && follows_on;
    return true;
}

// How much of a moof players read.
enum class MoofRead { kDamaged, kWhole, kPartly };

// Players read a moof's trafs in order and stop at a child box whose header
// a torn write left zero, as at the end of the moof.
MoofRead read_moof(const std::vector<uint8_t>& moof, int64_t moof_at, int64_t end, std::vector<Mp4Track>& tracks) {
    std::vector<Box> boxes;
    bool partly = false;
    if (!children_before_untyped({fourcc("moof"), moof.data(), moof.size()}, &boxes, &partly))
        return MoofRead::kDamaged;
    int64_t data_end = moof_at;
    for (const Box& box : boxes) {
        bool whole = true;
        if (box.type == fourcc("traf") && !read_traf(box, moof_at, end, tracks, &data_end, &whole))
            return MoofRead::kDamaged;
        partly = partly || !whole;
    }
    return partly ? MoofRead::kPartly : MoofRead::kWhole;
}

// The mdat after a moof, as far as its header declares, even past `end`. A
// header that a torn write left zero declares nothing: `lost` says so, and
// the mdat's size is then left to the samples of its moof.
bool read_media(const FileReader& read, int64_t at, int64_t end, Mp4FileBox* mdat, bool* lost) {
    uint8_t bytes[8];
    *lost = end - at >= 8 && read(at, bytes, sizeof bytes) &&
            std::all_of(bytes, bytes + sizeof bytes, [](uint8_t byte) { return byte == 0; });
    if (*lost) {
        *mdat = {fourcc("mdat"), at, 8, 8};
        return true;
    }
    return read_mp4_box_header(read, at, end, mdat) && mdat->type == fourcc("mdat");
}

}  // namespace

bool read_mp4_box_header(const FileReader& read, int64_t at, int64_t end, Mp4FileBox* box) {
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
    return size >= box->header && size <= uint64_t(std::numeric_limits<int64_t>::max() - at);
}

bool read_mp4_box(const FileReader& read, int64_t at, int64_t end, Mp4FileBox* box) {
    return read_mp4_box_header(read, at, end, box) && box->size <= uint64_t(end - at);
}

bool read_mp4_head(const FileReader& read, int64_t end, Mp4Head* head) {
    Mp4FileBox ftyp;
    Mp4FileBox& placeholder = head->placeholder;
    if (!read_mp4_box(read, 0, end, &ftyp) || ftyp.type != fourcc("ftyp"))
        return false;
    if (!read_mp4_box(read, ftyp.end(), end, &placeholder) || placeholder.type != fourcc("free") ||
        placeholder.size != kMp4PlaceholderSize || placeholder.header != 8)
        return false;
    if (!read_mp4_box(read, placeholder.end(), end, &head->moov) || head->moov.type != fourcc("moov") ||
        !read_payload(read, head->moov, &head->moov_payload))
        return false;
    std::vector<Box> boxes;
    const Box moov{fourcc("moov"), head->moov_payload.data(), head->moov_payload.size()};
    return children_of(moov, &boxes) && read_tracks(boxes, &head->tracks);
}

Mp4FragmentWalk::Mp4FragmentWalk(FileReader read, int64_t end, Mp4Head& head)
    : read_(std::move(read)), end_(end), tracks_(head.tracks), at_(head.moov.end()) {}

Mp4FragmentWalk::Step Mp4FragmentWalk::next() {
    while (at_ < end_) {
        Mp4FileBox box;
        if (!read_mp4_box(read_, at_, end_, &box))
            return Step::kDamaged;
        // The writer's top-level boxes after the head: its fragments, and
        // libav's padding between them. A muxer option that adds other
        // top-level boxes (kFragmentedMp4 in mp4.cpp) must add them here, or
        // every recording reads as damaged from the first such box on.
        if (box.type != fourcc("free") && box.type != fourcc("skip"))
            return box.type == fourcc("moof") ? read_fragment(box) : Step::kDamaged;
        at_ = box.end();
    }
    return Step::kEnd;
}

Mp4FragmentWalk::Step Mp4FragmentWalk::read_fragment(const Mp4FileBox& moof) {
    std::vector<size_t> before;
    for (const Mp4Track& track : tracks_)
        before.push_back(track.samples.size());
    Mp4FileBox mdat;
    bool lost = false;
    if (!read_payload(read_, moof, &moof_) || !read_media(read_, moof.end(), end_, &mdat, &lost))
        return Step::kDamaged;
    const MoofRead read =
        read_moof(moof_, moof.offset, lost ? std::numeric_limits<int64_t>::max() : mdat.end(), tracks_);
    if (read == MoofRead::kDamaged)
        return Step::kDamaged;
    const int64_t media = mdat.offset + int64_t(mdat.header);
    int64_t media_end = lost ? media : mdat.end();
    bool any = false;
    for (size_t i = 0; i < tracks_.size(); ++i)
        for (size_t s = before[i]; s < tracks_[i].samples.size(); ++s) {
            const Mp4Sample& sample = tracks_[i].samples[s];
            if (sample.offset < media || (!lost && int64_t(sample.size) > mdat.end() - sample.offset))
                return Step::kDamaged;
            media_end = std::max(media_end, sample.offset + int64_t(sample.size));
            any = true;
        }
    // Players pass over a moof they read no sample of to the fragments after
    // it, but without its mdat's header nothing says where those begin.
    if (lost && !any)
        return Step::kDamaged;
    if (media_end > end_)
        return Step::kCutShort;
    at_ = media_end;
    return lost || read == MoofRead::kPartly ? Step::kTornFragment : Step::kFragment;
}
