// Packed RGB pictures to NV12: studio-range BT.601 and BT.709 values, chroma
// as the mean of each 2x2 block, odd sizes, the vector rows agreeing with the
// plain ones byte for byte, and libswscale's path converting by the same
// matrix.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "morvane/common/convert_picture.h"
#include "morvane/common/rgb_to_nv12.h"

namespace {

using morvane::packed_order;
using morvane::yuv_matrix;

struct Colour {
    uint8_t r, g, b;
};

// A w x h picture in `order`, colour(x, y) per pixel, rows padded by 5 bytes.
template <typename ColourAt>
std::vector<uint8_t> picture(packed_order order, int w, int h, ColourAt colour, int* stride) {
    const int bytes = order == packed_order::bgra ? 4 : 3;
    *stride = w * bytes + 5;
    std::vector<uint8_t> rows(size_t(*stride) * h, 0xEE);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Colour c = colour(x, y);
            uint8_t* p = &rows[size_t(y) * *stride + size_t(x) * bytes];
            p[0] = order == packed_order::rgb24 ? c.r : c.b;
            p[1] = c.g;
            p[2] = order == packed_order::rgb24 ? c.b : c.r;
        }
    return rows;
}

// NV12 planes with a guard byte after each row, which must stay untouched.
struct Nv12 {
    int w, h, luma_stride, chroma_stride;
    std::vector<uint8_t> luma, chroma;
    Nv12(int width, int height)
        : w(width), h(height), luma_stride(width + 1), chroma_stride((width + 1) / 2 * 2 + 1),
          luma(size_t(luma_stride) * height, 0xA5), chroma(size_t(chroma_stride) * ((height + 1) / 2), 0xA5) {}
    morvane::nv12_planes planes() { return {luma.data(), luma_stride, chroma.data(), chroma_stride}; }
    int y(int x, int row) const { return luma[size_t(row) * luma_stride + x]; }
    int u(int x, int row) const { return chroma[size_t(row / 2) * chroma_stride + x / 2 * 2]; }
    int v(int x, int row) const { return chroma[size_t(row / 2) * chroma_stride + x / 2 * 2 + 1]; }
    bool guards_kept() const {
        for (int row = 0; row < h; ++row)
            if (luma[size_t(row) * luma_stride + w] != 0xA5)
                return false;
        for (int row = 0; row < (h + 1) / 2; ++row)
            if (chroma[size_t(row) * chroma_stride + chroma_stride - 1] != 0xA5)
                return false;
        return true;
    }
};

constexpr packed_order kOrders[] = {packed_order::bgr24, packed_order::rgb24, packed_order::bgra};
constexpr yuv_matrix kMatrices[] = {yuv_matrix::bt601, yuv_matrix::bt709};

// Each colour's Y, U, V under a matrix, as the matrix's equations give them.
struct SolidCase {
    yuv_matrix matrix;
    Colour colour;
    int y, u, v;
};
constexpr SolidCase kSolids[] = {
    {yuv_matrix::bt601, {255, 255, 255}, 235, 128, 128}, {yuv_matrix::bt601, {0, 0, 0}, 16, 128, 128},
    {yuv_matrix::bt601, {255, 0, 0}, 81, 90, 240},       {yuv_matrix::bt601, {0, 255, 0}, 145, 54, 34},
    {yuv_matrix::bt601, {0, 0, 255}, 41, 240, 110},      {yuv_matrix::bt601, {128, 128, 128}, 126, 128, 128},
    {yuv_matrix::bt709, {255, 255, 255}, 235, 128, 128}, {yuv_matrix::bt709, {0, 0, 0}, 16, 128, 128},
    {yuv_matrix::bt709, {255, 0, 0}, 63, 102, 240},      {yuv_matrix::bt709, {0, 255, 0}, 173, 42, 26},
    {yuv_matrix::bt709, {0, 0, 255}, 32, 240, 118},      {yuv_matrix::bt709, {255, 0, 255}, 78, 214, 230},
    {yuv_matrix::bt709, {255, 255, 0}, 219, 16, 138},    {yuv_matrix::bt709, {128, 128, 128}, 126, 128, 128}};

TEST(RgbToNv12, SolidColoursGiveTheirStudioRangeValues) {
    for (packed_order order : kOrders)
        for (const SolidCase& c : kSolids) {
            int stride = 0;
            const auto rows = picture(order, 18, 4, [&](int, int) { return c.colour; }, &stride);
            Nv12 out(18, 4);
            morvane::packed_to_nv12(order, c.matrix, rows.data(), stride, 18, 4, out.planes());
            SCOPED_TRACE(::testing::Message() << "order " << int(order) << ", matrix " << int(c.matrix) << ", colour "
                                              << int(c.colour.r) << "," << int(c.colour.g) << "," << int(c.colour.b));
            for (int row = 0; row < 4; ++row)
                for (int x = 0; x < 18; ++x) {
                    ASSERT_EQ(out.y(x, row), c.y) << " at " << x << "," << row;
                    ASSERT_EQ(out.u(x, row), c.u);
                    ASSERT_EQ(out.v(x, row), c.v);
                }
            EXPECT_TRUE(out.guards_kept());
        }
}

