#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "tests/braidel/writer_test.h"
#include "tests/support/media_reader.h"

namespace {

using fixtures::kVideo;
using fixtures::pts_of;
using fixtures::u16;

class Mp4Writer : public fixtures::WriterTest {
protected:
    Mp4Writer() : WriterTest(MUXER_TYPE_MP4) {}
    void write_video(std::vector<fixtures::AccessUnit>& units, std::vector<int64_t> times) {
        for (size_t i = 0; i < times.size(); ++i)
            ASSERT_EQ(write(units[i], times[i]), 0) << i;
    }
};

TEST_F(Mp4Writer, VideoTrackFromRealEncoderOutput) {
    auto video = fixtures::h264_stream(3);
    const auto file = start("video.mp4");
    write_video(video, {1000, 1040, 1080});
    ASSERT_EQ(MUXER_Cleanup(muxer_), 0);

    const auto read = fixtures::read_file(file);
    ASSERT_TRUE(read.opened);
    ASSERT_EQ(read.streams.size(), 1u);
    EXPECT_EQ(read.streams[0].codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(read.streams[0].tb_num, 1);
    EXPECT_EQ(read.streams[0].tb_den, 90000);
    const auto packets = read.of(0);
    EXPECT_EQ(pts_of(packets), (std::vector<int64_t>{0, 3600, 7200}));
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_TRUE(packets[0].key);
    EXPECT_FALSE(packets[1].key);
    EXPECT_FALSE(packets[2].key);

    const auto sps = fixtures::nal_of_type(video[0].bytes, 7);
    const auto avcc = fixtures::mp4_box_payload(file, "avcC");
    ASSERT_GE(sps.size(), 4u);
    ASSERT_GE(avcc.size(), 7u);
    EXPECT_EQ(avcc[0], 1);
    EXPECT_EQ(std::vector<uint8_t>(avcc.begin() + 1, avcc.begin() + 4), std::vector<uint8_t>(sps.begin() + 1, sps.begin() + 4));
    EXPECT_EQ(avcc[4], 0xFF);  // 4-byte NAL lengths

    // The first sample holds only the IDR slice: no parameter sets inside
    // samples, each NAL with its 4-byte length.
    const auto idr = fixtures::nal_of_type(video[0].bytes, 5);
    EXPECT_EQ(packets[0].size, int(idr.size()) + 4);

    const auto boxes = media_test::mp4_top_level_boxes(file);
    const auto box = [&](const char* type) {
        return std::find_if(boxes.begin(), boxes.end(), [&](const media_test::Mp4Box& b) { return b.type == type; });
    };
    const auto mdat = box("mdat");
    const auto moov = box("moov");
    ASSERT_NE(mdat, boxes.end());
    ASSERT_NE(moov, boxes.end());
    EXPECT_LT(mdat, moov);
    EXPECT_EQ(fixtures::ffmpeg_decode_errors(file), "");
    EXPECT_EQ(problems(), std::vector<std::string>{});
}

// Players that read only the container see the colours the stream names:
// the track's colour box repeats the SPS's description.
TEST_F(Mp4Writer, TheTrackRepeatsTheStreamsColourDescription) {
    auto video = fixtures::h264_stream(2, 1, {.primaries = 1, .transfer = 1, .matrix = 6, .full_range = 0});
    const auto file = start("colours.mp4");
    write_video(video, {0, 40});
    ASSERT_EQ(MUXER_Cleanup(muxer_), 0);

    // nclx: primaries, transfer and matrix as 16 bits each, then the range flag.
    EXPECT_EQ(fixtures::mp4_box_payload(file, "colr"), (std::vector<uint8_t>{'n', 'c', 'l', 'x', 0, 1, 0, 1, 0, 6, 0}));
    const auto input = media_test::open_input(file, false);  // the boxes alone, not the stream
    ASSERT_TRUE(input);
    const AVCodecParameters* par = input->streams[0]->codecpar;
    EXPECT_EQ(par->color_primaries, AVCOL_PRI_BT709);
    EXPECT_EQ(par->color_trc, AVCOL_TRC_BT709);
    EXPECT_EQ(par->color_space, AVCOL_SPC_SMPTE170M);
    EXPECT_EQ(par->color_range, AVCOL_RANGE_MPEG);
    EXPECT_EQ(problems(), std::vector<std::string>{});
}

TEST_F(Mp4Writer, EachSampleHasItsOwnTime) {
    struct Case {
        std::vector<int64_t> msec;
        std::vector<int64_t> pts;
        int fps = 25;
    };
    const Case cases[] = {
        {{0, 40, 80}, {0, 3600, 7200}},            // 0 ms is a time like any other
        {{500, 500, 520}, {0, 1, 1800}},           // a repeated time moves on by one tick
        {{1000, 960, 1040}, {0, 1, 3600}},         // time going back as well
        // A thirtieth of a second rounded to the millisecond is one frame
        // slot exactly; other times keep their millisecond.
        {{1000, 1033, 1067, 1100, 1133, 1160}, {0, 3000, 6000, 9000, 12000, 14400}, 30},
    };
    auto video = fixtures::h264_stream(6);
    int n = 0;
    for (const Case& c : cases) {
        video_format format = fixtures::kVideo;
        format.fps = c.fps;
        const auto file = start(("times" + std::to_string(n++) + ".mp4").c_str(), nullptr, format);
        write_video(video, c.msec);
        ASSERT_EQ(MUXER_Cleanup(muxer_), 0);
        EXPECT_EQ(pts_of(fixtures::read_file(file).of(0)), c.pts);
        EXPECT_EQ(fixtures::ffmpeg_decode_errors(file), "");
    }
    EXPECT_EQ(problems(), std::vector<std::string>{});
}

TEST_F(Mp4Writer, OneSamplePerAccessUnitWhateverItsSlices) {
    auto video = fixtures::h264_stream(4, 3);
    auto first = fixtures::nal_types(video[0].bytes);
    std::erase(first, 6);  // x264 adds its SEI to the first picture in some builds only
    ASSERT_EQ(first, (std::vector<int>{7, 8, 5, 5, 5}));
    ASSERT_EQ(fixtures::nal_types(video[1].bytes), (std::vector<int>{1, 1, 1}));
    const auto file = start("slices.mp4");
    write_video(video, {0, 40, 80, 120});
    ASSERT_EQ(MUXER_Cleanup(muxer_), 0);
    EXPECT_EQ(pts_of(fixtures::read_file(file).of(0)), (std::vector<int64_t>{0, 3600, 7200, 10800}));
    EXPECT_EQ(fixtures::ffmpeg_decode_errors(file), "");
}

TEST_F(Mp4Writer, AacFramesBecomeSamplesOf1024) {
    auto video = fixtures::h264_stream(2);
    auto aac = fixtures::aac_stream(6);
    const audio_format format = {MUXER_AUDIO_AAC, 1, 16, 48000};
    const auto file = start("av.mp4", &format);
    // Audio before the first picture waits for the header, in order.
    auto first = fixtures::audio_packet(aac, 0, 3);
    ASSERT_EQ(MUXER_WriteAudio(muxer_, 0, &first.aac), 0);
    write_video(video, {0, 40});
    auto second = fixtures::audio_packet(aac, 3, 3);
    second.aac.config = nullptr;  // only the first packet's configuration counts
    second.aac.config_len = 0;
    ASSERT_EQ(MUXER_WriteAudio(muxer_, 0, &second.aac), 0);
    ASSERT_EQ(MUXER_Cleanup(muxer_), 0);

    const auto read = fixtures::read_file(file);
    ASSERT_EQ(read.streams.size(), 2u);
    EXPECT_EQ(read.streams[1].codec_id, AV_CODEC_ID_AAC);
    EXPECT_EQ(read.streams[1].tb_den, 48000);
    EXPECT_EQ(read.streams[1].extradata, aac.config);
    const auto audio = read.of(1);
    EXPECT_EQ(pts_of(audio), (std::vector<int64_t>{0, 1024, 2048, 3072, 4096, 5120}));
    for (size_t i = 0; i < audio.size(); ++i) {
        EXPECT_EQ(audio[i].duration, 1024);
        EXPECT_EQ(audio[i].size, int(aac.frames[i].size()));
    }
    EXPECT_EQ(read.of(0).size(), 2u);
    EXPECT_EQ(fixtures::ffmpeg_decode_errors(file), "");
    EXPECT_EQ(problems(), std::vector<std::string>{});
}

TEST_F(Mp4Writer, NoAudioPacketsNoAudioTrack) {
    auto video = fixtures::h264_stream(2);
    const audio_format format = {MUXER_AUDIO_AAC, 2, 16, 44100};
    const auto file = start("silent.mp4", &format);
    write_video(video, {0, 40});
    ASSERT_EQ(MUXER_Cleanup(muxer_), 0);
    const auto read = fixtures::read_file(file);
    ASSERT_EQ(read.streams.size(), 1u);
    EXPECT_EQ(read.streams[0].codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(read.packets.size(), 2u);
    EXPECT_EQ(fixtures::ffmpeg_decode_errors(file), "");
}

// Audio that never comes must not hold the pictures back for ever: once the
// cache is full the file goes on without sound.
TEST_F(Mp4Writer, MissingAudioGivesUpOnceTheCacheIsFull) {
    auto video = fixtures::h264_stream(2);
    const audio_format format = {MUXER_AUDIO_AAC, 1, 16, 48000};
    const auto file = start("late.mp4", &format);
    h264_packet idr = video[0].packet(), p = video[1].packet();
    ASSERT_EQ(MUXER_WriteVideo(muxer_, 0, &idr), 0);
    for (int i = 1; i < 600; ++i)
        ASSERT_EQ(MUXER_WriteVideo(muxer_, i * 40, &p), 0) << i;
    auto aac = fixtures::aac_stream(1);
    auto late = fixtures::audio_packet(aac, 0, 1);
    EXPECT_EQ(MUXER_WriteAudio(muxer_, 0, &late.aac), MUXER_ERR_MP4_NO_AUDIO_TRACK);
    ASSERT_EQ(MUXER_Cleanup(muxer_), 0);
    const auto read = fixtures::read_file(file);
    ASSERT_EQ(read.streams.size(), 1u);
    EXPECT_EQ(read.packets.size(), 600u);
}

TEST_F(Mp4Writer, StartsAtTheFirstSpsAndKeepsTheFirstParameterSets) {
    auto video = fixtures::h264_stream(3);
    const auto file = start("late_sps.mp4");
    h264_packet p = video[1].packet();
    EXPECT_EQ(MUXER_WriteVideo(muxer_, 0, &p), MUXER_ERR_MP4_NO_SPS);
    write_video(video, {40, 80, 120});
    // A second IDR with its own SPS and PPS: written, its parameter sets dropped.
    h264_packet again = video[0].packet();
    ASSERT_EQ(MUXER_WriteVideo(muxer_, 160, &again), 0);
    ASSERT_EQ(MUXER_Cleanup(muxer_), 0);
    const auto packets = fixtures::read_file(file).of(0);
    EXPECT_EQ(pts_of(packets), (std::vector<int64_t>{0, 3600, 7200, 10800}));
    EXPECT_TRUE(packets[3].key);
}

TEST_F(Mp4Writer, CleanupThenStartupWritesASecondCompleteFile) {
    auto video = fixtures::h264_stream(2);
    const auto first = start("first.mp4");
    write_video(video, {0, 40});
    ASSERT_EQ(MUXER_Cleanup(muxer_), 0);
    const auto second = start("second.mp4");
    write_video(video, {3000, 3040});
    ASSERT_EQ(MUXER_Cleanup(muxer_), 0);
    for (const auto& file : {first, second}) {
        EXPECT_EQ(pts_of(fixtures::read_file(file).of(0)), (std::vector<int64_t>{0, 3600})) << file;
        EXPECT_EQ(fixtures::ffmpeg_decode_errors(file), "") << file;
    }
}

TEST_F(Mp4Writer, DeletingAStartedMuxerFinishesTheFile) {
    auto video = fixtures::h264_stream(2);
    const auto file = start("deleted.mp4");
    write_video(video, {0, 40});
    ASSERT_EQ(MUXER_Delete(&muxer_), 0);
    EXPECT_EQ(fixtures::read_file(file).packets.size(), 2u);
    EXPECT_EQ(fixtures::ffmpeg_decode_errors(file), "");
}

// A disk that fills up is reported, not taken for success.
TEST_F(Mp4Writer, FailedWritesAreReported) {
    auto video = fixtures::h264_stream(2);
    const auto file = testenv::home() / "full.mp4";
    std::filesystem::create_symlink("/dev/full", file);
    ASSERT_EQ(MUXER_Startup(muxer_, u16(file).c_str(), &kVideo, nullptr), 0);
    h264_packet idr = video[0].packet(), p = video[1].packet();
    EXPECT_EQ(MUXER_WriteVideo(muxer_, 0, &idr), MUXER_ERR_FF_WRITE_HEADER);
    EXPECT_EQ(MUXER_WriteVideo(muxer_, 40, &p), MUXER_ERR_FF_WRITE_HEADER);  // no second try
    EXPECT_NE(MUXER_Cleanup(muxer_), 0);
    const auto lines = problems();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("avformat_write_header") != std::string::npos; }),
              1);
}

