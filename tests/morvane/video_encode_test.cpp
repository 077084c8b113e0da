// H.264 through the encoder handle: packets, their times and types, x264's
// settings as its SEI reports them, and streams FFmpeg decodes cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "morvane.h"
#include "tests/morvane/av_decode.h"
#include "tests/morvane/codec_fixtures.h"

namespace {

using codec_test::EncodeRecorder;

// Finds text in the raw packet. x264 writes its settings as plain ASCII in the SEI that travels
// with the first picture, so no NAL parsing is needed to read them.
bool contains(const std::vector<uint8_t>& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// Matches a four-byte Annex B start code and the header byte of an SPS: 0x67 & 0x1f = 7, the SPS
// type. The size test is strict, so a packet that ends right after these five bytes does not
// count.
bool starts_with_sps(const std::vector<uint8_t>& bytes) {
    const std::vector<uint8_t> sps = {0, 0, 0, 1, 0x67};
    return bytes.size() > sps.size() && std::equal(sps.begin(), sps.end(), bytes.begin());
}

// Keeps one encoder handle and one recorder for the whole test. The pictures are sized by the
// width and height of the last start(), so start() comes before encode(). Callbacks pile up in the
// recorder across restarts.
class VideoEncode : public testing::Test {
protected:
    // Runs after a failed ASSERT too, so a test that stops early still gives its encoder back. The
    // handle is null if start() was never reached.
    void TearDown() override {
        if (encoder_)
            ENC_Video_Delete(&encoder_);
    }
    // Creates the handle at the first call and uses it again later, so after a Cleanup the same
    // handle is started anew. The result is returned unchecked because some tests expect a
    // failure.
    int start(int width, int height, int mode = 1, int value = 3500) {
        width_ = width;
        height_ = height;
        if (!encoder_)
            encoder_ = ENC_Video_Create(VIDEO_CODEC_TYPE_SOFTWARE, log_.handle());
        return ENC_Video_Startup(encoder_, width, height, 30, mode, value, &EncodeRecorder::callback, &recorder_,
                                 &shared_);
    }
    // Fills the encoder's frame with one colour and posts it.
    void encode(int64_t msec, uint8_t b, uint8_t g, uint8_t r, unsigned char force_key = 0) {
        // Rows without padding, as encode_picture() passes a step of width x 3: 64 x 48 takes 9216
        // bytes.
        std::vector<uint8_t> bgr(size_t(width_) * height_ * 3);
        for (size_t i = 0; i < bgr.size(); i += 3) {
            bgr[i] = b;
            bgr[i + 1] = g;
            bgr[i + 2] = r;
        }
        encode_picture(msec, bgr, FRAME_PIXEL_BGR24, force_key);
    }
    // The same with a picture of rows width x 3 bytes in `format`.
    void encode_picture(int64_t msec, const std::vector<uint8_t>& pixels, int format, unsigned char force_key = 0) {
        video_frame* frame = nullptr;
        // An ASSERT in a helper leaves the helper, not the test. The fill comes first because it
        // sets `frame`, which the second call posts.
        ASSERT_EQ(codec_test::post_when_free([&] {
                      return ENC_Video_FillFrame(encoder_, width_, height_, width_ * 3, format, pixels.data(), &frame);
                  }),
                  CODEC_OK);
        ASSERT_EQ(codec_test::post_when_free([&] { return ENC_Video_Encode(encoder_, msec, frame, force_key); }),
                  CODEC_OK);
    }
    // The callbacks with a packet, from the `first` call on. A post may be
    // answered by none (CODEC_ERR_X264_ENCODE, while x264 holds its picture),
    // one or several.
    std::vector<EncodeRecorder::Call> packets(size_t first = 0) {
        std::vector<EncodeRecorder::Call> packets;
        const auto calls = recorder_.calls();
        // `first` counts callbacks, those without a packet included. Take it from
        // recorder_.calls().size(), not from the size of an earlier packets() result.
        for (size_t i = first; i < calls.size(); ++i) {
            const auto& call = calls[i];
            EXPECT_EQ(call.kind, CODEC_PACKET_VIDEO);
            EXPECT_EQ(call.codec, CODEC_PACKET_H264);
            if (call.result == CODEC_OK)
                packets.push_back(call);
            else
                EXPECT_TRUE(call.result == CODEC_ERR_X264_ENCODE && call.data.empty()) << call.result;
        }
        return packets;
    }
    // The packets of the calls from the `first` on.
    std::vector<std::vector<uint8_t>> access_units(size_t first = 0) {
        std::vector<std::vector<uint8_t>> units;
        for (const auto& call : packets(first))
            units.push_back(call.data);
        return units;
    }

    codec_test::TestLog log_;
    EncodeRecorder recorder_;
    encoder_handle encoder_ = nullptr;
    d3d9_shared_surface* shared_ = nullptr;
    int width_ = 0, height_ = 0;
};

TEST_F(VideoEncode, PacketsCarryTheTimeOfTheOldestUnansweredPicture) {
    ASSERT_EQ(start(640, 360), CODEC_OK);
    EXPECT_EQ(shared_->frame->new_frame, 30);  // the encoder's frame keeps its frame rate there
    encode(1000, 50, 100, 200);
    encode(1033, 50, 100, 200);
    encode(1066, 50, 100, 200);
    ASSERT_EQ(ENC_Video_Cleanup(encoder_), CODEC_OK);  // drains the picture x264 still holds

    // Read after Cleanup, because until then x264 may still hold the last picture and the count
    // would be short.
    const auto calls = packets();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].msec, 1000);
    EXPECT_EQ(calls[0].frame_type, H264_FRAME_IDR);
    EXPECT_TRUE(starts_with_sps(calls[0].data));