// A picture that libswscale converts (another YUV layout) gets the values of
// the same matrix, within its rounding.
TEST(RgbToNv12, TheSwscalePathConvertsByTheSameMatrix) {
    constexpr int w = 16, h = 4;
    for (const SolidCase& c : kSolids) {
        int stride = 0;
        auto rows = picture(packed_order::bgr24, w, h, [&](int, int) { return c.colour; }, &stride);
        std::vector<uint8_t> y(w * h), u(w * h / 4), v(w * h / 4);
        const picture_planes destination{
            w, h, AV_PIX_FMT_YUV420P, 3, {w, w / 2, w / 2}, {y.data(), u.data(), v.data()}, c.matrix};
        const picture_planes source = packed_picture(w, h, AV_PIX_FMT_BGR24, stride, rows.data());
        ASSERT_TRUE(convert_picture(&source, &destination));
        SCOPED_TRACE(::testing::Message() << "matrix " << int(c.matrix) << ", colour " << int(c.colour.r) << ","
                                          << int(c.colour.g) << "," << int(c.colour.b));
        EXPECT_NEAR(y[w + 5], c.y, 1);
        EXPECT_NEAR(u[w / 2 + 2], c.u, 1);
        EXPECT_NEAR(v[w / 2 + 2], c.v, 1);
    }
}

// Each chroma pair is that of the block's mean colour; an odd last column or
// row counts twice, as if repeated.
TEST(RgbToNv12, ChromaIsTheMeanOfItsBlockAndOddEdgesRepeat) {
    const Colour a{200, 100, 50}, b{100, 50, 0}, mean{150, 75, 25};
    auto solid_chroma = [](Colour c) {
        int stride = 0;
        const auto rows = picture(packed_order::bgr24, 2, 2, [&](int, int) { return c; }, &stride);
        Nv12 out(2, 2);
        morvane::packed_to_nv12(packed_order::bgr24, yuv_matrix::bt601, rows.data(), stride, 2, 2, out.planes());
        return std::make_pair(out.u(0, 0), out.v(0, 0));
    };
    for (packed_order order : kOrders)
        for (int w : {2, 17, 19}) {
            // Columns alternate a and b, so every pair of columns averages to
            // the mean, also on the odd last row alone; an odd last column is a.
            const int h = 3;
            int stride = 0;
            const auto rows = picture(order, w, h, [&](int x, int) { return x % 2 ? b : a; }, &stride);
            Nv12 out(w, h);
            morvane::packed_to_nv12(order, yuv_matrix::bt601, rows.data(), stride, w, h, out.planes());
            SCOPED_TRACE(::testing::Message() << "order " << int(order) << ", width " << w);
            EXPECT_EQ(std::make_pair(out.u(0, 0), out.v(0, 0)), solid_chroma(mean));
            EXPECT_EQ(std::make_pair(out.u(0, 2), out.v(0, 2)), solid_chroma(mean));
            if (w % 2) {
                EXPECT_EQ(std::make_pair(out.u(w - 1, 0), out.v(w - 1, 0)), solid_chroma(a));
            }
            EXPECT_TRUE(out.guards_kept());
        }
}

TEST(RgbToNv12, VectorRowsMatchThePlainRowsAtEverySize) {
    std::mt19937 random(7);
    for (yuv_matrix matrix : kMatrices)
        for (packed_order order : kOrders)
            for (int w = 1; w <= 35; ++w)
                for (int h : {1, 2, 3, 6}) {
                    int stride = 0;
                    const auto rows = picture(order, w, h, [&](int, int) {
                        return Colour{uint8_t(random()), uint8_t(random()), uint8_t(random())};
                    }, &stride);
                    Nv12 fast(w, h), plain(w, h);
                    morvane::packed_to_nv12(order, matrix, rows.data(), stride, w, h, fast.planes());
                    morvane::packed_to_nv12_plain(order, matrix, rows.data(), stride, w, h, plain.planes());
                    SCOPED_TRACE(::testing::Message() << int(matrix) << " " << int(order) << " " << w << "x" << h);
                    ASSERT_EQ(fast.luma, plain.luma);
                    ASSERT_EQ(fast.chroma, plain.chroma);
                    ASSERT_TRUE(fast.guards_kept());
                }
}

}  // namespace