// What a recording cut short got written: the packets the writer took and
// what closing the file gave.
struct CutRecording {
    int video = 0;
    int audio = 0;
    int failure = 0;
    int cleanup = -1;
};

// Records in a child, video every 40 ms and AAC as it comes, until the writer
// refuses a packet. A file size limit makes writes past `limit` bytes fail
// with EFBIG, as a full disk would, without mounting anything.
CutRecording record_in_child(const std::filesystem::path& file, rlim_t limit, std::vector<fixtures::AccessUnit>& video,
                             fixtures::AudioStream& aac) {
    int channel[2];
    if (pipe(channel) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        signal(SIGXFSZ, SIG_IGN);
        const rlimit cap = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &cap);
        JUL_LOG log = JUL_Log_Create(testenv::log_path("cut.log").c_str(), 15, 0);
        muxer_handle muxer = MUXER_Create(MUXER_TYPE_MP4, log);
        const audio_format format = {MUXER_AUDIO_AAC, 1, 16, 48000};
        CutRecording cut;
        cut.failure = MUXER_Startup(muxer, u16(file).c_str(), &fixtures::kVideo, &format);
        size_t next_audio = 0;
        for (size_t i = 0; !cut.failure && i < video.size(); ++i) {
            h264_packet picture = video[i].packet();
            if ((cut.failure = MUXER_WriteVideo(muxer, int64_t(i) * 40, &picture)))
                break;
            ++cut.video;
            for (; !cut.failure && next_audio * 1024 < (i + 1) * 40 * 48 && next_audio < aac.frames.size(); ++next_audio) {
                auto packet = fixtures::audio_packet(aac, next_audio, 1);
                if (!(cut.failure = MUXER_WriteAudio(muxer, 0, &packet.aac)))
                    ++cut.audio;
            }
        }
        cut.cleanup = MUXER_Cleanup(muxer);
        MUXER_Delete(&muxer);
        JUL_Log_Delete(&log);
        const bool sent = write(channel[1], &cut, sizeof cut) == sizeof cut;
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    CutRecording cut;
    const bool received = read(channel[0], &cut, sizeof cut) == sizeof cut;
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return received && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? cut : CutRecording{};
}

