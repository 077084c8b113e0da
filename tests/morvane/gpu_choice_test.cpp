// Codec choice over fake sysfs trees: which adapter and vendor are taken, and
// how the handles fall back to software when the GPU drivers are missing.
#include <gtest/gtest.h>

#include "morvane/d3d9_device.h"
#include "morvane/video_decode_impl.h"
#include "morvane/video_encode_impl.h"
#include "platform/gpu/adapters.h"
#include "platform/gpu/driver_library.h"
#include "tests/morvane/codec_fixtures.h"
#include "tests/support/test_env.h"

namespace {

using codec_test::FakeCard;
using codec_test::fake_sysfs;

// One tree of cards, each given as directory name, vendor id and device id, with the answer
// expected from it. The cases use vendor 1 for Intel, 2 for NVIDIA, 3 for AMD and 0 for an unknown
// one.
struct ActiveGpuCase {
    const char* what;
    std::initializer_list<FakeCard> cards;
    int result;
    unsigned adapter;
    int vendor;
    const char* description;
};

TEST(ActiveGpu, PrefersNvidiaThenTheFirstKnownVendor) {
    // The adapter is a position among the accepted cards, not the number in the name. With card10
    // and card2, card2 comes first by number and is adapter 0, where sorting by text would put
    // card10 first. The two NVIDIA cards with an oversized or negative number must be ignored, or
    // they would win over the Intel card1, which becomes adapter 0 here.
    const ActiveGpuCase cases[] = {
        {"Intel then NVIDIA", {{"card0", "0x8086", "0x3e92"}, {"card1", "0x10de", "0x1c82"}}, 0, 1, 2,
         "NVIDIA Corporation [10de:1c82]"},
        {"unknown then Intel", {{"card0", "0x1234", "0x1111"}, {"card1", "0x8086", "0x3e92"}}, 0, 1, 1,
         "Intel Corporation [8086:3e92]"},
        {"AMD alone", {{"card0", "0x1002", "0x67df"}}, 0, 0, 3, "Advanced Micro Devices, Inc. [AMD/ATI] [1002:67df]"},
        {"basic display alone", {{"card0", "0x1234", "0x1111"}}, 0, 0, 0, "Display controller [1234:1111]"},
        {"cards in number order", {{"card10", "0x8086", "0x1"}, {"card2", "0x1002", "0x2"}}, 0, 0, 3,
         "Advanced Micro Devices, Inc. [AMD/ATI] [1002:0002]"},
        {"names that are no card number", {{"card99999999999", "0x10de", "0x1"}, {"card-1", "0x10de", "0x2"},
                                           {"card1", "0x8086", "0x3"}}, 0, 0, 1, "Intel Corporation [8086:0003]"},
        {"none", {}, CODEC_ERR_GET_ADAPTER_IDENTIFIER, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CD3D9Device device(nullptr, nullptr, fake_sysfs(c.cards));
        // Zeroed so that the case without cards, which expects an error, compares against defined
        // values: adapter 0, vendor 0 and an empty description.
        gpu_platform platform{};
        EXPECT_EQ(device.get_active_gpu(&platform), c.result);
        EXPECT_EQ(platform.adapter, c.adapter);
        EXPECT_EQ(platform.vendor, c.vendor);
        EXPECT_STREQ(platform.description, c.description);
    }
}

TEST(ActiveGpu, VendorWordsAreMatchedWithoutRegardToCase) {
    struct Case {
        const char* description;
        int vendor;
    };
    // A text naming both Intel and NVIDIA gives 2, so NVIDIA takes precedence here too and not the
    // word that stands first.
    for (const Case& c : {Case{"GeForce by nvidia", 2}, Case{"intel(R) UHD", 1}, Case{"amd radeon", 3},
                          Case{"Radeon (ati)", 3}, Case{"Intel and NVIDIA", 2}, Case{"Microsoft Basic Display", 0}})
        EXPECT_EQ(vendor_from_description(c.description), c.vendor) << c.description;
}

class CodecChoice : public testing::Test {
protected:
    // The sysfs root is shared by the whole process, so a fake tree left in place would reach the
    // tests that run afterwards.
    void TearDown() override { platform::gpu::set_sysfs_root("/sys"); }
    void use_cards(std::initializer_list<FakeCard> cards) { platform::gpu::set_sysfs_root(fake_sysfs(cards)); }
    codec_test::TestLog log_;
};

TEST_F(CodecChoice, GpuTypesNeedTheirVendor) {
    use_cards({{"card0", "0x8086", "0x3e92"}});
    // With an Intel card alone, asking for NVIDIA yields no object at all, rather than one that
    // fails later in initialize().
    EXPECT_EQ(CVideoDecodeImpl::create(VIDEO_CODEC_TYPE_NVIDIA, log_.handle()), nullptr);
    EXPECT_EQ(CVideoEncodeImpl::create(VIDEO_CODEC_TYPE_NVIDIA, log_.handle()), nullptr);
    std::unique_ptr<CVideoDecodeImpl> qsv(CVideoDecodeImpl::create(VIDEO_CODEC_TYPE_QSV, log_.handle()));
    EXPECT_NE(qsv, nullptr);

    // Without any card the QSV type that was just accepted is refused as well, which shows that
    // create() looks at the present tree on each call.
    use_cards({});
    EXPECT_EQ(CVideoDecodeImpl::create(VIDEO_CODEC_TYPE_QSV, log_.handle()), nullptr);
    EXPECT_EQ(CVideoEncodeImpl::create(VIDEO_CODEC_TYPE_QSV, log_.handle()), nullptr);
}

TEST_F(CodecChoice, AutomaticOnAGpuWhoseDriversFailEndsOnSoftware) {
    // Each of the three known vendors is tried, as each may lead to a different GPU implementation
    // before software takes over.
    for (const char* vendor : {"0x10de", "0x8086", "0x1002"}) {
        SCOPED_TRACE(vendor);
        use_cards({{"card0", vendor, "0x1"}});
        std::unique_ptr<CVideoDecodeImpl> decoder(CVideoDecodeImpl::create(VIDEO_CODEC_TYPE_AUTO, log_.handle()));
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(decoder->initialize(32, 32, 32, 32, nullptr, nullptr, nullptr), CODEC_OK);
        // Asked only after initialize() has succeeded, since the point is which codec remains once
        // the GPU attempt has failed.
        EXPECT_EQ(decoder->codec_type(), VIDEO_CODEC_TYPE_SOFTWARE);
        std::unique_ptr<CVideoEncodeImpl> encoder(CVideoEncodeImpl::create(VIDEO_CODEC_TYPE_AUTO, log_.handle()));
        ASSERT_NE(encoder, nullptr);
        EXPECT_EQ(encoder->initialize(32, 32, 30, 1, 3500, nullptr, nullptr, nullptr), CODEC_OK);
        EXPECT_EQ(encoder->codec_type(), VIDEO_CODEC_TYPE_SOFTWARE);
    }
}

TEST_F(CodecChoice, AnExplicitGpuTypeKeepsItsFailedImplementation) {
    // With a real CUDA driver the load would succeed and the CODEC_ERR_LOAD_LIBRARY expected below
    // might not come.
    if (platform::gpu::DriverLibrary cuda; cuda.load("libcuda.so.1"))
        GTEST_SKIP() << "a CUDA driver is installed here";
    use_cards({{"card0", "0x10de", "0x1c82"}});
    std::unique_ptr<CVideoDecodeImpl> decoder(CVideoDecodeImpl::create(VIDEO_CODEC_TYPE_NVIDIA, log_.handle()));
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->initialize(32, 32, 32, 32, nullptr, nullptr, nullptr), CODEC_ERR_LOAD_LIBRARY);
    // The failed implementation stays in the handle: it still reports NVIDIA, refuses frames as
    // not started, and refuses a second initialize() as already started. Only deinitialize()
    // releases it and brings the type back to NONE.
    EXPECT_EQ(decoder->codec_type(), VIDEO_CODEC_TYPE_NVIDIA);
    EXPECT_EQ(decoder->post_frame(0, 1, 1, "x"), CODEC_ERR_NOT_STARTED);
    EXPECT_EQ(decoder->initialize(32, 32, 32, 32, nullptr, nullptr, nullptr), CODEC_ERR_ALREADY_STARTED);
    EXPECT_EQ(decoder->deinitialize(), CODEC_OK);
    EXPECT_EQ(decoder->codec_type(), VIDEO_CODEC_TYPE_NONE);

    bool adapter_line = false;
    for (const auto& line : log_.lines_with_level())
        adapter_line |= line == "I DEC_Video_Create(), GPU Name: NVIDIA Corporation [10de:1c82]";
    EXPECT_TRUE(adapter_line);
}

}  // namespace
