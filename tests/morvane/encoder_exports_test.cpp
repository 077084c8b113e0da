// The video encoder exports: handle and argument checks in order and the busy
// flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "common/busy_flag.h"
#include "morvane.h"
#include "tests/morvane/codec_fixtures.h"

namespace {

using codec_test::EncodeRecorder;

// Checks how the video encoder's exports refuse bad calls, and that a refusal leaves the encoder
// usable. The fixture keeps one encoder handle and start() reuses it, so a test can send several
// failing Startups and then a good one to the same object. Where encoding matters, the shared
// frame published by Startup is posted and the recorder waits for the packet. The last test stands
// apart from the fixture: it starts a decoder, a video encoder and two audio encoders on one log
// and looks for the line in which each names itself.
class EncoderExports : public testing::Test {
protected:
    // Deletes without Cleanup, even when the test left the encoder started, and expects that to
    // succeed.
    void TearDown() override {
        if (encoder_) {
            EXPECT_EQ(ENC_Video_Delete(&encoder_), CODEC_OK);
        }
    }
    // Creates the encoder only the first time. Later calls reach the same handle, which the checks
    // for repeated and failed Startups rely on.
    int start(int width, int height, int fps = 30, int mode = 1, int value = 3500) {
        if (!encoder_)
            encoder_ = ENC_Video_Create(VIDEO_CODEC_TYPE_SOFTWARE, log_.handle());
        return ENC_Video_Startup(encoder_, width, height, fps, mode, value, &EncodeRecorder::callback, &recorder_,
                                 &shared_);
    }