// A disk that fills up mid-recording stops it with the write failure, and the
// part written still plays to its last sample: the index at the end had room
// kept for it.
TEST_F(Mp4Writer, AFullDiskLeavesThePartWrittenPlayable) {
    constexpr int kPictures = 600;
    auto video = fixtures::h264_stream(kPictures);
    auto aac = fixtures::aac_stream(kPictures * 2);
    const auto file = testenv::home() / "cut.mp4";
    const CutRecording cut = record_in_child(file, 320 * 1024, video, aac);

    EXPECT_EQ(cut.failure, MUXER_ERR_FF_WRITE_PACKET);
    EXPECT_EQ(cut.cleanup, 0);
    ASSERT_GT(cut.video, 0);
    ASSERT_LT(cut.video, kPictures);
    const auto read = fixtures::read_file(file);
    ASSERT_TRUE(read.opened);
    // Everything taken is in the file; the packet that found the disk full
    // may be too.
    EXPECT_GE(read.of(0).size(), size_t(cut.video));
    EXPECT_GE(read.of(1).size(), size_t(cut.audio));
    EXPECT_LE(read.of(0).size() + read.of(1).size(), size_t(cut.video + cut.audio + 1));
    EXPECT_EQ(fixtures::ffmpeg_decode_errors(file), "");
    const auto lines = fixtures::log_problems(testenv::home() / "cut.log");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("av_interleaved_write_frame"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("File too large"), std::string::npos) << lines[0];
}

