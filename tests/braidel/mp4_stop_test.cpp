// What a power cut during a clean stop can leave on the disk. The stop turns
// the fragmented file into a plain MP4 with writes past libav; the output's
// seam shows each write and each sync. A write not yet synced may or may not
// have reached the disk, in any order with the others, so every such mix is
// rebuilt as a file and read back: each must play at least the pictures the
// fragments held.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "braidel/mp4.h"
#include "braidel/reserved_output.h"
#include "tests/braidel/media_fixtures.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct Write {
    int64_t offset;
    std::optional<Bytes> bytes;  // none: a sync
};

Bytes read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void apply(Bytes& disk, const Write& w) {
    const size_t end = size_t(w.offset) + w.bytes->size();
    if (disk.size() < end)
        disk.resize(end);
    std::copy(w.bytes->begin(), w.bytes->end(), disk.begin() + long(w.offset));
}

fs::path save(const Bytes& bytes, const std::string& name) {
    const fs::path file = testenv::home() / name;
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return file;
}

TEST(Mp4Stop, APowerCutAtAnyPointOfTheStopLeavesAFileThatPlays) {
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
    ReservedOutput::set_watch([&](int64_t offset, const Bytes* bytes) {
        if (stop.empty())
            fragmented = read_all(file);
        stop.push_back({offset, bytes ? std::optional<Bytes>(*bytes) : std::nullopt});
    });
    EXPECT_EQ(mp4.deinitialize(), 0);
    ReservedOutput::set_watch(nullptr);
    writer.reset();
    JUL_Log_Delete(&log);

    const auto held = fixtures::read_file(save(fragmented, "fragments.mp4")).of(0);
    ASSERT_GT(held.size(), size_t(kPictures / 2));
    ASSERT_FALSE(stop.empty());
    // The model of the disk ends where the real file did.
    Bytes whole = fragmented;
    for (const Write& w : stop)
        if (w.bytes)
            apply(whole, w);
    ASSERT_EQ(whole, read_all(file));

    // The power goes after each step in turn: what the syncs so far forced
    // is on the disk, and any mix of the writes since.
    for (size_t cut = 0; cut <= stop.size(); ++cut) {
        Bytes durable = fragmented;
        std::vector<const Write*> pending;
        for (size_t i = 0; i < cut; ++i) {
            if (stop[i].bytes) {
                pending.push_back(&stop[i]);
                continue;
            }
            for (const Write* w : pending)
                apply(durable, *w);
            pending.clear();
        }
        for (unsigned mix = 0; mix < 1u << pending.size(); ++mix) {
            Bytes disk = durable;
            for (size_t i = 0; i < pending.size(); ++i)
                if (mix >> i & 1)
                    apply(disk, *pending[i]);
            SCOPED_TRACE("after step " + std::to_string(cut) + ", unsynced writes kept " + std::to_string(mix));
            const auto pictures = fixtures::read_file(save(disk, "cut.mp4")).of(0);
            ASSERT_GE(pictures.size(), held.size());
            for (size_t i = 0; i < held.size(); ++i)
                EXPECT_EQ(pictures[i].pts, held[i].pts) << i;
        }
    }
}

}  // namespace
