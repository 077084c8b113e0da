// The Media SDK session side: statuses by name, the version check, the real
// libraries on a machine without an Intel GPU, and the VA surface pools.
#include <gtest/gtest.h>

#include "morvane/quicksync/qsv_codec.h"
#include "morvane/video_decode_impl.h"
#include "platform/gpu/driver_library.h"
#include "platform/gpu/driver_names.h"
#include "tests/morvane/quicksync/qsv_fixture.h"

namespace {

using qsv_test::QsvTest;

TEST(QsvStatus, IsLoggedByNameAtTheLevelOfItsSign) {
    codec_test::TestLog log;
    CQSVCodec codec(log.handle(), reinterpret_cast<void*>(0x1234));
    for (const int status : {-14, 2, 0, 5, -3, 12345})
        codec.log_mfx_status(mfxStatus(status), "CQSVEncode::encode", "Call");
    const std::vector<std::string> expected = {
        "E <0x0000000000001234> CQSVEncode::encode::Call: INCOMPATIBLE_VIDEO_PARAM",
        "W <0x0000000000001234> CQSVEncode::encode::Call(): DEVICE_BUSY",
        "W <0x0000000000001234> CQSVEncode::encode::Call(): INCOMPATIBLE_VIDEO_PARAM",
        "E <0x0000000000001234> CQSVEncode::encode::Call: UNSUPPORTED",
        "W <0x0000000000001234> CQSVEncode::encode::Call(): 12345",
    };
    EXPECT_EQ(log.lines_with_level(), expected);
}

TEST(QsvVersion, EachFeatureNeedsItsMinorVersionOfApiOne) {
    struct Case {
        mfxU16 major, minor;
        const char* features;  // '1' where check_version answers true, features 0-7
    };
    for (const Case& c : {Case{1, 35, "11111110"}, Case{1, 7, "11111100"}, Case{1, 6, "11111000"},
                          Case{1, 3, "11100000"}, Case{1, 2, "00000000"}, Case{2, 0, "00000000"}}) {
        mfxVersion version{};
        version.Major = c.major;
        version.Minor = c.minor;
        for (int feature = 0; feature < 8; ++feature)
            EXPECT_EQ(CQSVCodec::check_version(version, feature), c.features[feature] == '1')
                << c.major << "." << c.minor << " feature " << feature;
    }
}

// The real libva and Media SDK dispatcher of this machine, which has no Intel GPU.
TEST_F(QsvTest, RealLibrariesWithoutAnIntelGpuEndOnSoftware) {
    for (const char* name : {"libva.so.2", "libva-drm.so.2", "libmfx.so.1"})
        platform::gpu::set_driver_file(name, "");
    platform::gpu::DriverLibrary va, mfx;
    if (!va.load("libva.so.2") || !mfx.load("libmfx.so.1"))
        GTEST_SKIP() << "libva or the Media SDK dispatcher is not installed";
    qsv_test::use_intel_machine(false);  // no render node, as on a machine without the driver

    std::unique_ptr<CVideoDecodeImpl> decoder(CVideoDecodeImpl::create(VIDEO_CODEC_TYPE_QSV, log_.handle()));
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->initialize(64, 48, 64, 48, nullptr, nullptr, nullptr), CODEC_ERR_CREATE_DEVICE);

    std::unique_ptr<CVideoDecodeImpl> automatic(CVideoDecodeImpl::create(VIDEO_CODEC_TYPE_AUTO, log_.handle()));
    ASSERT_NE(automatic, nullptr);
    EXPECT_EQ(automatic->initialize(64, 48, 64, 48, nullptr, nullptr, nullptr), CODEC_OK);
    EXPECT_EQ(automatic->codec_type(), VIDEO_CODEC_TYPE_SOFTWARE);

    // With a device that answers, the real dispatcher finds no hardware runtime to run on.
    qsv_test::use_intel_machine(true);
    platform::gpu::set_driver_file("libva.so.2", FAKE_VA_PATH);
    platform::gpu::set_driver_file("libva-drm.so.2", FAKE_VA_PATH);
    std::unique_ptr<CVideoDecodeImpl> dispatched(CVideoDecodeImpl::create(VIDEO_CODEC_TYPE_QSV, log_.handle()));
    EXPECT_EQ(dispatched->initialize(64, 48, 64, 48, nullptr, nullptr, nullptr), CODEC_ERR_UNSUPPORTED);
    EXPECT_EQ(lines_containing("CQSVCodec::init_session::MFXInitEx: UNSUPPORTED"), 1);
}

