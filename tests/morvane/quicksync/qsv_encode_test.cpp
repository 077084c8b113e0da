// The Quick Sync encoder over the fake drivers: the parameters the Media SDK
// is asked for, the query's step-backs, the hardware path with real pixels,
// and the switch to x264 after a hardware failure.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "morvane/quicksync/qsv_encode.h"
#include "morvane/video_encode_impl.h"
#include "tests/morvane/av_decode.h"
#include "tests/morvane/quicksync/qsv_fixture.h"

namespace {

// Fixture for the encoder tests: start() builds an encoder and gets its shared surface,
// paint_surface() puts a picture straight into the fake driver's memory, encode() submits it and
// packets() gathers the output for an H.264 decoder. recorder_ lives through every start() of a
// test, so its calls pile up across encoders.
class QsvEncode : public qsv_test::QsvTest {
protected:
    int start(int width, int height, int fps, int rc_mode, int rc_value) {
        encoder_.reset(CVideoEncodeImpl::create(VIDEO_CODEC_TYPE_QSV, log_.handle()));
        return encoder_->initialize(width, height, fps, rc_mode, rc_value, codec_test::EncodeRecorder::callback,
                                    &recorder_, &shared_);
    }
    // Paints the shared surface one colour, as the renderer composes into it.
    void paint_surface(uint8_t r, uint8_t g, uint8_t b) {
        // The fake driver's mutex is held because the codec may be calling the driver from another
        // thread while the pixels are written.
        std::lock_guard lock(va().mutex);
        fake::VaSurface& memory = va().surfaces.at(static_cast<d3d9_argb_surface*>(shared_->surface)->va.id);
        for (int y = 0; y < memory.height; ++y)
            for (int x = 0; x < memory.width; ++x) {
                uint8_t* p = memory.bytes.data() + size_t(y) * memory.pitch + x * 4;
                p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
            }
    }
    // Encodes the encoder's own frame and waits for its packet.
    int encode() {
        const size_t before = recorder_.calls().size();
        const int posted =
            codec_test::post_when_free([&] { return encoder_->post_frame(0, shared_->frame, 0); });
        if (posted != CODEC_OK)
            return posted;
        EXPECT_TRUE(recorder_.wait_for(before + 1));
        return recorder_.calls().back().result;
    }
    // The access units delivered, in order, from the call `first` on.
    std::vector<std::vector<uint8_t>> packets(size_t first = 0) {
        std::vector<std::vector<uint8_t>> out;
        const auto calls = recorder_.calls();
        for (size_t i = first; i < calls.size(); ++i)
            if (!calls[i].data.empty())
                out.push_back(calls[i].data);
        return out;
    }