    EXPECT_EQ(calls[1].msec, 1033);
    EXPECT_EQ(calls[1].frame_type, H264_FRAME_P);

    EXPECT_EQ(calls[2].msec, 1066);
    EXPECT_EQ(calls[2].frame_type, H264_FRAME_P);

    const auto decoded = codec_test::decode_h264(access_units());
    EXPECT_EQ(decoded.errors, 0);
    EXPECT_EQ(decoded.frames, 3);
    EXPECT_EQ(decoded.width, 640);
    EXPECT_EQ(decoded.height, 360);
    ASSERT_FALSE(decoded.first_rgb.empty());
    // encode() took blue, green, red as 50, 100, 200 while the decoder returns red first. The
    // tolerance of 8 covers the way through YUV and the lossy coding.
    EXPECT_NEAR(decoded.first_rgb[0], 200, 8);  // R
    EXPECT_NEAR(decoded.first_rgb[1], 100, 8);  // G
    EXPECT_NEAR(decoded.first_rgb[2], 50, 8);   // B
}

TEST_F(VideoEncode, RateControlModesReachX264) {
    struct Case {
        int mode, value;
        std::vector<std::string> sei;
    };
    // In mode 2 the value is the peak and the average is four fifths of it: 3500 x 4 / 5 = 2800. A
    // buffer of 3500 kbit at 3500 kbit/s holds one second. The leading space in some texts makes
    // the setting's name start there, so the tail of a longer name cannot match.
    const Case cases[] = {
        {1, 3500, {"rc=cbr", " bitrate=3500", "vbv_maxrate=3500", "vbv_bufsize=3500", "keyint=30", "bframes=0"}},
        {2, 3500, {"rc=abr", " bitrate=2800", "vbv_maxrate=3500", "vbv_bufsize=3500"}},
        {3, 20, {"rc=cqp", " qp=20"}},
        {4, 23, {"rc=crf", " crf=23.0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "{" << c.mode << ", " << c.value << "}");
        ASSERT_EQ(start(64, 48, c.mode, c.value), CODEC_OK);
        // The recorder still holds the packets of the earlier cases, so this case reads from here
        // on.
        const size_t before = recorder_.calls().size();
        // One black picture is enough: the first of a stream is an IDR and brings the settings SEI
        // with it.
        encode(0, 0, 0, 0);
        ASSERT_EQ(ENC_Video_Cleanup(encoder_), CODEC_OK);
        const auto calls = packets(before);
        ASSERT_EQ(calls.size(), 1u);
        const auto& idr = calls[0].data;
        for (const auto& text : c.sei)
            EXPECT_TRUE(contains(idr, text)) << text;
    }
}

TEST_F(VideoEncode, StartFailuresByRateControl) {
    struct Case {
        int mode, value, expected;
    };
    // The values lie just outside what is accepted: -1 and 52 for modes 3 and 4, modes 0 and 5
    // around 1 to 4, and a zero bit rate for modes 1 and 2.
    for (const Case& c : {Case{4, 52, CODEC_ERR_RC_CRF_VALUE}, Case{4, -1, CODEC_ERR_RC_CRF_VALUE},
                          Case{3, -1, CODEC_ERR_RC_CQP_VALUE}, Case{3, 52, CODEC_ERR_RC_CQP_VALUE},
                          Case{5, 10, CODEC_ERR_RC_MODE}, Case{0, 10, CODEC_ERR_RC_MODE},
                          Case{1, 0, CODEC_ERR_RC_CBR_VALUE}, Case{2, 0, CODEC_ERR_RC_VBR_VALUE}}) {
        EXPECT_EQ(start(64, 48, c.mode, c.value), c.expected) << "{" << c.mode << ", " << c.value << "}";
        // The failed software encoder stays attached, unstarted, until Cleanup.
        EXPECT_EQ(ENC_Video_GetEncodec(encoder_), VIDEO_CODEC_TYPE_SOFTWARE);
        // These settings are valid, so the refusal comes from the encoder still attached and not
        // from its values.
        EXPECT_EQ(start(64, 48), CODEC_ERR_ALREADY_STARTED);
        // shared_ is null until a startup has set it, hence the test before its frame is read.
        EXPECT_EQ(ENC_Video_Encode(encoder_, 0, shared_ ? shared_->frame : nullptr, 0), CODEC_ERR_NOT_STARTED);
        // Without this Cleanup the next case would get CODEC_ERR_ALREADY_STARTED instead of the
        // code for its own value.
        EXPECT_EQ(ENC_Video_Cleanup(encoder_), CODEC_OK);
    }
    // 51 is the highest CRF accepted, one below the 52 refused above. It also shows that the
    // handle works again after the failed starts.
    EXPECT_EQ(start(64, 48, 4, 51), CODEC_OK);
    EXPECT_EQ(ENC_Video_Cleanup(encoder_), CODEC_OK);
    // {2, 1} passes the check, but four fifths of 1 kbit/s is no bit rate for x264.
    EXPECT_EQ(start(64, 48, 2, 1), CODEC_ERR_X264_OPEN);
}

TEST_F(VideoEncode, ForcedKeyPictureIsAnIdrWithHeaders) {
    ASSERT_EQ(start(64, 48), CODEC_OK);
    encode(0, 10, 20, 30);
    encode(33, 10, 20, 30);
    // With keyint=30 and an unchanging colour the third picture would be a P picture, so an IDR
    // here comes from force_key.
    encode(66, 10, 20, 30, 1);
    ASSERT_EQ(ENC_Video_Cleanup(encoder_), CODEC_OK);
    const auto calls = packets();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].frame_type, H264_FRAME_P);
    EXPECT_EQ(calls[2].msec, 66);
    EXPECT_EQ(calls[2].frame_type, H264_FRAME_IDR);
    // The SPS is sent again with the forced IDR, so a decoder can join the stream at this packet.
    EXPECT_TRUE(starts_with_sps(calls[2].data));
    EXPECT_EQ(codec_test::decode_h264(access_units()).errors, 0);
}

