// The Quick Sync decoder over the fake drivers: MJPEG through the Media SDK
// and the stretch into the shared surface, YUYV packed beside it, start-up
// failures and per-picture failures with their codes.
#include <gtest/gtest.h>

#include <functional>

#include "morvane/quicksync/qsv_decode.h"
#include "morvane/video_decode_impl.h"
#include "platform/gpu/driver_names.h"
#include "tests/morvane/quicksync/qsv_fixture.h"

namespace {

// Fixture for the decoder tests: start() builds a decoder, decode() pushes one packet through it
// and waits, and surface_pixels() reads what ended up in the fake driver's memory. Results come
// from recorder_, which the callback fills, while post_frame's own code tells whether the packet
// was taken.
class QsvDecode : public qsv_test::QsvTest {
protected:
    // An explicitly chosen Quick Sync decoder, started with 64x48 frames to 32x24 pictures.
    int start(int type = VIDEO_CODEC_TYPE_QSV) {
        decoder_.reset(CVideoDecodeImpl::create(type, log_.handle()));
        return decoder_->initialize(64, 48, 32, 24, codec_test::DecodeRecorder::callback, &recorder_, &shared_);
    }
    // Posts a packet and waits for its callback's result.
    int decode(int format, const std::vector<uint8_t>& packet) {
        // Counted before posting, so that the wait below ends on this packet's callback and not on
        // one recorded earlier.
        const size_t before = recorder_.calls().size();
        const int posted = codec_test::post_when_free(
            [&] { return decoder_->post_frame(0, format, int(packet.size()), packet.data()); });
        if (posted != CODEC_OK)
            return posted;
        EXPECT_TRUE(recorder_.wait_for(before + 1));
        return recorder_.calls().back().result;
    }
    // The shared surface's pixels as compact BGRA rows.
    std::vector<uint8_t> surface_pixels() {
        auto* surface = static_cast<d3d9_argb_surface*>(shared_->surface);
        const fake::VaSurface& memory = va().surfaces.at(surface->va.id);
        std::vector<uint8_t> pixels;
        for (int y = 0; y < memory.height; ++y) {
            // Rows start pitch bytes apart, which may be more than width * 4, so the padding is
            // left out: 32x24 pixels give 24 rows of 128 bytes, 3072 in all.
            const uint8_t* row = memory.bytes.data() + size_t(y) * memory.pitch;
            pixels.insert(pixels.end(), row, row + memory.width * 4);
        }
        return pixels;
    }