    codec_test::TestLog log_;
    EncodeRecorder recorder_;
    encoder_handle encoder_ = nullptr;
    d3d9_shared_surface* shared_ = nullptr;
};

TEST_F(EncoderExports, ChecksHandleThenArgumentsInOrder) {
    auto junk = std::make_unique<unsigned char[]>(64);
    void* handles[] = {nullptr, junk.get()};
    for (void* handle : handles) {
        EXPECT_EQ(ENC_Video_GetEncodec(handle), -1);
        EXPECT_EQ(ENC_Video_Startup(handle, 64, 48, 30, 1, 3500, nullptr, nullptr, nullptr), CODEC_ERR_INVALID_HANDLE);
        // The frame is null too, but the handle is judged first.
        EXPECT_EQ(ENC_Video_Encode(handle, 0, nullptr, 0), CODEC_ERR_INVALID_HANDLE);
        EXPECT_EQ(ENC_Video_FillFrame(handle, 0, 0, 0, 0, nullptr, nullptr), CODEC_ERR_INVALID_HANDLE);
        EXPECT_EQ(ENC_Video_Cleanup(handle), CODEC_ERR_INVALID_HANDLE);
    }
    EXPECT_EQ(ENC_Video_Delete(nullptr), CODEC_ERR_INVALID_HANDLE);
    EXPECT_EQ(ENC_Video_Create(VIDEO_CODEC_TYPE_NONE, log_.handle()), nullptr);

    encoder_ = ENC_Video_Create(VIDEO_CODEC_TYPE_SOFTWARE, log_.handle());
    ASSERT_NE(encoder_, nullptr);
    EXPECT_EQ(ENC_Video_Encode(encoder_, 0, nullptr, 0), CODEC_ERR_NOT_STARTED);
    EXPECT_EQ(ENC_Video_FillFrame(encoder_, 0, 0, 0, 0, nullptr, nullptr), CODEC_ERR_NOT_STARTED);
    // Width and frame rate are both 0 and the size is reported; the next line corrects the size,
    // which brings out the frame rate.
    EXPECT_EQ(start(0, 48, 0), CODEC_ERR_INVALID_SIZE);
    EXPECT_EQ(start(64, 48, 0), CODEC_ERR_INVALID_FPS);
    EXPECT_EQ(ENC_Video_GetEncodec(encoder_), -1);
    // 30000 * 30000 * 3 is 2,700,000,000 bytes, more than the 2,147,483,647 a signed 32-bit number
    // holds.
    EXPECT_EQ(start(30000, 30000), CODEC_ERR_OUT_OF_MEMORY);  // beyond the frame record's 32-bit size
    EXPECT_EQ(ENC_Video_Cleanup(encoder_), CODEC_OK);

    // The handle that refused three Startups now starts, so the failures left nothing behind that
    // blocks it.
    ASSERT_EQ(start(64, 48), CODEC_OK);
    EXPECT_EQ(ENC_Video_GetEncodec(encoder_), VIDEO_CODEC_TYPE_SOFTWARE);
    EXPECT_EQ(start(64, 48), CODEC_ERR_ALREADY_STARTED);
    EXPECT_EQ(ENC_Video_Encode(encoder_, 0, nullptr, 0), CODEC_ERR_NULL_POINTER);
    const uint8_t byte = 0;
    // Height 0, format 9 and null data together report the size, then the format; with format 2
    // only the null pointer is left.
    EXPECT_EQ(ENC_Video_FillFrame(encoder_, 64, 0, 192, 9, nullptr, nullptr), CODEC_ERR_INVALID_SIZE);
    EXPECT_EQ(ENC_Video_FillFrame(encoder_, 64, 48, 192, 9, nullptr, nullptr), CODEC_ERR_FILL_FORMAT);
    EXPECT_EQ(ENC_Video_FillFrame(encoder_, 64, 48, 192, 2, nullptr, nullptr), CODEC_ERR_NULL_POINTER);
    // Only one byte lies behind the pointer, so the refusal has to come before any pixel is read.
    // The stride, 65 * 3 = 195, fits the width and cannot be the reason.
    EXPECT_EQ(ENC_Video_FillFrame(encoder_, 65, 48, 195, 2, &byte, nullptr), CODEC_ERR_INVALID_SIZE);  // not the started size
    EXPECT_EQ(ENC_Video_Cleanup(encoder_), CODEC_OK);
    EXPECT_EQ(ENC_Video_GetEncodec(encoder_), -1);
}

TEST_F(EncoderExports, EncodeWhileTheFrameFlagIsHeldGives23AndLeavesThePostFlagFree) {
    ASSERT_EQ(start(64, 48), CODEC_OK);
    video_frame* frame = shared_->frame;
    // The test takes the flag itself, so the encoder finds the frame in use without any race
    // between threads.
    ASSERT_TRUE(try_acquire_busy_flag(frame->frame_flag));  // as the renderer's blend does
    EXPECT_EQ(ENC_Video_Encode(encoder_, 1000, frame, 0), CODEC_ERR_FRAME_BUSY);
    release_busy_flag(frame->frame_flag);
    // Called once, without a retry: had the refused call kept the post flag, this would answer
    // busy.
    EXPECT_EQ(ENC_Video_Encode(encoder_, 1000, frame, 0), CODEC_OK);
    EXPECT_TRUE(recorder_.wait_for(1));
    EXPECT_EQ(ENC_Video_Cleanup(encoder_), CODEC_OK);
}

TEST_F(EncoderExports, FrameThatDoesNotMatchTheStartedEncoderIsRefused) {
    ASSERT_EQ(start(64, 48), CODEC_OK);
    // A shallow copy: its pixel and flag pointers are still those of the shared frame. A case that
    // left the frame flag taken would therefore make the next one answer busy.
    video_frame own = *shared_->frame;
    struct Case {
        const char* what;
        void (*spoil)(video_frame*);
        int expected;
    };
    // The frame has 64 * 3 = 192 bytes per row. One byte less is too short for BGR24, and BGRA
    // would need 64 * 4 = 256.
    const Case cases[] = {
        {"wider", [](video_frame* f) { f->width = 128; }, CODEC_ERR_INVALID_SIZE},
        {"taller", [](video_frame* f) { f->height = 96; }, CODEC_ERR_INVALID_SIZE},
        {"short rows", [](video_frame* f) { f->stride = 64 * 3 - 1; }, CODEC_ERR_INVALID_SIZE},
        {"BGRA in BGR24 rows", [](video_frame* f) { f->pixel_format = FRAME_PIXEL_BGRA; }, CODEC_ERR_INVALID_SIZE},
        {"unknown format", [](video_frame* f) { f->pixel_format = 9; }, CODEC_ERR_INVALID_SIZE},
        {"no pixels", [](video_frame* f) { f->data = nullptr; }, CODEC_ERR_NULL_POINTER},
    };
    for (const Case& c : cases) {
        // Starts from an unspoiled copy, so exactly one field is wrong in each case.
        video_frame frame = own;
        c.spoil(&frame);
        EXPECT_EQ(ENC_Video_Encode(encoder_, 0, &frame, 0), c.expected) << c.what;
    }
    EXPECT_EQ(ENC_Video_Encode(encoder_, 0, shared_->frame, 0), CODEC_OK);  // flags were released each time
    EXPECT_TRUE(recorder_.wait_for(1));
}

}  // namespace

