/*
 * Takes dib_surface through its whole life against real memory: the caller sets the size,
 * create_dib_dc adds the bitmap, the DC and the pointer to its bits, painting and clearing change
 * those bits, and release_dib_dc takes everything away again. The bytes are read directly, so row
 * order, padding and colour order are all pinned down.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "platform/gdi/device_context.h"
#include "platform/gdi/dib_surface.h"

namespace {

dib_surface sized(int width, int height) {
    dib_surface surface;
    surface.width = width;
    surface.height = height;
    return surface;
}

// Five 24-bit pixels take 15 bytes and round up to 16; nine 1-bit pixels need two bytes and still
// take four.
TEST(DibSurface, RowsArePaddedToWholeWords) {
    EXPECT_EQ(dib_stride(1, 24), 4);
    EXPECT_EQ(dib_stride(3, 24), 12);
    EXPECT_EQ(dib_stride(5, 24), 16);
    EXPECT_EQ(dib_stride(5, 32), 20);
    EXPECT_EQ(dib_stride(9, 1), 4);
}

class DibSurfaceBits : public testing::TestWithParam<int> {};

TEST_P(DibSurfaceBits, IsAZeroedTopDownBitmapSelectedIntoAHalftoneDc) {
    const int bits = GetParam();
    dib_surface surface = sized(5, 3);
    create_dib_dc(&surface, bits);
    ASSERT_NE(surface.hdc, nullptr);
    ASSERT_NE(surface.bits, nullptr);
    EXPECT_EQ(surface.bit_count, bits);
    EXPECT_EQ(surface.hdc->bitmap(), surface.bitmap);
    EXPECT_EQ(surface.hdc->stretch_mode(), HALFTONE);
    EXPECT_EQ(surface.bitmap->bytesPerLine(), dib_stride(5, bits));

    const int size = dib_stride(5, bits) * 3;
    for (int i = 0; i < size; ++i)
        ASSERT_EQ(surface.bits[i], 0) << "byte " << i;

    // Drawing through the DC lands in the first row at the surface's bits,
    // blue first.
    {
        // The painter ends with this block, before the bytes are read and the bitmap is released.
        QPainter painter(surface.hdc->bitmap());
        painter.fillRect(0, 0, 1, 1, QColor(10, 20, 30));
    }
    EXPECT_EQ(surface.bits[0], 30);
    EXPECT_EQ(surface.bits[1], 20);
    EXPECT_EQ(surface.bits[2], 10);
    EXPECT_EQ(surface.bits[dib_stride(5, bits)], 0);  // the second row is untouched

    clear_dib_dc(&surface, 0x7F);
    for (int i = 0; i < size; ++i)
        ASSERT_EQ(surface.bits[i], 0x7F) << "byte " << i;

    release_dib_dc(&surface);
    EXPECT_EQ(surface.hdc, nullptr);
    EXPECT_EQ(surface.bits, nullptr);
    release_dib_dc(&surface);  // a second release does nothing
    clear_dib_dc(&surface, 1); // nor does clearing a released surface
}

INSTANTIATE_TEST_SUITE_P(BitCounts, DibSurfaceBits, testing::Values(24, 32));

TEST(DibSurface, ImpossibleBitmapLeavesNoBitsForTheCallerToTest) {
    // A zero width, a negative height and 16 bits a pixel. Clearing and releasing must still
    // accept the surface that is left.
    for (auto [width, height, bits] : {std::tuple{0, 10, 24}, {10, -1, 32}, {10, 10, 16}}) {
        dib_surface surface = sized(width, height);
        create_dib_dc(&surface, bits);
        EXPECT_EQ(surface.bits, nullptr);
        clear_dib_dc(&surface, 0xFF);
        release_dib_dc(&surface);
        EXPECT_EQ(surface.hdc, nullptr);
    }
}

}  // namespace