TEST_F(VideoEncode, FillFrameFollowsALargerStep) {
    ASSERT_EQ(start(64, 48), CODEC_OK);
    // The frame starts with unpadded rows: 64 x 3 = 192 bytes.
    EXPECT_EQ(shared_->frame->stride, 192);
    // Rows of 256 bytes: 192 of pixels and 64 of padding. The padding has the same value, so the
    // check of the last byte below can see it.
    std::vector<uint8_t> rows(256 * 48, 0x7f);
    video_frame* frame = nullptr;
    ASSERT_EQ(ENC_Video_FillFrame(encoder_, 64, 48, 256, FRAME_PIXEL_RGB24, rows.data(), &frame), CODEC_OK);
    EXPECT_EQ(frame, shared_->frame);
    EXPECT_EQ(frame->stride, 256);
    EXPECT_EQ(frame->size, 256 * 48);
    EXPECT_EQ(frame->pixel_format, FRAME_PIXEL_RGB24);
    // 256 x 47 + 255 = 12287, the last byte of the 12288. It lies in the padding of the last row,
    // so whole rows are copied and not just their pixels.
    EXPECT_EQ(frame->data[256 * 47 + 255], 0x7f);
    ASSERT_EQ(ENC_Video_FillFrame(encoder_, 64, 48, 192, FRAME_PIXEL_BGR24, rows.data(), &frame), CODEC_OK);
    EXPECT_EQ(frame->stride, 256);  // a smaller step keeps the buffer
    EXPECT_EQ(frame->pixel_format, FRAME_PIXEL_BGR24);
}