// A codec whose parameters the test sets, to drive the pools directly.
class PoolCodec : public CQSVCodec {
public:
    using CQSVCodec::CQSVCodec;
    mfxVideoParam& params() { return mfx_params_; }
};

TEST_F(QsvTest, PoolsAreMadeOfVaSurfacesAsTheMediaSdkAsks) {
    PoolCodec codec(log_.handle(), nullptr);
    ASSERT_EQ(codec.init_session(), CODEC_OK);
    ASSERT_EQ(codec.init_d3d9(), CODEC_OK);
    ASSERT_EQ(codec.create_allocator(), CODEC_OK);
    EXPECT_EQ(mfx().handle_type, MFX_HANDLE_VA_DISPLAY);
    EXPECT_EQ(mfx().handle, codec.device()->device());
    codec.params().mfx.FrameInfo.FourCC = MFX_FOURCC_NV12;
    codec.params().mfx.FrameInfo.Width = 64;
    codec.params().mfx.FrameInfo.Height = 48;

    mfx().suggested_surfaces = 5;
    ASSERT_EQ(codec.alloc_surfaces(1), CODEC_OK);
    EXPECT_EQ(va().surfaces_made, 5);

    // A surface locks at the planes of its VA image.
    mfxFrameSurface1* surface = codec.find_free_surface(1);
    ASSERT_NE(surface, nullptr);
    d3d9_frame_allocator* allocator = codec.allocator();
    mfxFrameData data{};
    ASSERT_EQ(allocator->Lock(allocator->pthis, surface->Data.MemId, &data), MFX_ERR_NONE);
    const fake::VaSurface& memory = va().surfaces.at(static_cast<va_surface*>(surface->Data.MemId)->id);
    EXPECT_EQ(data.Y, memory.bytes.data());
    EXPECT_EQ(data.U, memory.bytes.data() + memory.uv_offset);
    EXPECT_EQ(data.V, data.U + 1);
    EXPECT_EQ(data.PitchLow, memory.pitch);
    EXPECT_EQ(allocator->Unlock(allocator->pthis, surface->Data.MemId, &data), MFX_ERR_NONE);
    EXPECT_EQ(data.Y, nullptr);

    // The pool was an external decoder request: asking the same again, or
    // for fewer, gives the same surfaces; asking for more makes new ones.
    mfxFrameAllocRequest request{};
    request.Info = codec.params().mfx.FrameInfo;
    request.Type = MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_DECODE | MFX_MEMTYPE_DXVA2_DECODER_TARGET;
    mfxFrameAllocResponse first{}, second{}, more{};
    request.NumFrameSuggested = 5;
    ASSERT_EQ(allocator->Alloc(allocator->pthis, &request, &first), MFX_ERR_NONE);
    request.NumFrameSuggested = 3;
    ASSERT_EQ(allocator->Alloc(allocator->pthis, &request, &second), MFX_ERR_NONE);
    EXPECT_EQ(first.mids[0], surface->Data.MemId);
    EXPECT_EQ(first.mids, second.mids);
    EXPECT_EQ(second.NumFrameActual, 5);
    EXPECT_EQ(va().surfaces_made, 5);
    request.NumFrameSuggested = 7;
    ASSERT_EQ(allocator->Alloc(allocator->pthis, &request, &more), MFX_ERR_NONE);
    EXPECT_NE(more.mids, first.mids);
    EXPECT_EQ(va().surfaces_made, 12);

    request.Type = MFX_MEMTYPE_SYSTEM_MEMORY | MFX_MEMTYPE_FROM_DECODE;
    EXPECT_EQ(allocator->Alloc(allocator->pthis, &request, &second), MFX_ERR_UNSUPPORTED);

    // A pool whose every surface is locked has none free.
    for (int i = 0; i < 5; ++i) {
        mfxFrameSurface1* next = codec.find_free_surface(1);
        ASSERT_NE(next, nullptr);
        next->Data.Locked = 1;
    }
    EXPECT_EQ(codec.find_free_surface(1), nullptr);

    codec.free_surfaces(1);
    codec.release_allocator();
    EXPECT_TRUE(va().surfaces.empty());
}

}  // namespace
