// The complete index built for a fragmented MP4: checked against libav's own
// reading of the fragments, and given damaged files, which it must refuse or
// index without reading outside what it was given.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "braidel/mp4_fragments.h"
#include "braidel/mp4_index.h"
#include "tests/support/media_reader.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

int collect(void* opaque, uint8_t* data, int size) {
    auto* out = static_cast<std::pair<Bytes, int64_t>*>(opaque);
    if (out->first.size() < size_t(out->second) + size_t(size))
        out->first.resize(size_t(out->second) + size_t(size));
    std::memcpy(out->first.data() + out->second, data, size_t(size));
    out->second += size;
    return size;
}

int64_t move_to(void* opaque, int64_t offset, int whence) {
    auto* out = static_cast<std::pair<Bytes, int64_t>*>(opaque);
    if (whence == AVSEEK_SIZE)
        return int64_t(out->first.size());
    return out->second = whence == SEEK_CUR ? out->second + offset : offset;
}

struct Packet {
    int stream;
    int64_t dts;
    int size;
    bool key;
    uint8_t first;  // the byte that tells the packets apart
};

void PrintTo(const Packet& p, std::ostream* out) {
    *out << "{" << p.stream << ", " << p.dts << ", " << p.size << ", " << p.key << ", " << int(p.first) << "}";
}