namespace {

// "<0x%p>" as Harnet prints it: upper-case hexadecimal, zero-padded.
std::string owner_text(const void* handle) {
    // Sixteen digits padded with zeros: handle 0x7f12ab becomes 0x00000000007F12AB. With the
    // brackets, the prefix and the terminator that takes 21 of the 32 bytes.
    char text[32];
    std::snprintf(text, sizeof text, "<0x%016llX>", (unsigned long long)(uintptr_t)handle);
    return text;
}

TEST(CodecBanners, EachStartedCodecIntroducesItselfWithItsHandle) {
    // Declared first, so the log is still open while the codecs that write to it are deleted at
    // the end.
    codec_test::TestLog log;
    decoder_handle decoder = DEC_Video_Create(VIDEO_CODEC_TYPE_SOFTWARE, log.handle());
    encoder_handle encoder = ENC_Video_Create(VIDEO_CODEC_TYPE_SOFTWARE, log.handle());
    audio_encoder_handle aac = ENC_Audio_Create(AUDIO_CODEC_AAC, log.handle());
    audio_encoder_handle mp3 = ENC_Audio_Create(AUDIO_CODEC_MP3, log.handle());
    ASSERT_EQ(DEC_Video_Startup(decoder, 16, 16, 16, 16, nullptr, nullptr, nullptr), CODEC_OK);
    ASSERT_EQ(ENC_Video_Startup(encoder, 16, 16, 30, 1, 500, nullptr, nullptr, nullptr), CODEC_OK);
    ASSERT_EQ(ENC_Audio_Startup(aac, 2, 16, 48000, nullptr, nullptr), CODEC_OK);
    ASSERT_EQ(ENC_Audio_Startup(mp3, 2, 16, 48000, nullptr, nullptr), CODEC_OK);
    // Pairs each text with its own handle, so a banner printed under another codec's handle does
    // not count.
    const std::pair<const void*, std::string> banners[] = {
        {decoder, " Software Decoder: "},
        {encoder, " Software Encoder: "},
        {aac, " FAAC Encoder: an Advanced Audio Coder (MPEG2-AAC, MPEG4-AAC), Version: "},
        {mp3, " LAME Encoder: a high quality MPEG Audio Layer III (MP3) encoder, Version: "},
    };
    const auto lines = log.lines_with_level();
    for (const auto& [handle, text] : banners) {
        const std::string expected = "I " + owner_text(handle) + text;
        // Compares the start of the line only. The version that follows may change with the
        // library without breaking the test.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.rfind(expected, 0) == 0; }))
            << expected;
    }
    DEC_Video_Delete(&decoder);
    ENC_Video_Delete(&encoder);
    ENC_Audio_Delete(&aac);
    ENC_Audio_Delete(&mp3);
}

}  // namespace
