#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "braidel.h"
#include "tests/braidel/media_fixtures.h"
#include "tests/support/test_env.h"

namespace {

using fixtures::u16;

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
        ASSERT_EQ(MUXER_WriteVideo(muxer, 777, &packet), 0);  // the time is not used
    }
    auto packet = fixtures::audio_packet(sound, 0, 4);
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
    for (size_t i = 0; i < pictures.size(); ++i)
        EXPECT_EQ(pictures[i].dts * read.streams[0].tb_num * 25, int64_t(i) * read.streams[0].tb_den) << i;
    EXPECT_TRUE(pictures[0].key);
    const auto frames = read.of(1);
    ASSERT_EQ(frames.size(), 4u);
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(frames[i].dts * read.streams[1].tb_num * 44100, int64_t(i) * 1152 * read.streams[1].tb_den) << i;
    EXPECT_EQ(fixtures::ffmpeg_decode_errors(file), "");
    EXPECT_EQ(fixtures::log_problems(testenv::home() / "avi.log"), std::vector<std::string>{});
}

}  // namespace