// A recording that fails before its first picture, on a disk too full for
// its header or for the room its index needs, or that is stopped before a
// picture came, leaves no file: an MP4 without samples opens in no player.
TEST_F(Mp4Writer, ARecordingEndedBeforeItsFirstPictureLeavesNoFile) {
    auto video = fixtures::h264_stream(30);
    auto aac = fixtures::aac_stream(60);
    // Too little room left past the header (the size limit's own log may be
    // cut short too, so only the file is looked at).
    for (rlim_t limit : {rlim_t(4096), rlim_t(100 * 1024)}) {
        SCOPED_TRACE(limit);
        const auto file = testenv::home() / (std::to_string(limit) + ".mp4");
        const CutRecording cut = record_in_child(file, limit, video, aac);
        EXPECT_EQ(cut.failure, MUXER_ERR_FF_WRITE_PACKET);
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    // No room for the header.
    const auto full = testenv::home() / "full.mp4";
    std::filesystem::create_symlink("/dev/full", full);
    ASSERT_EQ(MUXER_Startup(muxer_, u16(full).c_str(), &kVideo, nullptr), 0);
    h264_packet idr = video[0].packet();
    EXPECT_EQ(MUXER_WriteVideo(muxer_, 0, &idr), MUXER_ERR_FF_WRITE_HEADER);
    EXPECT_NE(MUXER_Cleanup(muxer_), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(full)));
    // Stopped before a picture came.
    const auto stopped = start("stopped.mp4");
    EXPECT_EQ(MUXER_Cleanup(muxer_), 0);
    EXPECT_FALSE(std::filesystem::exists(stopped));

    const std::string removed = "CFFmpeg::deinitialize::unlink(): no picture was written, the file is removed";
    const auto lines = problems();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(removed) != std::string::npos; }),
              2);
}

