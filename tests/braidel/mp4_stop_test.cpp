// What a power cut during a clean stop can leave on the disk. The stop turns
// the fragmented file into a plain MP4 with writes past libav, made on the
// stopping thread once every fragment is on the disk; the output's seam shows
// each write and each sync. Until the sync after it returns, a
// write may reach the disk torn at its sector boundaries: any of the sectors
// it covers may have landed and the others not. So for each write, over the
// writes before it, every subset of its sectors is rebuilt as a file and its
// pictures decoded: each must play at least the pictures the fragments held.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "braidel/mp4.h"
#include "braidel/mp4_index.h"
#include "braidel/reserved_output.h"
#include "tests/braidel/media_fixtures.h"
#include "tests/support/media_reader.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr int64_t kSector = 512;

struct Write {
    int64_t offset;
    std::optional<Bytes> bytes;  // none: a sync
};

Bytes read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path save(const Bytes& bytes, const std::string& name) {
    const fs::path file = testenv::home() / name;
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return file;
}

// `disk` after the sectors of `write` picked by the bits of `landed` reached
// it (bit 0: the first sector it covers). The file has its new size either
// way; what did not land reads as before, or as zeros past the old end.
Bytes torn(const Bytes& disk, int64_t offset, const Bytes& bytes, unsigned landed) {
    const int64_t end = offset + int64_t(bytes.size());
    Bytes out = disk;
    if (out.size() < size_t(end))
        out.resize(size_t(end));
    for (int64_t at = offset; at < end; ++at)
        if (landed >> (at / kSector - offset / kSector) & 1)
            out[size_t(at)] = bytes[size_t(at - offset)];
    return out;
}

int sectors_of(int64_t offset, size_t size) { return int((offset + int64_t(size) - 1) / kSector - offset / kSector + 1); }

struct Decoded {
    std::vector<int64_t> pts;  // of the pictures, in decoding order
    int errors = 0;
};

// Every picture libavformat finds and libavcodec decodes.
Decoded decode_pictures(const fs::path& file) {
    Decoded out;
    const media_test::InputPtr input = media_test::open_input(file, true);
    if (!input)
        return out;
    const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0)
        return out;
    const media_test::CodecPtr decoder = media_test::open_decoder(input->streams[video]->codecpar);
    const auto take = [&](const AVFrame* frame) { out.pts.push_back(frame->pts); };
    const media_test::PacketPtr packet(av_packet_alloc());
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == video)
            out.errors += media_test::decode_packet(decoder.get(), packet.get(), take);
        av_packet_unref(packet.get());
    }
    out.errors += media_test::decode_packet(decoder.get(), nullptr, take);
    return out;
}

TEST(Mp4Stop, EveryTornWriteOfTheStopLeavesAFileThatPlays) {
    constexpr int kPictures = 70;  // three fragments at 25 a second
    auto video = fixtures::h264_stream(kPictures);
    auto aac = fixtures::aac_stream(kPictures * 2);
    JUL_LOG log = JUL_Log_Create(testenv::log_path("stop.log").c_str(), 15, 0);
    const fs::path file = testenv::home() / "stop.mp4";
    auto writer = std::make_unique<CMP4>(log);
    CMuxer& mp4 = *writer;
    const video_format pictures = {MUXER_VIDEO_H264, 64, 48, 25};
    const audio_format sound = {MUXER_AUDIO_AAC, 1, 16, 48000};
    ASSERT_EQ(mp4.initialize(fixtures::u16(file).c_str(), &pictures, &sound), 0);
    size_t next_audio = 0;
    for (int i = 0; i < kPictures; ++i) {
        h264_packet picture = video[size_t(i)].packet();
        ASSERT_EQ(mp4.write_video_packet(i * 40, &picture), 0);
        for (; next_audio * 1024 < size_t(i + 1) * 40 * 48; ++next_audio) {
            auto packet = fixtures::audio_packet(aac, next_audio, 1);
            ASSERT_EQ(mp4.write_audio_packet(0, &packet.aac), 0);
        }
    }

    Bytes fragmented;  // the file as the stop found it
    std::vector<Write> stop;
    const std::thread::id stopping = std::this_thread::get_id();
    std::mutex mutex;
    ReservedOutput::set_watch([&](int64_t offset, const Bytes* bytes) {
        std::lock_guard lock(mutex);
        // The fragments' own writes and syncs go before the stop's first
        // write; a sync after it, on any thread, covers it.
        if (stop.empty() ? std::this_thread::get_id() != stopping || !bytes
                         : std::this_thread::get_id() != stopping && bytes)
            return 0;
        if (stop.empty())
            fragmented = read_all(file);
        stop.push_back({offset, bytes ? std::optional<Bytes>(*bytes) : std::nullopt});
        return 0;
    });
    EXPECT_EQ(mp4.deinitialize(), 0);
    ReservedOutput::set_watch(nullptr);
    writer.reset();
    JUL_Log_Delete(&log);

    const Decoded held = decode_pictures(save(fragmented, "fragments.mp4"));
    ASSERT_EQ(held.pts.size(), size_t(kPictures));
    ASSERT_FALSE(stop.empty());
    Bytes disk = fragmented;
    for (size_t step = 0; step < stop.size(); ++step) {
        if (!stop[step].bytes)
            continue;
        const Write& write = stop[step];
        // A second write before the sync would let the two land in any mix.
        ASSERT_TRUE(step + 1 < stop.size() && !stop[step + 1].bytes) << "write " << step << " is not synced";
        const int sectors = sectors_of(write.offset, write.bytes->size());
        ASSERT_LE(sectors, 12) << "a recording this short has a small index";
        for (unsigned landed = 0; landed < 1u << sectors; ++landed) {
            std::string map;  // of the sectors in file order, 1 for one that landed
            for (int s = 0; s < sectors; ++s)
                map += landed >> s & 1 ? '1' : '0';
            SCOPED_TRACE("write " + std::to_string(step) + " at " + std::to_string(write.offset) + ", sectors " + map);
            const Decoded read = decode_pictures(save(torn(disk, write.offset, *write.bytes, landed), "cut.mp4"));
            EXPECT_EQ(read.pts, held.pts);
            EXPECT_EQ(read.errors, 0);
        }
        disk = torn(disk, write.offset, *write.bytes, ~0u);
    }
    // The model of the disk ends where the real file did.
    ASSERT_EQ(disk, read_all(file));
}

