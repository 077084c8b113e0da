/*
 * Feeds real H.264 pictures and AAC or MP3 frames to the FLV writer, then checks the result
 * through libavformat and the ffmpeg tool. Each test calls start, writes through the video and
 * audio helpers, and ends with MUXER_Cleanup before the finished file is examined. The tests vary
 * which stream arrives first, because the writer holds early data until it has the parameter sets
 * and audio configuration it needs.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "tests/braidel/writer_test.h"

namespace {

using fixtures::pts_of;

// Mono at the default rates of aac_stream and mp3_stream, so streams made without explicit rates
// match the format passed to start.
constexpr audio_format kAac = {MUXER_AUDIO_AAC, 1, 16, 48000};
constexpr audio_format kMp3 = {MUXER_AUDIO_MP3, 1, 16, 44100};

class FlvWriter : public fixtures::WriterTest {
protected:
    FlvWriter() : WriterTest(MUXER_TYPE_FLV) {}
    int video(size_t index, int64_t msec) { return write(video_[index], msec); }
    int audio(fixtures::AudioStream& stream, size_t first, size_t count) { return write(stream, first, count); }
    // Picture 0 is the IDR that carries the SPS and PPS; pictures 1 to 3 are P pictures without
    // them.
    std::vector<fixtures::AccessUnit> video_ = fixtures::h264_stream(4);
};

TEST_F(FlvWriter, VideoTimesCountFromTheFirstPicture) {
    const auto file = start("times.flv", nullptr);
    ASSERT_EQ(video(0, 5000), 0);
    ASSERT_EQ(video(1, 5040), 0);
    ASSERT_EQ(video(2, 5080), 0);
    ASSERT_EQ(MUXER_Cleanup(muxer_), 0);
    const auto read = fixtures::read_file(file);
    ASSERT_EQ(read.streams.size(), 1u);
    EXPECT_EQ(read.streams[0].tb_den, 1000);
    // The first picture sets zero: 5000 becomes 0 and 5080 becomes 80, in the stream's 1/1000 time
    // base.
    EXPECT_EQ(pts_of(read.of(0)), (std::vector<int64_t>{0, 40, 80}));
    EXPECT_TRUE(read.of(0)[0].key);
    EXPECT_FALSE(read.of(0)[1].key);
    EXPECT_EQ(fixtures::ffmpeg_decode_errors(file), "");
    EXPECT_EQ(problems(), std::vector<std::string>{});
}

TEST_F(FlvWriter, AacPicturesWaitForTheAudioConfiguration) {
    auto aac = fixtures::aac_stream(4);
    const auto file = start("video_first.flv", &kAac);
    for (size_t i = 0; i < 3; ++i)
        ASSERT_EQ(video(i, int64_t(i) * 40), 0);
    EXPECT_EQ(fixtures::read_file(file).opened, false);  // nothing written yet
    ASSERT_EQ(audio(aac, 0, 2), 0);
    ASSERT_EQ(video(3, 120), 0);
    ASSERT_EQ(audio(aac, 2, 2), 0);
    ASSERT_EQ(MUXER_Cleanup(muxer_), 0);
    const auto read = fixtures::read_file(file);
    ASSERT_EQ(read.streams.size(), 2u);
    EXPECT_EQ(pts_of(read.of(0)), (std::vector<int64_t>{0, 40, 80, 120}));
    EXPECT_EQ(read.of(1).size(), 4u);
    EXPECT_EQ(read.streams[1].codec_id, AV_CODEC_ID_AAC);
    EXPECT_EQ(read.streams[1].extradata, aac.config);
    EXPECT_EQ(fixtures::ffmpeg_decode_errors(file), "");
    EXPECT_EQ(problems(), std::vector<std::string>{});
    // The waiting pictures are traced under the writer's own name.
    int cached = 0;
    // Each matching line adds 1, so the check below wants exactly one for the picture at 40 ms,
    // not merely at least one.
    for (const auto& line : testenv::log_lines_with_level(testenv::home() / "writer.log"))
        cached += line.find(" CFLV::cache_av_packet() Start, av: 2, msec: 40, count: 1, frames: 0x") != std::string::npos;
    EXPECT_EQ(cached, 1);
}

TEST_F(FlvWriter, AudioWaitsForTheFirstPictureWithParameterSets) {
    struct Case {
        const char* name;
        audio_format format;
    };
    for (const Case& c : {Case{"aac.flv", kAac}, Case{"mp3.flv", kMp3}}) {
        auto stream = c.format.codec == MUXER_AUDIO_AAC ? fixtures::aac_stream(3) : fixtures::mp3_stream(3);
        const auto file = start(c.name, &c.format);
        ASSERT_EQ(audio(stream, 0, 2), 0);
        // Picture 1 is a P picture, and its unit holds no SPS or PPS to start the file from. Were
        // it kept, the list of video times below would have a third entry.
        EXPECT_EQ(video(1, 0), MUXER_ERR_FLV_NO_PARAMETER_SETS);  // refused and not kept
        ASSERT_EQ(video(0, 1000), 0);
        ASSERT_EQ(video(1, 1040), 0);
        ASSERT_EQ(audio(stream, 2, 1), 0);
        ASSERT_EQ(MUXER_Cleanup(muxer_), 0);
        const auto read = fixtures::read_file(file);
        ASSERT_EQ(read.streams.size(), 2u) << c.name;
        EXPECT_EQ(pts_of(read.of(0)), (std::vector<int64_t>{0, 40})) << c.name;
        EXPECT_EQ(read.of(1).size(), 3u) << c.name;
        EXPECT_EQ(fixtures::ffmpeg_decode_errors(file), "") << c.name;
    }
    EXPECT_EQ(problems(), std::vector<std::string>{});
}

// Cleanup while the header still waits for AAC's configuration writes the
// pictures without sound rather than dropping them.
TEST_F(FlvWriter, CleanupWritesPicturesStillWaitingForAudio) {
    const auto file = start("no_audio_came.flv", &kAac);
    ASSERT_EQ(video(0, 0), 0);
    ASSERT_EQ(video(1, 40), 0);
    ASSERT_EQ(MUXER_Cleanup(muxer_), 0);
    const auto read = fixtures::read_file(file);
    // One stream only: the AAC track announced to start is left out when no audio came.
    ASSERT_EQ(read.streams.size(), 1u);
    EXPECT_EQ(pts_of(read.of(0)), (std::vector<int64_t>{0, 40}));
    EXPECT_EQ(fixtures::ffmpeg_decode_errors(file), "");
}

TEST_F(FlvWriter, CacheIsBounded) {
    auto aac = fixtures::aac_stream(1);
    start("bounded.flv", &kAac);
    int result = 0;
    int accepted = 0;
    // The same frame is sent until the writer refuses it. The 10000 limit ends the loop if it
    // never does; result is then still 0 and the next check fails.
    while ((result = audio(aac, 0, 1)) == 0 && accepted < 10000)
        ++accepted;
    EXPECT_EQ(result, MUXER_ERR_OUT_OF_MEMORY);
    EXPECT_GT(accepted, 100);
    // The file still starts once the pictures come.
    ASSERT_EQ(video(0, 0), 0);
    ASSERT_EQ(MUXER_Cleanup(muxer_), 0);
}

TEST_F(FlvWriter, NewStartupTakesNewConfigurations) {
    // The rates and channel counts differ so that the two configurations do too; otherwise the
    // second file could carry the first one's unnoticed.
    auto first_audio = fixtures::aac_stream(1, 48000, 1);
    auto second_audio = fixtures::aac_stream(1, 44100, 2);
    const auto first = start("one.flv", &kAac);
    ASSERT_EQ(video(0, 0), 0);
    ASSERT_EQ(audio(first_audio, 0, 1), 0);
    ASSERT_EQ(MUXER_Cleanup(muxer_), 0);
    const audio_format stereo = {MUXER_AUDIO_AAC, 2, 16, 44100};
    const auto second = start("two.flv", &stereo);
    ASSERT_EQ(audio(second_audio, 0, 1), 0);
    ASSERT_EQ(video(0, 0), 0);
    ASSERT_EQ(MUXER_Cleanup(muxer_), 0);
    EXPECT_EQ(fixtures::read_file(first).streams.at(1).extradata, first_audio.config);
    EXPECT_EQ(fixtures::read_file(second).streams.at(1).extradata, second_audio.config);
    EXPECT_NE(first_audio.config, second_audio.config);
}

}  // namespace