// A clean stop gives a plain MP4: one mdat holding every fragment and one
// index after it, which players read at once; the space kept for the index
// and not used is given back.
TEST_F(Mp4Writer, ClosingGivesOneIndexAfterTheMediaAndTheSpaceBack) {
    constexpr int kPictures = 130;
    auto video = fixtures::h264_stream(kPictures);
    auto aac = fixtures::aac_stream(kPictures * 2);
    const audio_format format = {MUXER_AUDIO_AAC, 1, 16, 48000};
    const auto file = start("closed.mp4", &format);
    size_t next_audio = 0;
    for (int i = 0; i < kPictures; ++i) {
        ASSERT_EQ(write(video[size_t(i)], 1000 + i * 40), 0);
        for (; next_audio * 1024 < size_t(i + 1) * 40 * 48; ++next_audio)
            ASSERT_EQ(write(aac, next_audio, 1), 0);
    }
    ASSERT_EQ(MUXER_Cleanup(muxer_), 0);

    std::vector<std::string> boxes;
    for (const auto& box : media_test::mp4_top_level_boxes(file))
        boxes.push_back(box.type);
    EXPECT_EQ(boxes, (std::vector<std::string>{"ftyp", "mdat", "moov"}));
    const auto read = fixtures::read_file(file);
    const auto pictures = read.of(0);
    ASSERT_EQ(pictures.size(), size_t(kPictures));
    for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(pictures[i].pts, int64_t(i) * 3600) << i;
        EXPECT_EQ(pictures[i].duration, 3600) << i;
        EXPECT_EQ(pictures[i].key, i == 0) << i;
        const auto slice = fixtures::nal_of_type(video[i].bytes, i == 0 ? 5 : 1);
        EXPECT_EQ(pictures[i].size, int(slice.size()) + 4) << i;
    }
    const auto sound = read.of(1);
    ASSERT_EQ(sound.size(), next_audio);
    for (size_t i = 0; i < sound.size(); ++i) {
        EXPECT_EQ(sound[i].pts, int64_t(i) * 1024) << i;
        EXPECT_EQ(sound[i].size, int(aac.frames[i].size())) << i;
    }
    EXPECT_EQ(fixtures::ffmpeg_decode_errors(file), "");
    EXPECT_LE(fixtures::allocated_bytes(file), fixtures::whole_blocks(file));
    EXPECT_EQ(problems(), std::vector<std::string>{});
}

// The video and audio encoders call from their own threads at once; the
// writer serialises them itself and loses nothing.
TEST_F(Mp4Writer, VideoAndAudioThreadsWriteTogether) {
    constexpr int kPictures = 50, kAudioPackets = 60;
    auto video = fixtures::h264_stream(kPictures);
    auto aac = fixtures::aac_stream(kAudioPackets);
    const audio_format format = {MUXER_AUDIO_AAC, 1, 16, 48000};
    const auto file = start("threads.mp4", &format);
    std::thread video_thread([&] {
        for (int i = 0; i < kPictures; ++i) {
            h264_packet packet = video[i].packet();
            EXPECT_EQ(MUXER_WriteVideo(muxer_, i * 40, &packet), 0);
        }
    });
    std::thread audio_thread([&] {
        for (int i = 0; i < kAudioPackets; ++i) {
            auto packet = fixtures::audio_packet(aac, size_t(i), 1);
            EXPECT_EQ(MUXER_WriteAudio(muxer_, 0, &packet.aac), 0);
        }
    });
    video_thread.join();
    audio_thread.join();
    ASSERT_EQ(MUXER_Cleanup(muxer_), 0);
    const auto read = fixtures::read_file(file);
    EXPECT_EQ(read.of(0).size(), size_t(kPictures));
    EXPECT_EQ(read.of(1).size(), size_t(kAudioPackets));
    EXPECT_EQ(fixtures::ffmpeg_decode_errors(file), "");
    EXPECT_EQ(problems(), std::vector<std::string>{});
}

}  // namespace