// The switch from the fragmented file to the plain one is the last write and
// lies in the placeholder after ftyp, in one sector: 1 and "mdat", then the
// 64-bit size up to the new index, with the mark behind it untouched.
TEST(Mp4Stop, TheSwitchIsOneWriteInOneSectorThatKeepsTheMark) {
    auto video = fixtures::h264_stream(30);
    JUL_LOG log = JUL_Log_Create(testenv::log_path("switch.log").c_str(), 15, 0);
    const fs::path file = testenv::home() / "switch.mp4";
    auto writer = std::make_unique<CMP4>(log);
    const video_format pictures = {MUXER_VIDEO_H264, 64, 48, 25};
    ASSERT_EQ(writer->initialize(fixtures::u16(file).c_str(), &pictures, nullptr), 0);
    for (int i = 0; i < 30; ++i) {
        h264_packet picture = video[size_t(i)].packet();
        ASSERT_EQ(writer->write_video_packet(i * 40, &picture), 0);
    }
    Bytes fragmented;
    std::vector<Write> writes;
    const std::thread::id stopping = std::this_thread::get_id();
    ReservedOutput::set_watch([&](int64_t offset, const Bytes* bytes) {
        if (std::this_thread::get_id() != stopping)
            return 0;
        if (fragmented.empty())
            fragmented = read_all(file);
        if (bytes)
            writes.push_back({offset, *bytes});
        return 0;
    });
    EXPECT_EQ(writer->deinitialize(), 0);
    ReservedOutput::set_watch(nullptr);
    writer.reset();
    JUL_Log_Delete(&log);

    const size_t ftyp = size_t(fragmented[3]);
    ASSERT_EQ(Bytes(fragmented.begin() + 4, fragmented.begin() + 8), Bytes({'f', 't', 'y', 'p'}));
    const Bytes placeholder(fragmented.begin() + long(ftyp), fragmented.begin() + long(ftyp + kMp4PlaceholderSize));
    EXPECT_EQ(Bytes(placeholder.begin(), placeholder.begin() + 24),
              Bytes({0, 0, 0, 40, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_NE(Bytes(placeholder.begin() + 24, placeholder.end()), Bytes(16, 0));  // the mark
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].offset, int64_t(fragmented.size()));  // the index, after the fragments
    const Write& header = writes[1];
    EXPECT_EQ(header.offset, int64_t(ftyp));
    EXPECT_EQ(sectors_of(header.offset, header.bytes->size()), 1);
    const uint64_t mdat = fragmented.size() - ftyp;
    Bytes expected = {0, 0, 0, 1, 'm', 'd', 'a', 't'};
    for (int shift = 56; shift >= 0; shift -= 8)
        expected.push_back(uint8_t(mdat >> shift));
    EXPECT_EQ(*header.bytes, expected);
    const Bytes finished = read_all(file);
    EXPECT_EQ(Bytes(finished.begin() + long(ftyp) + 24, finished.begin() + long(ftyp) + 40),
              Bytes(placeholder.begin() + 24, placeholder.end()));
    std::vector<std::string> boxes;
    for (const auto& box : media_test::mp4_top_level_boxes(file))
        boxes.push_back(box.type);
    EXPECT_EQ(boxes, (std::vector<std::string>{"ftyp", "mdat", "moov"}));
}

}  // namespace