    std::unique_ptr<CVideoEncodeImpl> encoder_;
    codec_test::EncodeRecorder recorder_;
    d3d9_shared_surface* shared_ = nullptr;
};

TEST_F(QsvEncode, RateControlAndSizesAreAskedAsTheModeSays) {
    struct Case {
        int width, height, mode, value;
        int method, target, max, buffer, delay, qpi, qpp, qpb, icq, multiplier;
        int aligned_width, aligned_height;
    };
    const Case cases[] = {
        {640, 480, 1, 4000, MFX_RATECONTROL_CBR, 4000, 0, 4000, 4000, 0, 0, 0, 0, 0, 640, 480},
        {640, 480, 2, 4001, MFX_RATECONTROL_QVBR, 3800, 4001, 4001, 4001, 0, 0, 0, 0, 0, 640, 480},
        {640, 480, 3, 1, MFX_RATECONTROL_CQP, 0, 0, 0, 0, 1, 1, 3, 0, 0, 640, 480},
        {640, 480, 3, 10, MFX_RATECONTROL_CQP, 0, 0, 0, 0, 8, 10, 12, 0, 0, 640, 480},
        {640, 480, 3, 49, MFX_RATECONTROL_CQP, 0, 0, 0, 0, 47, 49, 49, 0, 0, 640, 480},
        {640, 480, 4, 23, MFX_RATECONTROL_LA_ICQ, 0, 0, 0, 0, 0, 0, 0, 23, 0, 640, 480},
        {640, 480, 1, 100000, MFX_RATECONTROL_CBR, 50000, 0, 50000, 50000, 0, 0, 0, 0, 2, 640, 480},
        {1920, 1080, 1, 4000, MFX_RATECONTROL_CBR, 4000, 0, 4000, 4000, 0, 0, 0, 0, 0, 1920, 1088},
        {854, 480, 1, 4000, MFX_RATECONTROL_CBR, 4000, 0, 4000, 4000, 0, 0, 0, 0, 0, 864, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " {" << c.mode << ", " << c.value << "}");
        // Emptied so that front() below is the first query of this start, the one made before any
        // step-back.
        mfx().encode_queries.clear();
        ASSERT_EQ(start(c.width, c.height, 25, c.mode, c.value), CODEC_OK);
        ASSERT_FALSE(mfx().encode_queries.empty());
        const mfxInfoMFX& m = mfx().encode_queries.front().mfx;
        EXPECT_EQ(m.RateControlMethod, c.method);
        // In mfxInfoMFX the quantisers, the ICQ quality and the rate fields share storage in
        // unions, so just the fields that belong to the mode can be checked.
        if (c.mode == 3) {
            EXPECT_EQ(m.QPI, c.qpi);
            EXPECT_EQ(m.QPP, c.qpp);
            EXPECT_EQ(m.QPB, c.qpb);
        } else if (c.mode == 4) {
            EXPECT_EQ(m.ICQQuality, c.icq);
        } else {
            EXPECT_EQ(m.TargetKbps, c.target);
            EXPECT_EQ(m.BufferSizeInKB, c.buffer);
            EXPECT_EQ(m.InitialDelayInKB, c.delay);
            EXPECT_EQ(c.mode == 2 ? m.MaxKbps : 0, c.max);
        }
        EXPECT_EQ(m.BRCParamMultiplier, c.multiplier);
        // Two seconds of pictures at 25 fps; the GopRefDist of 3 checked next leaves room for two
        // B pictures between references.
        EXPECT_EQ(m.GopPicSize, 50);
        EXPECT_EQ(m.GopRefDist, 3);
        EXPECT_EQ(m.CodecProfile, MFX_PROFILE_AVC_HIGH);
        EXPECT_EQ(m.TargetUsage, 0);
        EXPECT_EQ(m.FrameInfo.Width, c.aligned_width);
        EXPECT_EQ(m.FrameInfo.Height, c.aligned_height);
        EXPECT_EQ(m.FrameInfo.CropW, c.width);
        EXPECT_EQ(m.FrameInfo.CropH, c.height);
        EXPECT_EQ(mfx().encode_query_options.front().BRefType, MFX_B_REF_PYRAMID);
        EXPECT_EQ(mfx().encode_query_options.front().LookAheadDepth, 30);
        encoder_.reset();
    }
}

// The Media SDK converts by the matrix the stream names, the one x264 takes
// at that size, so that a switch to x264 keeps the colours: green plays back
// green at SD and at HD.
TEST_F(QsvEncode, TheStreamNamesTheMatrixItsPicturesWereConvertedWith) {
    struct Case {
        int width, height;
        mfxU16 vpp_matrix;
        int matrix;
    };
    // 6 and 1 are the H.264 matrix codes for BT.601 and BT.709. Primaries and transfer stay at 1
    // for both sizes; the matrix alone changes.
    for (const Case& c : {Case{640, 480, MFX_TRANSFERMATRIX_BT601, 6}, Case{1280, 720, MFX_TRANSFERMATRIX_BT709, 1}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        ASSERT_EQ(start(c.width, c.height, 10, 3, 20), CODEC_OK);
        EXPECT_EQ(mfx().vpp_matrix, c.vpp_matrix);
        const mfxExtVideoSignalInfo signal = mfx().encode_signal;
        EXPECT_EQ(signal.VideoFullRange, 0);
        EXPECT_EQ(signal.ColourDescriptionPresent, 1);
        EXPECT_EQ(signal.ColourPrimaries, 1);
        EXPECT_EQ(signal.TransferCharacteristics, 1);
        EXPECT_EQ(signal.MatrixCoefficients, c.matrix);
        // The recorder still holds the packets of the size before, which must not reach the
        // decoder together with these.
        const size_t first = recorder_.calls().size();
        paint_surface(0, 255, 0);
        ASSERT_EQ(encode(), CODEC_OK);
        const auto decoded = codec_test::decode_h264(packets(first));
        ASSERT_EQ(decoded.frames, 1);
        EXPECT_EQ(decoded.matrix, c.matrix);
        // A margin of 3 is enough to catch a mix-up: green converted by BT.601 and read back by
        // BT.709 would have G near 215.
        for (size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(decoded.centre_rgb[0][k], k == 1 ? 255 : 0, 3) << "channel " << k;
        encoder_.reset();
    }
}

TEST_F(QsvEncode, TheQueryStepsBackFromWhatTheMediaSdkRefuses) {
    // The first query is refused for its B-pyramid; the second, without it, gets the standing
    // warning, which start() accepts.
    mfx().refuse_b_pyramid = true;
    mfx().script.standing["MFXVideoENCODE_Query"] = MFX_WRN_INCOMPATIBLE_VIDEO_PARAM;
    ASSERT_EQ(start(64, 48, 10, 1, 1000), CODEC_OK);
    ASSERT_EQ(mfx().encode_query_options.size(), 2u);
    EXPECT_EQ(mfx().encode_query_options[1].BRefType, MFX_B_REF_OFF);
    EXPECT_EQ(lines_containing("CQSVEncode::init_encoder_params::MFXVideoENCODE_Query: UNSUPPORTED"), 1);
    EXPECT_EQ(lines_containing("CQSVEncode::init_encoder_params::MFXVideoENCODE_Query (fallback BRefType=MIDDLE)(): "
                               "INCOMPATIBLE_VIDEO_PARAM"),
              1);
    encoder_.reset();

    struct Case {
        int mode, status, result;
        std::vector<int> methods;    // RateControlMethod of each attempt
        std::vector<int> ref_dists;  // GopRefDist of each attempt
    };
    // Mode 1 first asks as usual, then drops the B-pyramid, which shows in neither list, and last
    // gives up B pictures with GopRefDist 1. Mode 4 has one step more: look-ahead ICQ (11) gives
    // way to plain ICQ (9) before those. The status of the failed query decides the code:
    // unsupported has its own, an invalid parameter gives the query's.
    const Case cases[] = {
        {1, MFX_ERR_UNSUPPORTED, CODEC_ERR_UNSUPPORTED, {1, 1, 1}, {3, 3, 1}},
        {1, MFX_ERR_INVALID_VIDEO_PARAM, CODEC_ERR_MFX_ENCODE_QUERY, {1, 1, 1}, {3, 3, 1}},
        {4, MFX_ERR_UNSUPPORTED, CODEC_ERR_UNSUPPORTED, {11, 9, 9, 9}, {3, 3, 3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", status " << c.status);
        mfx().refuse_b_pyramid = false;
        mfx().encode_queries.clear();
        mfx().script.standing["MFXVideoENCODE_Query"] = c.status;
        EXPECT_EQ(start(64, 48, 10, c.mode, 20), c.result);
        std::vector<int> methods, ref_dists;
        for (const auto& query : mfx().encode_queries) {
            methods.push_back(query.mfx.RateControlMethod);
            ref_dists.push_back(query.mfx.GopRefDist);
        }
        EXPECT_EQ(methods, c.methods);
        EXPECT_EQ(ref_dists, c.ref_dists);
        encoder_.reset();
        EXPECT_TRUE(va().surfaces.empty());
    }
}

TEST_F(QsvEncode, AHardwareFailureSwitchesToX264ForTheRestOfTheRecording) {
    ASSERT_EQ(start(64, 48, 10, 1, 1000), CODEC_OK);
    EXPECT_EQ(shared_->source_kind, 1);
    EXPECT_EQ(shared_->frame->data, nullptr);
    // Pictures 0 and 1 pass through the hardware; the third conversion fails, so picture 2 and
    // those after it go to x264.
    mfx().script.queued["MFXVideoVPP_RunFrameVPPAsync"] = {0, 0, MFX_ERR_DEVICE_FAILED};
    const uint8_t colours[6][3] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200},
                                   {200, 200, 30}, {30, 200, 200}, {200, 30, 200}};
    std::vector<int> results;
    for (int i = 0; i < 6; ++i) {
        // The last two are read through a system-memory copy, as when the surface cannot be mapped.
        if (i == 4)
            va().script.standing["vaDeriveImage"] = VA_STATUS_ERROR_OPERATION_FAILED;
        paint_surface(colours[i][0], colours[i][1], colours[i][2]);
        results.push_back(encode());
    }
    // The reported type stays QSV although x264 does the work from picture 2 on.
    EXPECT_EQ(encoder_->codec_type(), VIDEO_CODEC_TYPE_QSV);
    EXPECT_EQ(va().script.count("vaGetImage"), 2);
    // x264 may hold a picture back (CODEC_ERR_X264_ENCODE, no output yet);
    // Cleanup drains it.
    EXPECT_EQ(results[0], CODEC_OK);
    EXPECT_EQ(results[1], CODEC_OK);
    for (int result : results)
        EXPECT_TRUE(result == CODEC_OK || result == CODEC_ERR_X264_ENCODE) << result;
    EXPECT_EQ(encoder_->deinitialize(), CODEC_OK);
    // Two conversions that worked and the one that failed; the failed picture did not reach the
    // hardware encoder, hence 2 there, and after the switch neither is called again.
    EXPECT_EQ(mfx().script.count("MFXVideoVPP_RunFrameVPPAsync"), 3);
    EXPECT_EQ(mfx().script.count("MFXVideoENCODE_EncodeFrameAsync"), 2);
    EXPECT_EQ(lines_containing("CQSVEncode::init_soft_fallback(): switch to software encoder"), 1);

    // One decoder reads the whole output: the x264 part must follow the hardware part without
    // errors and with all six pictures in order.
    const auto all = codec_test::decode_h264(packets());
    EXPECT_EQ(all.errors, 0);
    ASSERT_EQ(all.frames, 6);
    EXPECT_EQ(all.width, 64);
    EXPECT_EQ(all.height, 48);
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(all.centre_rgb[i][k], colours[i][k], 12) << "picture " << i << " channel " << k;
}

TEST_F(QsvEncode, AfterTheSwitchFramesWithTheirOwnPixelsAreEncodedFromThem) {
    ASSERT_EQ(start(64, 48, 10, 3, 20), CODEC_OK);
    // Encoding fails on the first frame, after its conversion; the count of 1 below shows that
    // later frames do not try the hardware encoder again.
    mfx().script.standing["MFXVideoENCODE_EncodeFrameAsync"] = MFX_ERR_DEVICE_LOST;
    const uint8_t colours[3][3] = {{220, 20, 20}, {20, 220, 20}, {20, 20, 220}};
    for (const auto& colour : colours) {
        std::vector<uint8_t> rgb(64 * 48 * 3);
        for (size_t i = 0; i < rgb.size(); i += 3)
            std::memcpy(&rgb[i], colour, 3);
        // The pointer returned is not used further: encode() posts shared_->frame, so the pixels
        // have to be in the encoder's own frame by then. The surface is not painted here, so the
        // expected colours can come from nowhere else.
        video_frame* frame = nullptr;
        ASSERT_EQ(encoder_->fill_frame(64, 48, 64 * 3, FRAME_PIXEL_RGB24, rgb.data(), &frame), CODEC_OK);
        const int result = encode();
        EXPECT_TRUE(result == CODEC_OK || result == CODEC_ERR_X264_ENCODE) << result;
    }
    // Must come before packets() is read, as pictures held by x264 are delivered while it drains.
    EXPECT_EQ(encoder_->deinitialize(), CODEC_OK);
    EXPECT_EQ(mfx().script.count("MFXVideoENCODE_EncodeFrameAsync"), 1);
    const auto all = codec_test::decode_h264(packets());
    EXPECT_EQ(all.errors, 0);
    ASSERT_EQ(all.frames, 3);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(all.centre_rgb[i][k], colours[i][k], 12) << "picture " << i << " channel " << k;
}

// A hung device lets go after about a second; the frame then goes to x264.
TEST_F(QsvEncode, AHungDeviceEndsItsWaitAndTheFrameGoesToX264) {
    struct Case {
        const char* call;
        int answer;
        int64_t waited_ms;
    };
    // Busy answers are retried with sleeps, so the fake clock moves by the full kDeviceWaitMs.
    // SyncOperation is given its wait as an argument instead of being retried with sleeps, so no
    // time passes on that clock.
    for (const Case& c : {Case{"MFXVideoVPP_RunFrameVPPAsync", MFX_WRN_DEVICE_BUSY, CQSVCodec::kDeviceWaitMs},
                          Case{"MFXVideoENCODE_EncodeFrameAsync", MFX_WRN_DEVICE_BUSY, CQSVCodec::kDeviceWaitMs},
                          Case{"MFXVideoCORE_SyncOperation", MFX_WRN_IN_EXECUTION, 0}}) {
        SCOPED_TRACE(c.call);
        // Clock and script carry over from the case before; without the reset the waits would add
        // up and the earlier call would still hang.
        qsv_test::FakeClock::now = 0;
        mfx().script = {};
        mfx().script.standing[c.call] = c.answer;
        // The log keeps growing over the cases, so the switch is counted as one more than before.
        const int switches = lines_containing("CQSVEncode::init_soft_fallback(): switch to software encoder");
        ASSERT_EQ(start(64, 48, 10, 3, 20), CODEC_OK);
        paint_surface(90, 90, 90);
        const int result = encode();
        EXPECT_TRUE(result == CODEC_OK || result == CODEC_ERR_X264_ENCODE) << result;
        EXPECT_EQ(qsv_test::FakeClock::now, c.waited_ms);
        EXPECT_EQ(lines_containing("CQSVEncode::init_soft_fallback(): switch to software encoder"), switches + 1);
        EXPECT_EQ(encoder_->deinitialize(), CODEC_OK);
        encoder_.reset();
    }
}

}  // namespace