// A fragmented MP4 as the writer makes one, with two tracks of stand-in
// pictures whose bytes libav does not look into: 1/90000 MPEG-4 pictures at
// 25 a second with a key every ten, and 1/1000 JPEG pictures, all keys, every
// 20 ms; the first fragment ended after one picture and one more ended by hand
// between two keys. The writer's placeholder follows ftyp.
Bytes fragmented_file(std::vector<Packet>* written) {
    std::pair<Bytes, int64_t> out;
    AVFormatContext* context = nullptr;
    avformat_alloc_output_context2(&context, nullptr, "mp4", nullptr);
    auto* buffer = static_cast<uint8_t*>(av_malloc(4096));
    context->pb = avio_alloc_context(buffer, 4096, 1, &out, nullptr, &collect, &move_to);
    const AVRational bases[] = {{1, 90000}, {1, 1000}};
    for (const AVRational& base : bases) {
        AVStream* stream = avformat_new_stream(context, nullptr);
        stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        stream->codecpar->codec_id = base.den == 1000 ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_MPEG4;
        stream->codecpar->width = 64;
        stream->codecpar->height = 48;
        stream->time_base = base;
    }
    AVDictionary* options = nullptr;
    av_dict_parse_string(&options,
                         "movflags=+empty_moov+frag_keyframe+default_base_moof+skip_trailer:frag_duration=1000000",
                         "=", ":", 0);
    EXPECT_EQ(avformat_write_header(context, &options), 0);
    av_dict_free(&options);
    AVPacket* packet = av_packet_alloc();
    auto put = [&](int stream, int64_t dts, int64_t duration, bool key, int size) {
        av_new_packet(packet, size);
        std::memset(packet->data, uint8_t(written->size()), size_t(size));
        packet->stream_index = stream;
        packet->pts = packet->dts = dts;
        packet->duration = duration;
        packet->flags = key ? AV_PKT_FLAG_KEY : 0;
        written->push_back({stream, dts, size, key, uint8_t(written->size())});
        EXPECT_EQ(av_write_frame(context, packet), 0);
        av_packet_unref(packet);
    };
    for (int i = 0; i < 60; ++i) {
        put(0, i * 3600, 3600, i % 10 == 0, 300 + 17 * i);
        put(1, i * 40, 20, true, 50 + i);
        put(1, i * 40 + 20, 20, true, 40 + i);
        if (i == 0 || i == 25)
            av_write_frame(context, nullptr);
    }
    av_write_trailer(context);
    av_packet_free(&packet);
    av_freep(&context->pb->buffer);
    avio_context_free(&context->pb);
    avformat_free_context(context);
    out.first.resize(size_t(out.second));
    const Bytes placeholder = mp4_placeholder({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    out.first.insert(out.first.begin() + out.first[3], placeholder.begin(), placeholder.end());
    return out.first;
}

bool build(const Bytes& file, Mp4Index* index) {
    const FileReader read = [&](int64_t offset, uint8_t* data, size_t size) {
        if (offset < 0 || offset > int64_t(file.size()) || size > file.size() - size_t(offset))
            return false;
        std::memcpy(data, file.data() + offset, size);
        return true;
    };
    return build_mp4_index(read, int64_t(file.size()), index);
}

Bytes with_index(Bytes file, const Mp4Index& index) {
    std::copy(index.header.begin(), index.header.end(), file.begin() + index.header_at);
    file.insert(file.end(), index.moov.begin(), index.moov.end());
    return file;
}

fs::path save(const Bytes& bytes, const char* name) {
    const fs::path file = testenv::home() / name;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return file;
}

std::vector<Packet> read_back(const fs::path& file) {
    std::vector<Packet> out;
    const media_test::InputPtr input = media_test::open_input(file, false);
    if (!input)
        return out;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(input.get(), packet) >= 0) {
        out.push_back({packet->stream_index, packet->dts, packet->size, (packet->flags & AV_PKT_FLAG_KEY) != 0,
                       packet->data[0]});
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return out;
}

bool operator==(const Packet& a, const Packet& b) {
    return a.stream == b.stream && a.dts == b.dts && a.size == b.size && a.key == b.key && a.first == b.first;
}

std::vector<Packet> of(std::vector<Packet> packets, int stream) {
    std::erase_if(packets, [&](const Packet& p) { return p.stream != stream; });
    return packets;
}

TEST(Mp4Index, EverySampleWhereTheFragmentsHadIt) {
    std::vector<Packet> written;
    const Bytes fragmented = fragmented_file(&written);
    Mp4Index index;
    ASSERT_TRUE(build(fragmented, &index));
    const fs::path file = save(with_index(fragmented, index), "indexed.mp4");

    std::vector<std::string> boxes;
    for (const auto& box : media_test::mp4_top_level_boxes(file))
        boxes.push_back(box.type);
    EXPECT_EQ(boxes, (std::vector<std::string>{"ftyp", "mdat", "moov"}));
    const std::vector<Packet> read = read_back(file);
    for (int stream : {0, 1})
        EXPECT_EQ(of(read, stream), of(written, stream)) << stream;
}

// The walk keeps the reader it is given, so one made for the call serves it
// to the end: every fragment and every sample, where the file has them.
TEST(Mp4FragmentWalk, AReaderMadeForTheCallServesTheWholeWalk) {
    std::vector<Packet> written;
    const Bytes bytes = fragmented_file(&written);
    const fs::path file = save(bytes, "walked.mp4");
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const int64_t end = int64_t(bytes.size());
    Mp4Head head;
    ASSERT_TRUE(read_mp4_head(mp4_file_reader(fd), end, &head));
    Mp4FragmentWalk walk(mp4_file_reader(fd), end, head);
    Mp4FragmentWalk::Step step;
    while ((step = walk.next()) == Mp4FragmentWalk::Step::kFragment) {
    }
    close(fd);
    EXPECT_EQ(step, Mp4FragmentWalk::Step::kEnd);
    EXPECT_EQ(walk.at(), end);
    ASSERT_EQ(head.tracks.size(), 2u);
    for (size_t track = 0; track < 2; ++track) {
        const std::vector<Packet> packets = of(written, int(track));
        ASSERT_EQ(head.tracks[track].samples.size(), packets.size()) << track;
        for (size_t i = 0; i < packets.size(); ++i)
            EXPECT_EQ(head.tracks[track].samples[i].size, uint32_t(packets[i].size)) << track << " " << i;
    }
}

// Cut anywhere, bits flipped, sizes made huge: refused or indexed, never a
// read outside the bytes.
TEST(Mp4Index, DamagedFilesAreRefusedOrIndexedWithinTheirBytes) {
    std::vector<Packet> written;
    const Bytes good = fragmented_file(&written);
    Mp4Index index;
    for (size_t cut = 0; cut < good.size(); cut += 7)
        build(Bytes(good.begin(), good.begin() + long(cut)), &index);
    std::mt19937 random(38);
    for (int i = 0; i < 3000; ++i) {
        Bytes bad = good;
        const size_t at = random() % bad.size();
        bad[at] ^= uint8_t(1u << (random() % 8));
        build(bad, &index);
    }
    for (size_t at = 0; at + 4 <= good.size(); at += 4) {
        Bytes bad = good;
        std::memset(bad.data() + at, 0xFF, 4);
        build(bad, &index);
    }
    EXPECT_TRUE(build(good, &index));
}

// Where the type `type` of a box stands, from `from` on.
size_t type_at(const Bytes& bytes, const char* type, size_t from = 0) {
    const auto it = std::search(bytes.begin() + long(from), bytes.end(), type, type + 4);
    EXPECT_NE(it, bytes.end()) << type;
    return size_t(it - bytes.begin());
}

void put_u32(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

// Fragments that stay inside the file yet not inside their media, a track
// with nothing to index, and a file without the placeholder the header goes
// into: refused, so that the file keeps the fragments that play rather than
// getting an index that points outside the media.
TEST(Mp4Index, FilesTheIndexWouldNotFitAreRefused) {
    std::vector<Packet> written;
    const Bytes good = fragmented_file(&written);
    const size_t first_moof = type_at(good, "moof");
    const size_t first_mdat = type_at(good, "mdat", first_moof);
    // A trun with a data offset: version and flags, count, then the offset.
    const auto data_offset_of = [&](size_t trun) { return trun + 4 + 4 + 4; };
    const size_t first_trun = type_at(good, "trun", first_moof);
    size_t last_trun = first_trun;
    for (size_t at = first_trun; at < first_mdat; at = type_at(good, "trun", at + 4))
        last_trun = at;
    ASSERT_NE(good[first_trun + 7] & 1, 0);  // the data offset is there
    ASSERT_NE(first_trun, last_trun);
    const auto offset_in = [&](size_t trun) {
        return uint32_t(good[data_offset_of(trun)]) << 24 | uint32_t(good[data_offset_of(trun) + 1]) << 16 |
               uint32_t(good[data_offset_of(trun) + 2]) << 8 | good[data_offset_of(trun) + 3];
    };

    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
    };
    const Case cases[] = {
        {"a run whose data lies in its moof", [&](Bytes& b) { put_u32(b, data_offset_of(first_trun), 8); }},
        {"a run whose last sample reaches into the next moof",
         [&](Bytes& b) { put_u32(b, data_offset_of(last_trun), offset_in(last_trun) + 16); }},
        {"a run before the first fragment", [&](Bytes& b) { put_u32(b, data_offset_of(first_trun), uint32_t(-64)); }},
        {"a track without its sample table", [&](Bytes& b) { b[type_at(b, "stbl") + 3] = 'X'; }},
        {"no placeholder after ftyp", [&](Bytes& b) { b.erase(b.begin() + b[3], b.begin() + b[3] + 40); }},
        // The first moov's size grown over the fragments: its tracks are
        // left with no fragment after it, and so with no samples.
        {"a first moov holding every fragment",
         [&](Bytes& b) { put_u32(b, type_at(b, "moov") - 4, uint32_t(b.size() - (type_at(b, "moov") - 4))); }},
    };
    Mp4Index index;
    for (const Case& c : cases) {
        Bytes bad = good;
        c.damage(bad);
        EXPECT_FALSE(build(bad, &index)) << c.name;
    }
    EXPECT_TRUE(build(good, &index));
}

}  // namespace
