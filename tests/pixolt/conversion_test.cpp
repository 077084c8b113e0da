/*
 * Runs the Pixolt conversion functions on small pictures and compares the resulting bytes. The
 * conversions share one signature, so tables of function pointers can drive the same test body
 * over many layouts. Each call takes a handle and a source picture and returns a new buffer
 * through its last argument, which the test hands to an owned wrapper. Random pictures check that
 * conversions can be reversed, while one-pixel cases pin down exact channel values.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/pixolt/pixolt_test_support.h"

namespace {

using namespace pixolt_test;
using Convert = int32_t (*)(JIL_HANDLE, int, int, const void*, void**);

// Delete takes the address of the handle so that it can null the caller's variable; a second
// delete through the same variable is then refused as null.
TEST(PixoltHandle, DeleteNullsTheVariableAndRefusesUnknownHandles) {
    JIL_HANDLE handle = JIL_Create();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(JIL_Delete(&handle), JIL_OK);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(JIL_Delete(&handle), JIL_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(JIL_Delete(nullptr), JIL_ERR_INVALID_ARGUMENT);

    int junk = 0;
    // This is a valid address that JIL_Create never returned, so a null check alone would let it
    // through. On refusal the variable keeps its value.
    JIL_HANDLE foreign = &junk;
    EXPECT_EQ(JIL_Delete(&foreign), JIL_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(foreign, &junk);
    uint8_t pixel[4] = {};
    void* out = nullptr;
    EXPECT_EQ(JIL_BGRA_To_BGR(foreign, 1, 1, pixel, &out), JIL_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(out, nullptr);
}

// The two functions must be inverses for the layout, and bits is the size of one pixel, from which
// the row length follows.
struct Layout {
    const char* name;
    int bits;
    Convert to_bgra;
    Convert from_bgra;
};

const Layout kLayouts[] = {
    {"BGR", 24, JIL_BGR_To_BGRA, JIL_BGRA_To_BGR},
    {"RGB", 24, JIL_RGB_To_BGRA, JIL_BGRA_To_RGB},
    {"RGBA", 32, JIL_RGBA_To_BGRA, JIL_BGRA_To_RGBA},
    {"Gray", 8, JIL_Gray_To_BGRA, JIL_BGRA_To_Gray},
    {"BW", 1, JIL_BW_To_BGRA, JIL_BGRA_To_BW},
};

// Random pixels in a layout, padding and bits past the last pixel left 0 (as
// Pixolt's own buffers have them).
std::vector<uint8_t> random_picture(int width, int height, int bits, unsigned seed) {
    // A fixed seed gives the same picture on every run, so a failure can be repeated.
    std::mt19937 random(seed);
    const size_t row = stride(width, bits);
    std::vector<uint8_t> pixels(row * height, 0);
    for (int y = 0; y < height; ++y) {
        // The leftmost pixel is the highest bit: x = 9 sets 0x40 in byte 1. Setting bits with OR
        // relies on the buffer starting at zero.
        if (bits == 1) {
            for (int x = 0; x < width; ++x)
                if (random() & 1)
                    pixels[row * y + x / 8] |= 0x80 >> (x % 8);
        } else {
            for (int i = 0; i < width * bits / 8; ++i)
                pixels[row * y + i] = static_cast<uint8_t>(random());
        }
    }
    return pixels;
}

// No layout loses data on this trip: gray comes back from three equal channels, and black and
// white become 0 and 255, on either side of the threshold.
TEST(PixoltConversion, EveryLayoutRoundTripsThroughBgra) {
    const int width = 13, height = 5;  // odd, so rows need padding
    Handle jil;
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        const auto source = random_picture(width, height, layout.bits, 7);
        void* bgra = nullptr;
        ASSERT_EQ(layout.to_bgra(jil, width, height, source.data(), &bgra), JIL_OK);
        // Ownership is taken before the next ASSERT, which would leave the test at once and leak
        // the buffer.
        owned bgra_owned(static_cast<uint8_t*>(bgra));
        void* back = nullptr;
        ASSERT_EQ(layout.from_bgra(jil, width, height, bgra, &back), JIL_OK);
        owned back_owned(static_cast<uint8_t*>(back));
        // The comparison covers whole rows, so the converter must also write zeros into the
        // padding and the unused bits.
        EXPECT_EQ(std::memcmp(back, source.data(), source.size()), 0);
    }
}

TEST(PixoltConversion, BgrToRgbSwapsAndRoundTrips) {
    Handle jil;
    const auto source = random_picture(7, 3, 24, 3);
    void* rgb = nullptr;
    ASSERT_EQ(JIL_BGR_To_RGB(jil, 7, 3, source.data(), &rgb), JIL_OK);
    owned rgb_owned(static_cast<uint8_t*>(rgb));
    const size_t row = stride(7, 24);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(rgb_owned.get()[row * y + x * 3 + c], source[row * y + x * 3 + 2 - c]);
    void* back = nullptr;
    // Swapping the first and third bytes undoes itself, so the same function converts back.
    ASSERT_EQ(JIL_BGR_To_RGB(jil, 7, 3, rgb, &back), JIL_OK);
    owned back_owned(static_cast<uint8_t*>(back));
    EXPECT_EQ(std::memcmp(back, source.data(), source.size()), 0);
}

struct PixelCase {
    const char* name;
    Convert convert;
    std::vector<uint8_t> source;    // one pixel
    std::vector<uint8_t> expected;  // its first bytes in the destination
};

TEST(PixoltConversion, ChannelOrderAlphaGrayAndThreshold) {
    // Pure red giving 76 shows a weighted gray, as a plain average would be 85. White with alpha 0
    // still gives 255, so alpha does not count. The 0x7F source sets every bit except the first,
    // so reading any other bit would turn black into white.
    const PixelCase cases[] = {
        {"BGR in", JIL_BGR_To_BGRA, {1, 2, 3}, {1, 2, 3, 255}},
        {"RGB in", JIL_RGB_To_BGRA, {1, 2, 3}, {3, 2, 1, 255}},
        {"RGBA in", JIL_RGBA_To_BGRA, {1, 2, 3, 4}, {3, 2, 1, 4}},
        {"gray in", JIL_Gray_To_BGRA, {77}, {77, 77, 77, 255}},
        {"white in", JIL_BW_To_BGRA, {0x80}, {255, 255, 255, 255}},
        {"black in", JIL_BW_To_BGRA, {0x7F}, {0, 0, 0, 255}},
        {"RGB out drops alpha", JIL_BGRA_To_RGB, {1, 2, 3, 4}, {3, 2, 1}},
        {"RGBA out", JIL_BGRA_To_RGBA, {1, 2, 3, 4}, {3, 2, 1, 4}},
        {"gray of pure red", JIL_BGRA_To_Gray, {0, 0, 255, 255}, {76}},
        {"gray of white", JIL_BGRA_To_Gray, {255, 255, 255, 0}, {255}},
        {"128 is white", JIL_BGRA_To_BW, {128, 128, 128, 255}, {0x80}},
        {"127 is black", JIL_BGRA_To_BW, {127, 127, 127, 255}, {0x00}},
    };
    Handle jil;
    for (const PixelCase& c : cases) {
        std::vector<uint8_t> source = c.source;
        // Sources shorter than 4 bytes are filled with zeros, which leaves room for a row's
        // padding after the single pixel.
        source.resize(4, 0);
        void* out = nullptr;
        ASSERT_EQ(c.convert(jil, 1, 1, source.data(), &out), JIL_OK) << c.name;
        owned out_owned(static_cast<uint8_t*>(out));
        // Only as many bytes as the case expects are compared, so padding is not checked here.
        EXPECT_EQ(std::vector<uint8_t>(out_owned.get(), out_owned.get() + c.expected.size()), c.expected) << c.name;
    }
}

// Each call breaks exactly one argument and keeps the others valid, so each refusal has a single
// cause. One check of out at the end covers all the calls that received it.
TEST(PixoltConversion, RefusesBadArgumentsWithoutTouchingTheOutput) {
    Handle jil;
    uint8_t pixel[4] = {};
    void* out = nullptr;
    EXPECT_EQ(JIL_BGRA_To_BGR(nullptr, 1, 1, pixel, &out), JIL_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(JIL_BGRA_To_BGR(jil, 0, 1, pixel, &out), JIL_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(JIL_BGRA_To_BGR(jil, 1, -1, pixel, &out), JIL_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(JIL_BGRA_To_BGR(jil, 1, 1, nullptr, &out), JIL_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(JIL_BGRA_To_BGR(jil, 1, 1, pixel, nullptr), JIL_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(out, nullptr);
}

}  // namespace