// A player reads the matrix from the stream (or, without one, guesses BT.709
// for HD): the bars must come back as they went in, at SD and HD sizes.
TEST_F(VideoEncode, TheStreamNamesItsColoursAndPlaysBackInThem) {
    struct Case {
        int width, height, matrix;
    };
    for (const Case& c : {Case{640, 480, AVCOL_SPC_SMPTE170M}, Case{1280, 720, AVCOL_SPC_BT709}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        ASSERT_EQ(start(c.width, c.height), CODEC_OK);
        // The second size runs on the same recorder, so the first size's packet has to be skipped.
        const size_t first = recorder_.calls().size();
        encode_picture(0, codec_test::colour_bars_rgb(c.width, c.height), FRAME_PIXEL_RGB24, 1);
        ASSERT_EQ(ENC_Video_Cleanup(encoder_), CODEC_OK);
        const auto decoded = codec_test::decode_h264(access_units(first));
        ASSERT_EQ(decoded.frames, 1);
        // Primaries and transfer are BT.709 at both sizes; the matrix alone changes with the size.
        EXPECT_EQ(decoded.primaries, AVCOL_PRI_BT709);
        EXPECT_EQ(decoded.transfer, AVCOL_TRC_BT709);
        EXPECT_EQ(decoded.matrix, c.matrix);
        EXPECT_EQ(decoded.range, AVCOL_RANGE_MPEG);
        for (size_t i = 0; i < codec_test::kColourBars.size(); ++i) {
            // Samples the middle of each bar on the middle row, away from the edges, where
            // neighbouring colours blend in compression. At 640 x 480 the row starts at pixel 240
            // x 640 = 153600, three bytes each.
            const int x = codec_test::colour_bar_centre(c.width, i);
            const uint8_t* p = &decoded.first_rgb[(size_t(c.height / 2) * c.width + size_t(x)) * 3];
            for (size_t k = 0; k < 3; ++k)
                EXPECT_NEAR(p[k], codec_test::kColourBars[i][k], 3) << "bar " << i << " channel " << k;
        }
    }
}

TEST_F(VideoEncode, X264LinesReachTheLogAtTheirLevels) {
    ASSERT_EQ(start(64, 48), CODEC_OK);
    ASSERT_EQ(ENC_Video_Cleanup(encoder_), CODEC_OK);
    bool profile_line = false;
    // rfind from position 0 is a test for the start of the line, here the info level. x264 ends
    // its messages with a line break, which must not reach the log line.
    for (const auto& line : log_.lines_with_level())
        profile_line |= line.rfind("I ", 0) == 0 && line.find("profile High") != std::string::npos &&
                        line.find('\n') == std::string::npos;
    EXPECT_TRUE(profile_line);
}

}  // namespace
