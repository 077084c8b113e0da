/*
 * GoogleTest cases that call the MUXER_ functions through their public interface and compare
 * return codes, the handle variable, log text and, in one case, the packets read back from a
 * written file. A muxer goes through create, startup, writes, cleanup and delete, and the tests
 * step out of that order on purpose to pin down which error wins. The fixture gives each test its
 * own log, which is passed to every muxer created. Log text can be compared literally because
 * pointer values, which change from run to run, are masked first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <cctype>

#include "braidel.h"
#include "tests/braidel/media_fixtures.h"
#include "tests/support/test_env.h"

namespace {

using fixtures::u16;

// "0x" and 16 hexadecimal digits become "P".
std::string without_pointers(std::string line) {
    // The search resumes one character further on, which is right after an inserted "P" or inside
    // a number that was kept. "<0x00007f12a4c0d010>" becomes "<P>", while "0x1F" stays as it is.
    for (size_t at = line.find("0x"); at != std::string::npos; at = line.find("0x", at + 1)) {
        size_t digits = 0;
        while (at + 2 + digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[at + 2 + digits])))
            ++digits;
        // Exactly 16 digits are required, so shorter or longer hexadecimal values stay visible to
        // the comparison. The 18 characters replaced are the prefix and the digits.
        if (digits == 16)
            line.replace(at, 18, "P");
    }
    return line;
}

// Field order is codec, width, height, frame rate. In the audio formats below it is codec,
// channels, bits, sample rate.
constexpr video_format kVideo = {MUXER_VIDEO_H264, 64, 48, 25};
constexpr audio_format kAac = {MUXER_AUDIO_AAC, 1, 16, 48000};
constexpr audio_format kMp3 = {MUXER_AUDIO_MP3, 1, 16, 44100};

class MuxerExports : public testing::Test {
protected:
    void SetUp() override { log_ = JUL_Log_Create(testenv::log_path("mux.log").c_str(), 15, 0); }
    // After a test that called lines() this is the second delete of the same variable, so the call
    // must accept what the first one left in it.
    void TearDown() override { JUL_Log_Delete(&log_); }
    std::filesystem::path path(const char* name) { return testenv::home() / name; }
    // The log's lines with each object pointer replaced by "P".
    std::vector<std::string> lines() {
        // The log is deleted before its file is read, so lines() has to be the last use of log_ in
        // a test, after any muxer that holds it is gone.
        JUL_Log_Delete(&log_);
        std::vector<std::string> out;
        for (auto& line : testenv::log_lines_with_level(testenv::home() / "mux.log"))
            out.push_back(without_pointers(line));
        return out;
    }
    JUL_LOG log_ = nullptr;
};

TEST_F(MuxerExports, CreateRefusesAnUnknownContainer) {
    EXPECT_EQ(MUXER_Create(3, log_), nullptr);
    EXPECT_EQ(MUXER_Create(-1, log_), nullptr);
    // Both refusals log the same text, so the type value can't be told from the line.
    EXPECT_EQ(lines(), (std::vector<std::string>{"E MUX_Create::new(): out of memory",
                                                 "E MUX_Create::new(): out of memory"}));
}

TEST_F(MuxerExports, StartupChecksInOrder) {
    // Formats are held by value; the two flags decide whether Startup gets their address or null.
    struct Case {
        int type;
        const char* name;
        video_format video;
        bool with_video;
        audio_format audio;
        bool with_audio;
        int expected;
    };
    // Where a row has two faults, the expected code shows which check runs first. Codec 3 is
    // unknown everywhere, whereas a known codec that the container can't hold gives the
    // UNSUPPORTED code: MP3 in MP4, AAC in AVI. Only the last extension counts, so "a.mp4.tmp"
    // fails, and its case is ignored, so "upper.MP4" passes.
    const Case cases[] = {
        {MUXER_TYPE_MP4, "a.mp4", kVideo, false, kAac, true, MUXER_ERR_NO_VIDEO_FORMAT},
        {MUXER_TYPE_MP4, "a.mp4", {2, 64, 48, 25}, true, kAac, true, MUXER_ERR_VIDEO_CODEC},
        {MUXER_TYPE_MP4, "a.mp4", {1, 0, 48, 0}, true, kAac, true, MUXER_ERR_VIDEO_SIZE},  // size before rate
        {MUXER_TYPE_MP4, "a.mp4", {1, 64, -1, 25}, true, kAac, true, MUXER_ERR_VIDEO_SIZE},
        {MUXER_TYPE_MP4, "a.mp4", {1, 64, 48, 0}, true, kAac, true, MUXER_ERR_FPS},
        {MUXER_TYPE_MP4, "a.mp4", kVideo, true, {3, 1, 16, 48000}, true, MUXER_ERR_AUDIO_CODEC},
        {MUXER_TYPE_MP4, "a.mp4", kVideo, true, {1, 0, 0, 48000}, true, MUXER_ERR_BITS},  // bits before channels
        {MUXER_TYPE_MP4, "a.mp4", kVideo, true, {1, 0, 16, 48000}, true, MUXER_ERR_CHANNELS},
        {MUXER_TYPE_MP4, "a.mp4", kVideo, true, {1, 1, 16, 0}, true, MUXER_ERR_SAMPLERATE},
        {MUXER_TYPE_MP4, "a.mp4", kVideo, true, {1, 1, 16, -8000}, true, MUXER_ERR_SAMPLERATE},
        {MUXER_TYPE_MP4, "a.mp4", kVideo, true, kMp3, true, MUXER_ERR_AUDIO_CODEC_UNSUPPORTED},
        {MUXER_TYPE_AVI, "a.avi", kVideo, true, kAac, true, MUXER_ERR_AUDIO_CODEC_UNSUPPORTED},
        {MUXER_TYPE_MP4, "a.mp4.tmp", kVideo, true, kAac, true, MUXER_ERR_EXTENSION},
        {MUXER_TYPE_MP4, "noextension", kVideo, true, kAac, true, MUXER_ERR_EXTENSION},
        {MUXER_TYPE_FLV, "a.mp4", kVideo, true, kAac, false, MUXER_ERR_EXTENSION},
        {MUXER_TYPE_MP4, "upper.MP4", kVideo, true, kAac, true, MUXER_OK},
        {MUXER_TYPE_FLV, "aac.flv", kVideo, true, kAac, true, MUXER_OK},
        {MUXER_TYPE_FLV, "mp3.FLV", kVideo, true, kMp3, true, MUXER_OK},
        {MUXER_TYPE_AVI, "mp3.avi", kVideo, true, kMp3, true, MUXER_OK},
        {MUXER_TYPE_AVI, "silent.avi", kVideo, true, kMp3, false, MUXER_OK},
    };
    for (const Case& c : cases) {
        muxer_handle muxer = MUXER_Create(c.type, log_);
        ASSERT_NE(muxer, nullptr);
        const std::u16string file = u16(path(c.name));
        EXPECT_EQ(MUXER_Startup(muxer, file.c_str(), c.with_video ? &c.video : nullptr, c.with_audio ? &c.audio : nullptr),
                  c.expected)
            << c.name << " type " << c.type;
        // Cleanup has to return 0 after a refused Startup as well as after a successful one.
        EXPECT_EQ(MUXER_Cleanup(muxer), 0);
        EXPECT_EQ(MUXER_Delete(&muxer), 0);
        EXPECT_EQ(muxer, nullptr);
    }
    // One muxer serves all three calls: a failed Startup must leave it unstarted, or the next call
    // would return MUXER_ERR_ALREADY_STARTED instead of its own error.
    muxer_handle muxer = MUXER_Create(MUXER_TYPE_MP4, log_);
    EXPECT_EQ(MUXER_Startup(muxer, nullptr, &kVideo, nullptr), MUXER_ERR_NULL_POINTER);
    // 0xD800 is the first half of a surrogate pair, but '.' follows instead of a second half, so
    // the name is not valid UTF-16. The array needs its own terminating 0.
    const char16_t lone_surrogate[] = {u'x', 0xD800, u'.', u'm', u'p', u'4', 0};
    EXPECT_EQ(MUXER_Startup(muxer, lone_surrogate, &kVideo, nullptr), MUXER_ERR_FILE_NAME);
    // The name and formats pass every check here, so the error comes from creating the file.
    EXPECT_EQ(MUXER_Startup(muxer, u"/nonexistent-dir/x.mp4", &kVideo, nullptr), MUXER_ERR_MP4_CREATE);
    MUXER_Delete(&muxer);
}

TEST_F(MuxerExports, InvalidHandlesAreRefusedWithoutBeingRead) {
    int not_a_muxer[16] = {};
    muxer_handle deleted = MUXER_Create(MUXER_TYPE_FLV, log_);
    // Deleting through a copy keeps the old address in the first variable. No muxer is created
    // afterwards in this test, as a new one could be given the same address and make it valid
    // again.
    muxer_handle copy = deleted;
    ASSERT_EQ(MUXER_Delete(&copy), 0);
    h264_packet packet{1, 1, reinterpret_cast<uint8_t*>(not_a_muxer)};
    // The casts give the list elements one common type, which a braced list in a range-for needs.
    for (muxer_handle handle : {static_cast<muxer_handle>(nullptr), static_cast<muxer_handle>(not_a_muxer), deleted}) {
        EXPECT_EQ(MUXER_Startup(handle, u"x.mp4", &kVideo, nullptr), MUXER_ERR_INVALID_HANDLE);
        EXPECT_EQ(MUXER_Cleanup(handle), MUXER_ERR_INVALID_HANDLE);
        EXPECT_EQ(MUXER_WriteVideo(handle, 0, &packet), MUXER_ERR_INVALID_HANDLE);
        EXPECT_EQ(MUXER_WriteAudio(handle, 0, &packet), MUXER_ERR_INVALID_HANDLE);
        muxer_handle variable = handle;
        EXPECT_EQ(MUXER_Delete(&variable), MUXER_ERR_INVALID_HANDLE);
        // A refused delete leaves the caller's variable alone; only a successful one sets it to
        // null.
        EXPECT_EQ(variable, handle);
    }
    EXPECT_EQ(MUXER_Delete(nullptr), MUXER_ERR_INVALID_HANDLE);
}

TEST_F(MuxerExports, WritesAreCheckedBeforeTheyReachTheFile) {
    auto video = fixtures::h264_stream(2);
    muxer_handle muxer = MUXER_Create(MUXER_TYPE_MP4, log_);
    h264_packet idr = video[0].packet();
    EXPECT_EQ(MUXER_WriteVideo(muxer, 0, &idr), MUXER_ERR_NOT_STARTED);
    const std::u16string file = u16(path("checks.mp4"));
    ASSERT_EQ(MUXER_Startup(muxer, file.c_str(), &kVideo, nullptr), 0);
    EXPECT_EQ(MUXER_Startup(muxer, file.c_str(), &kVideo, nullptr), MUXER_ERR_ALREADY_STARTED);

    h264_packet p = video[1].packet();
    EXPECT_EQ(MUXER_WriteVideo(muxer, 0, &p), MUXER_ERR_MP4_NO_SPS);  // a P picture before any SPS
    EXPECT_EQ(MUXER_WriteVideo(muxer, 0, nullptr), MUXER_ERR_NULL_POINTER);
    // Size 0 with valid data gives the empty error, and the next packet, with a size but no data,
    // gives the null one.
    h264_packet empty{1, 0, idr.data};
    EXPECT_EQ(MUXER_WriteVideo(muxer, 0, &empty), MUXER_ERR_EMPTY_PACKET);
    h264_packet no_data{1, 10, nullptr};
    EXPECT_EQ(MUXER_WriteVideo(muxer, 0, &no_data), MUXER_ERR_NULL_POINTER);
    uint8_t garbage[] = {1, 2, 3, 4, 5, 6};
    h264_packet no_start_code{1, sizeof garbage, garbage};
    EXPECT_EQ(MUXER_WriteVideo(muxer, 0, &no_start_code), MUXER_ERR_NO_START_CODE);
    // After the four-byte start code, 0x67 & 0x1F = 7 marks an SPS. Only two bytes follow it, too
    // few to reach the level byte, so no track can be made from it.
    uint8_t short_sps[] = {0, 0, 0, 1, 0x67, 0x42, 0};
    h264_packet short_sps_packet{1, sizeof short_sps, short_sps};
    EXPECT_EQ(MUXER_WriteVideo(muxer, 0, &short_sps_packet), MUXER_ERR_MP4_VIDEO_TRACK);

    auto aac = fixtures::aac_stream(1);
    auto audio = fixtures::audio_packet(aac, 0, 1);
    EXPECT_EQ(MUXER_WriteAudio(muxer, 0, &audio.aac), MUXER_ERR_NO_AUDIO);
    // The packet pointer is checked before the missing audio track, so null gives a different code
    // from the valid packet above.
    EXPECT_EQ(MUXER_WriteAudio(muxer, 0, nullptr), MUXER_ERR_NULL_POINTER);

    // Succeeds after all the refusals, which shows that none of them stops the muxer or spoils its
    // video track.
    EXPECT_EQ(MUXER_WriteVideo(muxer, 0, &idr), 0);
    EXPECT_EQ(MUXER_Cleanup(muxer), 0);
    EXPECT_EQ(MUXER_WriteVideo(muxer, 40, &p), MUXER_ERR_NOT_STARTED);
    MUXER_Delete(&muxer);
    // Only the IDR packet was accepted, so exactly one packet may be in the file.
    EXPECT_EQ(fixtures::read_file(path("checks.mp4")).packets.size(), 1u);
}

// Checked under AddressSanitizer: the packet is exactly as large as its kind.
TEST_F(MuxerExports, AudioToAMuxerWithoutAudioReadsNoFurtherThanAnMp3Packet) {
    for (int type : {MUXER_TYPE_AVI, MUXER_TYPE_FLV}) {
        muxer_handle muxer = MUXER_Create(type, log_);
        // A heap object of exactly this size lets the sanitizer catch a read past its end. No
        // audio is filled in, so both expected codes must come from the muxer's state, ahead of
        // any check of the contents.
        const auto mp3 = std::make_unique<mp3_packet>();
        EXPECT_EQ(MUXER_WriteAudio(muxer, 0, mp3.get()), MUXER_ERR_NOT_STARTED) << type;
        const std::u16string file = u16(path(type == MUXER_TYPE_AVI ? "silent.avi" : "silent.flv"));
        ASSERT_EQ(MUXER_Startup(muxer, file.c_str(), &kVideo, nullptr), 0) << type;
        EXPECT_EQ(MUXER_WriteAudio(muxer, 0, mp3.get()), MUXER_ERR_NO_AUDIO) << type;
        MUXER_Delete(&muxer);
    }
}

TEST_F(MuxerExports, AudioFramesAreChecked) {
    muxer_handle muxer = MUXER_Create(MUXER_TYPE_FLV, log_);
    const std::u16string file = u16(path("frames.flv"));
    ASSERT_EQ(MUXER_Startup(muxer, file.c_str(), &kVideo, &kAac), 0);
    uint8_t byte = 0;
    // One valid frame, one of size 0 and one without data; the packet's count and start pointer
    // select which of them are seen.
    audio_frame frames[] = {{1, &byte}, {0, &byte}, {4, nullptr}};
    aac_packet packet{1024, 0, nullptr, 0, frames};
    EXPECT_EQ(MUXER_WriteAudio(muxer, 0, &packet), MUXER_ERR_EMPTY_PACKET);
    packet.count = 1;
    packet.frames = nullptr;
    EXPECT_EQ(MUXER_WriteAudio(muxer, 0, &packet), MUXER_ERR_NULL_POINTER);
    packet.frames = frames;
    // Frame 0 is valid and frame 1 is empty, so the error proves that the check goes past the
    // first frame.
    packet.count = 2;
    EXPECT_EQ(MUXER_WriteAudio(muxer, 0, &packet), MUXER_ERR_EMPTY_PACKET);
    packet.frames = frames + 2;
    packet.count = 1;
    EXPECT_EQ(MUXER_WriteAudio(muxer, 0, &packet), MUXER_ERR_NULL_POINTER);
    MUXER_Delete(&muxer);
}

TEST_F(MuxerExports, LogsEachOperation) {
    muxer_handle muxer = MUXER_Create(MUXER_TYPE_MP4, log_);
    const std::string name = path("log.mp4").string();
    const std::u16string file = u16(name);
    ASSERT_EQ(MUXER_Startup(muxer, file.c_str(), &kVideo, &kAac), 0);
    // The refused call must leave the first startup in force, which the later "bInitialize: true"
    // confirms. Its null audio format is logged as a bare pointer and so appears as "P".
    EXPECT_EQ(MUXER_Startup(muxer, file.c_str(), &kVideo, nullptr), MUXER_ERR_ALREADY_STARTED);
    uint8_t byte = 0;
    audio_frame frame{1, &byte};
    aac_packet aac{1024, 0, nullptr, 1, &frame};
    MUXER_Cleanup(muxer);
    EXPECT_EQ(MUXER_WriteAudio(muxer, 7, &aac), MUXER_ERR_NOT_STARTED);
    // The muxer is already cleaned up, yet deleting it runs deinitialize once more, giving the
    // last two expected lines with "bInitialize: false".
    MUXER_Delete(&muxer);
    const std::vector<std::string> all = lines();
    std::vector<std::string> mine;  // the writer's own lines, not CFFmpeg's
    for (auto& line : all)
        if (line.find("CMP4::") != std::string::npos)
            mine.push_back(line);
    EXPECT_EQ(mine, (std::vector<std::string>{
                        "T <P> CMP4::initialize() Start, FileName: " + name +
                            ", video_format: {H264, 64, 48, 25}, audio_format: {AAC, 1, 16, 48000}",
                        "T <P> CMP4::initialize() End, return: 0",
                        "T <P> CMP4::initialize() Start, FileName: " + name +
                            ", video_format: {H264, 64, 48, 25}, audio_format: P",
                        "T <P> CMP4::initialize() End, return: 6",
                        "T <P> CMP4::deinitialize() Start, bInitialize: true",
                        "T <P> CMP4::deinitialize() End, return: 0",
                        "T <P> CMP4::writeaudio() Start, msec: 7, aac_packet: {1024, 0, P, 1, P}",
                        "T <P> CMP4::writeaudio() End, return: 5",
                        "T <P> CMP4::deinitialize() Start, bInitialize: false",
                        "T <P> CMP4::deinitialize() End, return: 0",
                    }));
}

}  // namespace
