/*
 * Writes AVI files through the muxer and reads them back to check timing, sound chunks and the
 * counts stored about them. One test uses ready-made streams and a demuxer. The other sends an
 * encoder's MP3 through a callback into the muxer, walks the file's raw chunks and compares them
 * with the frames libavcodec finds in the same bytes. There the encoder is cleaned up before the
 * muxer, because its flush still writes sound.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "braidel.h"
#include "morvane.h"
#include "tests/braidel/media_fixtures.h"
#include "tests/support/test_env.h"

namespace {

using fixtures::u16;
using Bytes = std::vector<uint8_t>;

TEST(AviWriter, PicturesInOrderAndMp3StampedBySamples) {
    JUL_LOG log = JUL_Log_Create(testenv::log_path("avi.log").c_str(), 15, 0);
    muxer_handle muxer = MUXER_Create(MUXER_TYPE_AVI, log);
    const video_format video = {MUXER_VIDEO_H264, 64, 48, 25};
    const audio_format mp3 = {MUXER_AUDIO_MP3, 1, 16, 44100};
    const auto file = testenv::home() / "rec.avi";
    ASSERT_EQ(MUXER_Startup(muxer, u16(file).c_str(), &video, &mp3), 0);
    auto units = fixtures::h264_stream(3);
    auto sound = fixtures::mp3_stream(4);
    for (size_t i = 0; i < units.size(); ++i) {
        h264_packet packet = units[i].packet();
        // Every picture gets the same time, yet the file has to show them 1/25 s apart: their
        // order alone sets the times.
        ASSERT_EQ(MUXER_WriteVideo(muxer, 777, &packet), 0);  // the time is not used
    }
    auto packet = fixtures::audio_packet(sound, 0, 4);
    // All four frames go in as one packet at time 0, so the later ones can get their times only
    // from the samples before them.
    ASSERT_EQ(MUXER_WriteAudio(muxer, 0, &packet.mp3), 0);
    ASSERT_EQ(MUXER_Cleanup(muxer), 0);
    MUXER_Delete(&muxer);
    JUL_Log_Delete(&log);

    const auto read = fixtures::read_file(file);
    ASSERT_EQ(read.streams.size(), 2u);
    EXPECT_EQ(read.streams[0].codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(read.streams[1].codec_id, AV_CODEC_ID_MP3);
    // AVI keeps no presentation times, so its demuxer gives decoding times.
    const auto pictures = read.of(0);
    ASSERT_EQ(pictures.size(), 3u);
    // Compares dts * num / den with i / 25 seconds, multiplied out so that any time base works
    // without rounding. With a base of 1/25, picture 2 has dts 2 and both sides are 50.
    for (size_t i = 0; i < pictures.size(); ++i)
        EXPECT_EQ(pictures[i].dts * read.streams[0].tb_num * 25, int64_t(i) * read.streams[0].tb_den) << i;
    EXPECT_TRUE(pictures[0].key);
    const auto frames = read.of(1);
    ASSERT_EQ(frames.size(), 4u);
    // An MP3 frame at this rate holds 1152 samples, so frame 3 starts at sample 3456, about 78 ms
    // in.
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(frames[i].dts * read.streams[1].tb_num * 44100, int64_t(i) * 1152 * read.streams[1].tb_den) << i;
    EXPECT_EQ(fixtures::ffmpeg_decode_errors(file), "");
    EXPECT_EQ(fixtures::log_problems(testenv::home() / "avi.log"), std::vector<std::string>{});
}

// AVI stores its numbers low byte first: 80 BB 00 00 is 48000.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// What an AVI file says of its second stream, read chunk by chunk: the
// length its stream header gives, its idx1 entries and its chunks in movi.
struct AviSound {
    uint32_t header_length = 0;
    // Counts the sound's entries alone. An idx1 entry takes 16 bytes and starts with the id of its
    // chunk, "01wb" for sound in the second stream.
    size_t index_entries = 0;
    std::vector<Bytes> chunks;
};

// Goes through the chunks between from and to, and calls itself for RIFF and LIST. Their content
// starts with a four-byte type, so the inner chunks begin at 8 + 4 = 12 bytes from the id. Chunks
// with other ids, the pictures among them, are stepped over.
void walk_avi(const Bytes& file, size_t from, size_t to, AviSound* out) {
    for (size_t at = from; at + 8 <= to;) {
        const std::string id(reinterpret_cast<const char*>(&file[at]), 4);
        const size_t size = le32(&file[at + 4]);
        const uint8_t* payload = &file[at + 8];
        if (id == "LIST" || id == "RIFF")
            walk_avi(file, at + 12, std::min(to, at + 8 + size), out);
        else if (id == "strh" && std::memcmp(payload, "auds", 4) == 0)
            out->header_length = le32(payload + 32);  // dwLength
        else if (id == "01wb")
            out->chunks.emplace_back(payload, payload + size);
        else if (id == "idx1")
            for (size_t entry = 0; entry + 16 <= size; entry += 16)
                out->index_entries += std::memcmp(payload + entry, "01wb", 4) == 0;
        // A chunk of odd size is followed by a pad byte that its size leaves out: 417 bytes of
        // sound take 8 + 417 + 1 = 426.
        at += 8 + size + (size & 1);
    }
}

// The sizes of the MP3 frames libavcodec's parser finds in a byte stream.
std::vector<int> mp3_frame_sizes(const Bytes& stream) {
    std::vector<int> sizes;
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_MP3);
    AVCodecContext* codec = avcodec_alloc_context3(nullptr);
    const uint8_t* data = stream.data();
    int left = int(stream.size());
    // A call with no data left makes the parser hand out what it still holds. The loop therefore
    // ends only when such a call gives no frame, not as soon as the input is used up.
    for (bool draining = false;;) {
        uint8_t* frame = nullptr;
        int frame_size = 0;
        const int used = av_parser_parse2(parser, codec, &frame, &frame_size, data, left, AV_NOPTS_VALUE,
                                          AV_NOPTS_VALUE, 0);
        data += used;
        left -= used;
        if (frame_size > 0)
            sizes.push_back(frame_size);
        else if (draining)
            break;
        draining = left == 0;
    }
    avcodec_free_context(&codec);
    av_parser_close(parser);
    return sizes;
}

// Carries the encoder's output into the muxer. Failures are counted here and checked by the test
// at its end; the counter is atomic, so the callback may run on another thread.
struct SoundIntoMuxer {
    muxer_handle muxer;
    std::atomic<int> failures{0};
    static void callback(int32_t result, int64_t, codec_packet* packet, void* self) {
        auto* to = static_cast<SoundIntoMuxer*>(self);
        // A packet without MP3 frames is passed over and is not a failure.
        if (result != 0 || (packet->payload.mp3.count > 0 && MUXER_WriteAudio(to->muxer, 0, &packet->payload.mp3)))
            ++to->failures;
    }
};

// Ten seconds of the codec library's MP3 in an AVI: each chunk of sound is
// one whole frame, so the stream header, the index and the frames the
// stream holds give one count.
TEST(AviWriter, TenSecondsOfMp3GiveOneChunkPerFrame) {
    constexpr int kRate = 48000;
    JUL_LOG log = JUL_Log_Create(testenv::log_path("avi_mp3.log").c_str(), 15, 0);
    SoundIntoMuxer sink{MUXER_Create(MUXER_TYPE_AVI, log)};
    const video_format video = {MUXER_VIDEO_H264, 64, 48, 25};
    const audio_format mp3 = {MUXER_AUDIO_MP3, 2, 16, kRate};
    const auto file = testenv::home() / "mp3.avi";
    ASSERT_EQ(MUXER_Startup(sink.muxer, u16(file).c_str(), &video, &mp3), 0);
    auto units = fixtures::h264_stream(2);
    for (auto& unit : units) {
        h264_packet packet = unit.packet();
        ASSERT_EQ(MUXER_WriteVideo(sink.muxer, 0, &packet), 0);
    }
    audio_encoder_handle encoder = ENC_Audio_Create(AUDIO_CODEC_MP3, log);
    // The encoder is given the address of sink, which therefore has to outlive it.
    ASSERT_EQ(ENC_Audio_Startup(encoder, 2, 16, kRate, &SoundIntoMuxer::callback, &sink), 0);
    // A tone in 10 ms chunks, as a microphone gives it.
    std::vector<int16_t> chunk(kRate / 100 * 2);
    // 1000 chunks of 10 ms make the ten seconds. Each has 480 samples for each of two channels; i
    // / 2 gives both channels the same value, and n * 480 carries the tone on without a jump
    // between chunks.
    for (int n = 0; n < 1000; ++n) {
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(n * kRate / 100 + int(i / 2)) / kRate));
        // The length is in bytes: 960 values of 2 bytes are 1920.
        ASSERT_EQ(ENC_Audio_Encode(encoder, n * 10, int(chunk.size() * 2), chunk.data()), 0);
    }
    ASSERT_EQ(ENC_Audio_Cleanup(encoder), 0);  // the last frames come with the flush
    ENC_Audio_Delete(&encoder);
    ASSERT_EQ(MUXER_Cleanup(sink.muxer), 0);
    MUXER_Delete(&sink.muxer);
    JUL_Log_Delete(&log);
    EXPECT_EQ(sink.failures, 0);

    AviSound sound;
    const Bytes bytes = fixtures::file_bytes(file);
    walk_avi(bytes, 0, bytes.size(), &sound);
    Bytes stream;
    std::vector<int> chunk_sizes;
    // Joining the chunks removes their borders, so the parser has to find the frames from the
    // bytes alone. A chunk with two frames, or with part of one, would make the two lists of sizes
    // differ.
    for (const Bytes& c : sound.chunks) {
        stream.insert(stream.end(), c.begin(), c.end());
        chunk_sizes.push_back(int(c.size()));
    }
    const std::vector<int> frames = mp3_frame_sizes(stream);
    // 480000 samples fill 416 whole frames and part of another. This is a lower bound, as the
    // encoder may add frames when it is flushed.
    EXPECT_GE(frames.size(), size_t(10 * kRate / 1152));
    EXPECT_EQ(chunk_sizes, frames);
    EXPECT_EQ(sound.header_length, frames.size());
    EXPECT_EQ(sound.index_entries, frames.size());
    EXPECT_EQ(fixtures::ffmpeg_decode_errors(file), "");
}

}  // namespace