    std::unique_ptr<CVideoDecodeImpl> decoder_;
    codec_test::DecodeRecorder recorder_;
    d3d9_shared_surface* shared_ = nullptr;
};

TEST_F(QsvDecode, MjpegIsStretchedIntoTheSharedSurfaceAndYuyvPackedWithoutTheMediaSdk) {
    ASSERT_EQ(start(), CODEC_OK);
    EXPECT_EQ(decoder_->codec_type(), VIDEO_CODEC_TYPE_QSV);
    ASSERT_NE(shared_, nullptr);
    EXPECT_EQ(shared_->source_kind, 1);
    EXPECT_NE(shared_->device, nullptr);
    // The share is held to be an integer handle in which 0 is valid, so the check is for a
    // non-negative number, not for a non-null pointer.
    EXPECT_GE(intptr_t(shared_->share), 0);
    ASSERT_NE(shared_->surface, nullptr);
    EXPECT_EQ(shared_->frame->data, nullptr);
    EXPECT_EQ(lines_containing("Intel QSV Decoder: Intel Corporation [8086:3e92], Version: 1.35, "
                               "IMPL: MFX_IMPL_HARDWARE_ANY"),
              1);

    EXPECT_EQ(decode(DECODE_INPUT_MJPEG, codec_test::solid_jpeg(64, 48, 200, 40, 30)), CODEC_OK);
    const auto call = recorder_.calls().back();
    EXPECT_EQ(call.frame, shared_->frame);
    EXPECT_EQ(call.frame->new_frame & 0xff, 1);
    // 32 is the output width; the JPEG is 64 wide, so the surface is filled by scaling to half
    // size.
    EXPECT_EQ(va().surfaces.at(static_cast<d3d9_argb_surface*>(shared_->surface)->va.id).width, 32);
    // The bytes lie blue first, so R 200, G 40, B 30 is expected as 30, 40, 200. The margin of 6
    // allows for JPEG loss and the colour conversions.
    EXPECT_TRUE(codec_test::all_pixels_near(surface_pixels(), 30, 40, 200, 6));

    const int decodes = mfx().script.count("MFXVideoDECODE_DecodeFrameAsync");
    // The length of the whole call log, so that any Media SDK call made for the YUYV packet shows,
    // not just a decode.
    const size_t mfx_calls = mfx().script.calls.size();
    // Y 81, U 90, V 240 is a strong red (R 255, G 0, B 0 in studio range).
    EXPECT_EQ(decode(DECODE_INPUT_YUYV422, codec_test::solid_yuyv(64, 48, 81, 90, 240)), CODEC_OK);
    EXPECT_EQ(mfx().script.calls.size(), mfx_calls);
    EXPECT_EQ(decodes, 1);
    EXPECT_TRUE(codec_test::all_pixels_near(surface_pixels(), 0, 0, 255, 6));

    EXPECT_EQ(decoder_->deinitialize(), CODEC_OK);
    EXPECT_TRUE(va().surfaces.empty());
}

TEST_F(QsvDecode, StartFailuresGiveTheirStepsCodeAndReleaseEverything) {
    struct Case {
        const char* what;
        std::function<void(fake::VaState&, fake::MfxState&)> arrange;
        int result;
    };
    // Standing answers hold for every call of that name. Two cases are easy to misread: the fake
    // VA library loads in place of the dispatcher but lacks its symbols, so the failure moves from
    // loading to symbol lookup; and a failed entry point query still gives CODEC_OK, unlike a
    // query that succeeds and shows no video processing.
    const Case cases[] = {
        {"no libva", [](auto&, auto&) { platform::gpu::set_driver_file("libva.so.2", "libva-missing.so.2"); },
         CODEC_ERR_LOAD_LIBRARY},
        {"no dispatcher", [](auto&, auto&) { platform::gpu::set_driver_file("libmfx.so.1", "libmfx-missing.so.1"); },
         CODEC_ERR_LOAD_LIBRARY},
        {"not a dispatcher", [](auto&, auto&) { platform::gpu::set_driver_file("libmfx.so.1", FAKE_VA_PATH); },
         CODEC_ERR_GET_PROC_ADDRESS},
        {"no video processing", [](auto& va, auto&) { va.offer_video_proc = false; }, CODEC_ERR_NV12_TO_RGB},
        {"entry points unreadable", [](auto& va, auto&) { va.script.standing["vaQueryConfigEntrypoints"] = -1; },
         CODEC_OK},
        {"vaInitialize", [](auto& va, auto&) { va.script.standing["vaInitialize"] = 1; }, CODEC_ERR_CREATE_D3D9EX},
        {"no hardware runtime", [](auto&, auto& mfx) { mfx.script.standing["MFXInitEx"] = -3; },
         CODEC_ERR_UNSUPPORTED},
        {"session failure", [](auto&, auto& mfx) { mfx.script.standing["MFXInitEx"] = -17; }, CODEC_ERR_MFX_INIT},
        {"API 1.2", [](auto&, auto& mfx) { mfx.version.Minor = 2; }, CODEC_ERR_UNSUPPORTED},
        {"DecodeHeader", [](auto&, auto& mfx) { mfx.script.standing["MFXVideoDECODE_DecodeHeader"] = -15; },
         CODEC_ERR_MFX_DECODE_HEADER},
        {"DECODE_Query", [](auto&, auto& mfx) { mfx.script.standing["MFXVideoDECODE_Query"] = -3; },
         CODEC_ERR_MFX_DECODE_QUERY},
        {"surface", [](auto& va, auto&) { va.script.standing["vaCreateSurfaces"] = 1; }, CODEC_ERR_CREATE_SURFACE},
        {"export", [](auto& va, auto&) { va.script.standing["vaExportSurfaceHandle"] = 1; }, CODEC_ERR_CREATE_SURFACE},
        {"SetHandle", [](auto&, auto& mfx) { mfx.script.standing["MFXVideoCORE_SetHandle"] = -6; },
         CODEC_ERR_MFX_SET_HANDLE},
        {"SetFrameAllocator", [](auto&, auto& mfx) { mfx.script.standing["MFXVideoCORE_SetFrameAllocator"] = -2; },
         CODEC_ERR_MFX_SET_ALLOCATOR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Changes to the fakes outlive a case, since SetUp runs once for the whole test, so a
        // working machine is put back before the next fault is arranged.
        platform::gpu::set_driver_file("libva.so.2", FAKE_VA_PATH);
        platform::gpu::set_driver_file("libmfx.so.1", FAKE_MFX_PATH);
        va().script = {};
        va().offer_video_proc = true;
        mfx().script = {};
        mfx().version.Minor = 35;
        c.arrange(va(), mfx());
        EXPECT_EQ(start(), c.result);
        decoder_.reset();
        EXPECT_TRUE(va().surfaces.empty());
        // Compared with each other because cases that stop before vaInitialize count 0 and 0; a
        // vaInitialize that fails must be matched by vaTerminate too.
        EXPECT_EQ(va().script.count("vaInitialize"), va().script.count("vaTerminate"));
    }
}

TEST_F(QsvDecode, AutomaticModeFallsBackToSoftwareWhenTheAdapterCannotConvert) {
    // The same lack makes an explicitly chosen Quick Sync decoder fail with CODEC_ERR_NV12_TO_RGB.
    va().offer_video_proc = false;
    ASSERT_EQ(start(VIDEO_CODEC_TYPE_AUTO), CODEC_OK);
    EXPECT_EQ(decoder_->codec_type(), VIDEO_CODEC_TYPE_SOFTWARE);
    EXPECT_EQ(shared_->source_kind, 0);
}

TEST_F(QsvDecode, PictureFailuresReachTheCallbackWithTheirCode) {
    struct Case {
        const char* what;
        const char* call;
        std::deque<int> answers;
        int result;
    };
    const Case cases[] = {
        // Only the first packet's header is read: after its failure the next packet starts over.
        {"first packet's header", "MFXVideoDECODE_DecodeHeader", {-15}, CODEC_ERR_MFX_DECODE_HEADER},
        {"decode fails", "MFXVideoDECODE_DecodeFrameAsync", {-17}, CODEC_ERR_MFX_DECODE_FRAME},
        {"no picture", "MFXVideoDECODE_DecodeFrameAsync", {-10}, CODEC_ERR_MFX_DECODE_FRAME},
        {"sync still running after its wait", "MFXVideoCORE_SyncOperation", {1}, CODEC_ERR_MFX_SYNC},
        {"processing cannot begin", "vaBeginPicture", {1}, CODEC_ERR_BEGIN_SCENE},
        {"stretch", "vaRenderPicture", {1}, CODEC_ERR_STRETCH_RECT},
    };
    // Started before any answer is queued: initialize() calls DecodeHeader as well and would use
    // up the failure meant for the first packet. One decoder then serves all the cases, which
    // shows that it recovers.
    ASSERT_EQ(start(), CODEC_OK);
    const auto jpeg = codec_test::solid_jpeg(64, 48, 20, 200, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // rfind with position 0 tests for a prefix: vaBeginPicture picks the VA script,
        // MFXVideoCORE_SyncOperation the Media SDK one. It must be a reference, as the queued
        // answers are written through it.
        auto& script = std::string(c.call).rfind("va", 0) == 0 ? va().script : mfx().script;
        script.queued[c.call] = c.answers;
        EXPECT_EQ(decode(DECODE_INPUT_MJPEG, jpeg), c.result);
        EXPECT_EQ(recorder_.calls().back().frame, nullptr);
        // The next picture goes through again.
        EXPECT_EQ(decode(DECODE_INPUT_MJPEG, jpeg), CODEC_OK);
    }
    EXPECT_TRUE(codec_test::all_pixels_near(surface_pixels(), 20, 200, 20, 6));
}

TEST_F(QsvDecode, ABusyDeviceIsRetriedEveryTenMillisecondsForAboutASecond) {
    ASSERT_EQ(start(), CODEC_OK);
    const auto jpeg = codec_test::solid_jpeg(64, 48, 20, 20, 200);
    mfx().script.queued["MFXVideoDECODE_DecodeFrameAsync"] = {MFX_WRN_DEVICE_BUSY, MFX_WRN_DEVICE_BUSY,
                                                              MFX_WRN_DEVICE_BUSY};
    EXPECT_EQ(decode(DECODE_INPUT_MJPEG, jpeg), CODEC_OK);
    // Three busy answers and the accepted one make 4 calls, with a 10 ms sleep after each busy
    // answer: 3 sleeps, 30 ms on the fake clock.
    EXPECT_EQ(mfx().script.count("MFXVideoDECODE_DecodeFrameAsync"), 4);
    EXPECT_EQ(qsv_test::FakeClock::sleeps, 3);
    EXPECT_EQ(qsv_test::FakeClock::now, 30);

    mfx().script.standing["MFXVideoDECODE_DecodeFrameAsync"] = MFX_WRN_DEVICE_BUSY;
    EXPECT_EQ(decode(DECODE_INPUT_MJPEG, jpeg), CODEC_ERR_MFX_DECODE_FRAME);
    // The clock and the sleep count run on from the first picture, so its 30 ms and 3 sleeps are
    // added to those of the wait that gives up.
    EXPECT_EQ(qsv_test::FakeClock::now, 30 + CQSVCodec::kDeviceWaitMs);
    EXPECT_EQ(qsv_test::FakeClock::sleeps, 3 + CQSVCodec::kDeviceWaitMs / CQSVCodec::kBusyRetryMs);
    // Cleanup is not held by the device that stays busy.
    EXPECT_EQ(decoder_->deinitialize(), CODEC_OK);
}

}  // namespace
