// The software decoder's buffers: the packet cache grows by a fifth past a
// packet that did not fit, and a steady stream allocates nothing per frame.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "common/busy_flag.h"
#include "morvane/software/video_decode.h"
#include "tests/morvane/codec_fixtures.h"

// Every JUL_Alloc of this program is counted (and served as Harnet serves it),
// so that the steady-state test sees allocations, not just moved pointers.
static std::atomic<long> g_jul_allocs{0};
extern "C" void* JUL_Alloc(size_t size) {
    ++g_jul_allocs;
    return std::calloc(1, size ? size : 1);
}

namespace {

using codec_test::DecodeRecorder;

class VideoDecode : public testing::Test {
protected:
    void TearDown() override { decoder_.deinitialize(); }
    int post(int format, const std::vector<uint8_t>& packet) {
        // As the handle does: both flags, once the worker has let go of them.
        EXPECT_EQ(codec_test::post_when_free([&] {
                      return try_acquire_busy_flag(decoder_.post_flag()) ? CODEC_OK : CODEC_ERR_POST_BUSY;
                  }),
                  CODEC_OK);
        EXPECT_TRUE(try_acquire_busy_flag(decoder_.frame_flag()));
        return decoder_.post_frame(0, format, int(packet.size()), packet.data());
    }
    int decode(int format, const std::vector<uint8_t>& packet) {
        const size_t before = recorder_.calls().size();
        EXPECT_EQ(post(format, packet), CODEC_OK);
        EXPECT_TRUE(recorder_.wait_for(before + 1));
        return recorder_.calls().at(before).result;
    }

    codec_test::TestLog log_;
    DecodeRecorder recorder_;
    CVideoDecode decoder_{log_.handle(), this};
};

TEST_F(VideoDecode, SteadyStreamAllocatesNothingAfterTheFirstFrame) {
    ASSERT_EQ(decoder_.initialize(64, 48, 32, 24, &DecodeRecorder::callback, &recorder_, nullptr), CODEC_OK);
    const auto jpeg = codec_test::solid_jpeg(64, 48, 200, 100, 50);
    const auto yuyv = codec_test::solid_yuyv(64, 48, 235, 128, 128);
    ASSERT_EQ(decode(DECODE_INPUT_MJPEG, jpeg), CODEC_OK);
    const uint8_t* cache = decoder_.cache();
    const uint8_t* pixels = decoder_.frame()->data;
    const uint8_t* scratch = decoder_.scratch_data();
    ASSERT_NE(scratch, nullptr);  // actual and target sizes differ
    const long allocs = g_jul_allocs;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(decode(i % 2 ? DECODE_INPUT_YUYV422 : DECODE_INPUT_MJPEG, i % 2 ? yuyv : jpeg), CODEC_OK);
        EXPECT_EQ(g_jul_allocs, allocs);
        EXPECT_EQ(decoder_.cache(), cache);
        EXPECT_EQ(decoder_.cache_capacity(), CVideoDecode::kInitialCacheBytes);
        EXPECT_EQ(decoder_.frame()->data, pixels);
        EXPECT_EQ(decoder_.scratch_data(), scratch);
    }
}

TEST_F(VideoDecode, LargePacketGrowsTheCacheByAFifth) {
    ASSERT_EQ(decoder_.initialize(32, 32, 32, 32, &DecodeRecorder::callback, &recorder_, nullptr), CODEC_OK);
    std::vector<uint8_t> big(3000000, 0x5a);  // not a JPEG: decoding fails, the cache still grows
    EXPECT_EQ(decode(DECODE_INPUT_MJPEG, big), CODEC_ERR_TJ_DECOMPRESS);
    EXPECT_EQ(decoder_.cache_capacity(), 3600000);
    const uint8_t* cache = decoder_.cache();
    EXPECT_EQ(decode(DECODE_INPUT_MJPEG, codec_test::solid_jpeg(32, 32, 9, 9, 9)), CODEC_OK);
    EXPECT_EQ(decoder_.cache(), cache);
    EXPECT_EQ(decoder_.cache_capacity(), 3600000);
}

TEST_F(VideoDecode, StopsOnceAndStartsAgain) {
    ASSERT_EQ(decoder_.initialize(16, 16, 16, 16, nullptr, nullptr, nullptr), CODEC_OK);
    EXPECT_EQ(post(DECODE_INPUT_YUYV422, codec_test::solid_yuyv(16, 16, 16, 128, 128)), CODEC_OK);
    decoder_.deinitialize();  // the worker finishes the packet without a callback and ends
    EXPECT_EQ(*decoder_.post_flag(), 0);
    EXPECT_EQ(*decoder_.frame_flag(), 0);
    decoder_.deinitialize();
    EXPECT_EQ(decoder_.post_frame(0, 1, 1, "x"), CODEC_ERR_NOT_STARTED);
    ASSERT_EQ(decoder_.initialize(16, 16, 16, 16, &DecodeRecorder::callback, &recorder_, nullptr), CODEC_OK);
    EXPECT_EQ(decode(DECODE_INPUT_YUYV422, codec_test::solid_yuyv(16, 16, 16, 128, 128)), CODEC_OK);
}

}  // namespace
