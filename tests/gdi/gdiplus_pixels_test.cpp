// Exact pixels of the GDI/GDI+ drawing calls on small surfaces: figures pass
// through pixel centres at whole coordinates, pictures turned by quarters
// land pixel for pixel, scaled pictures keep each block's colour and agree
// on every surface at any size, and several painters may work on one surface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/device_context.h"
#include "platform/gdi/dib_surface.h"
#include "platform/gdi/gdiplus.h"
#include "platform/gdi/raster.h"

namespace {

using namespace Gdiplus;

struct Surface {
    dib_surface s;
    Surface(int width, int height, int bits) {
        s.width = width;
        s.height = height;
        create_dib_dc(&s, bits);
    }
    ~Surface() { release_dib_dc(&s); }
    HDC dc() const { return s.hdc; }
    // The green byte: figures below are drawn in green on black.
    int green(int x, int y) const { return s.bits[size_t(y) * dib_stride(s.width, s.bit_count) + size_t(x) * (s.bit_count / 8) + 1]; }
    uint32_t bgr(int x, int y) const {
        const uint8_t* p = s.bits + size_t(y) * dib_stride(s.width, s.bit_count) + size_t(x) * (s.bit_count / 8);
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }
    // The surface as text, one row a line: '#' full (smoothing may round a
    // corner's coverage down by a step or two), '+' partly lit, '.' dark.
    std::string picture() const {
        std::string text;
        for (int y = 0; y < s.height; ++y, text += '\n')
            for (int x = 0; x < s.width; ++x)
                text += green(x, y) >= 252 ? '#' : green(x, y) ? '+' : '.';
        return text;
    }
};

const Color kGreen(255, 0, 255, 0);

TEST(GdiplusPixels, OnePixelLinesLightExactlyTheirRowOrColumn) {
    for (int bits : {24, 32})
        for (SmoothingMode smoothing : {SmoothingModeAntiAlias, SmoothingModeNone}) {
            Surface surface(12, 8, bits);
            Graphics graphics(surface.dc());
            graphics.SetSmoothingMode(smoothing);
            Pen pen(kGreen, 1);
            // From beyond the edges: a flat end covers half of its pixel.
            ASSERT_EQ(graphics.DrawLine(&pen, -1, 3, 13, 3), Ok);
            ASSERT_EQ(graphics.DrawLine(&pen, 8, -1, 8, 9), Ok);
            EXPECT_EQ(surface.picture(),
                      "........#...\n"
                      "........#...\n"
                      "........#...\n"
                      "############\n"
                      "........#...\n"
                      "........#...\n"
                      "........#...\n"
                      "........#...\n")
                << bits << " bits, smoothing " << smoothing;
        }
}

TEST(GdiplusPixels, WideAndDashedLinesAreCentredOnTheirCoordinate) {
    Surface surface(12, 9, 24);
    Graphics graphics(surface.dc());
    graphics.SetSmoothingMode(SmoothingModeAntiAlias);
    Pen wide(kGreen, 3);
    ASSERT_EQ(graphics.DrawLine(&wide, -1, 2, 13, 2), Ok);
    Pen dashed(kGreen, 1);
    const REAL pattern[] = {2, 2};
    ASSERT_EQ(dashed.SetDashPattern(pattern, 2), Ok);
    ASSERT_EQ(graphics.DrawLine(&dashed, 0.5f, 6, 12, 6), Ok);
    // The dashes cover whole pixels when they start half a pixel in.
    EXPECT_EQ(surface.picture(),
              "............\n"
              "############\n"
              "############\n"
              "############\n"
              "............\n"
              "............\n"
              ".##..##..##.\n"
              "............\n"
              "............\n");
}

TEST(GdiplusPixels, RectangleOutlinesLightExactlyTheirBorder) {
    // GDI+: the outline runs through the centres of (x, y) and (x + w, y + h).
    Surface plus(10, 8, 24);
    {
        Graphics graphics(plus.dc());
        graphics.SetSmoothingMode(SmoothingModeAntiAlias);
        Pen pen(kGreen, 1);
        ASSERT_EQ(graphics.DrawRectangle(&pen, 2, 1, 5, 4), Ok);
    }
    EXPECT_EQ(plus.picture(),
              "..........\n"
              "..######..\n"
              "..#....#..\n"
              "..#....#..\n"
              "..#....#..\n"
              "..######..\n"
              "..........\n"
              "..........\n");
    // GDI: right and bottom are outside the rectangle; a wide pen is centred
    // on the one-pixel outline.
    const struct {
        RECT rect;
        int width;
        const char* picture;
    } frames[] = {
        {{2, 1, 7, 5}, 1,
         "..........\n..#####...\n..#...#...\n..#...#...\n..#####...\n..........\n..........\n..........\n"},
        {{2, 1, 8, 7}, 3,
         ".########.\n.########.\n.########.\n.###..###.\n.###..###.\n.########.\n.########.\n.########.\n"},
    };
    for (const auto& frame : frames) {
        Surface gdi(10, 8, 24);
        platform::frame_rect(gdi.dc(), frame.rect, frame.width, RGB(0, 255, 0));
        EXPECT_EQ(gdi.picture(), frame.picture) << "width " << frame.width;
    }
}

// Figures centred on the pixel (7, 5) are the same either side of it, but
// for the rounding of curves flattened to lines.
TEST(GdiplusPixels, FiguresAreSymmetricAboutTheirCentrePixel) {
    const struct {
        const char* name;
        std::function<void(Graphics&)> draw;
    } figures[] = {
        {"DrawEllipse", [](Graphics& g) { Pen pen(kGreen, 1); g.DrawEllipse(&pen, 3, 2, 8, 6); }},
        {"FillEllipse", [](Graphics& g) { SolidBrush brush(kGreen); g.FillEllipse(&brush, 3, 2, 8, 6); }},
        {"FillRectangle", [](Graphics& g) { SolidBrush brush(kGreen); g.FillRectangle(&brush, 4, 3, 6, 4); }},
        {"DrawPolygon",
         [](Graphics& g) {
             Pen pen(kGreen, 2);
             const PointF diamond[] = {{7, 1}, {11, 5}, {7, 9}, {3, 5}};
             g.DrawPolygon(&pen, diamond, 4);
         }},
    };
    for (const auto& figure : figures) {
        Surface surface(15, 11, 32);
        {
            Graphics graphics(surface.dc());
            graphics.SetSmoothingMode(SmoothingModeAntiAlias);
            figure.draw(graphics);
        }
        EXPECT_NE(surface.picture().find_first_not_of(".\n"), std::string::npos) << figure.name;
        for (int y = 0; y < 11; ++y)
            for (int k = 1; k <= 7; ++k)
                ASSERT_NEAR(surface.green(7 - k, y), surface.green(7 + k, y), 8)
                    << figure.name << " at row " << y << ", " << k << " from the centre\n" << surface.picture();
        for (int x = 0; x < 15; ++x)
            for (int k = 1; k <= 5; ++k)
                ASSERT_NEAR(surface.green(x, 5 - k), surface.green(x, 5 + k), 8)
                    << figure.name << " at column " << x << ", " << k << " from the centre\n" << surface.picture();
    }
}

TEST(GdiplusPixels, SeveralPaintersDrawOnOneSurface) {
    Surface surface(6, 2, 32);
    Graphics first(surface.dc());
    Graphics second(surface.dc());
    SolidBrush brush(kGreen);
    EXPECT_EQ(first.FillRectangle(&brush, 0, 0, 2, 1), Ok);
    EXPECT_EQ(second.FillRectangle(&brush, 2, 0, 2, 1), Ok);
    platform::fill_rect(surface.dc(), RECT{4, 0, 6, 1}, RGB(0, 255, 0));
    Surface other(6, 2, 32);
    platform::fill_rect(other.dc(), RECT{0, 0, 6, 1}, RGB(0, 255, 0));
    platform::bit_blt(surface.dc(), 0, 1, 6, 1, other.dc(), 0, 0);
    EXPECT_EQ(first.FillRectangle(&brush, 0, 0, 1, 1), Ok);
    EXPECT_EQ(surface.picture(), "######\n######\n");
}

// A picture with a distinct value in every pixel, turned by quarters and
// flipped round a centre: each pixel lands where the turn puts it, from
// 24-bit, 32-bit and alpha-carrying pictures (the last laid over the surface
// as an image of its own), also when the surface's edge cuts the picture.
TEST(GdiplusPixels, QuarterTurnsAndFlipsMapEveryPixel) {
    constexpr int w = 5, h = 3;
    auto value = [](int x, int y) { return uint32_t(0x102030 + x * 0x10 + y * 0x1000); };
    // (c, s, fx, fy): a turn by cos c, sin s after a flip of x and of y.
    const struct {
        int c, s, fx, fy;
    } turns[] = {{1, 0, -1, 1}, {1, 0, 1, -1}, {0, 1, 1, 1}, {-1, 0, 1, 1}, {0, -1, 1, 1}, {0, 1, -1, 1}};
    for (PixelFormat format : {PixelFormat24bppRGB, PixelFormat32bppRGB, PixelFormat32bppARGB}) {
        const int bytes = format == PixelFormat24bppRGB ? 3 : 4, stride = dib_stride(w, bytes * 8);
        std::vector<uint8_t> pixels(size_t(stride) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = pixels.data() + size_t(y) * stride + size_t(x) * bytes;
                p[0] = uint8_t(value(x, y)), p[1] = uint8_t(value(x, y) >> 8), p[2] = uint8_t(value(x, y) >> 16);
                if (bytes == 4)
                    p[3] = 255;
            }
        Bitmap bitmap(w, h, stride, format, pixels.data());
        for (int bits : {24, 32})
            for (const auto& t : turns)
                // Round the picture's centre: in the middle of the surface, or
                // near its top-left corner so that the edges cut it.
                for (const float centre : {3.5f, 1.5f}) {
                    Surface surface(7, 7, bits);
                    Graphics graphics(surface.dc());
                    const float cx = centre, cy = centre;
                    Matrix m;
                    m.m[0] = float(t.c * t.fx), m.m[1] = float(t.s * t.fx), m.m[2] = float(-t.s * t.fy), m.m[3] = float(t.c * t.fy);
                    m.m[4] = cx - m.m[0] * cx - m.m[2] * cy;
                    m.m[5] = cy - m.m[1] * cx - m.m[3] * cy;
                    graphics.SetTransform(m);
                    ASSERT_EQ(graphics.DrawImage(&bitmap, cx - w / 2.0f, cy - h / 2.0f, float(w), float(h)), Ok);
                    int landed = 0;
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            const float sx = float(x) + 0.5f + cx - w / 2.0f, sy = float(y) + 0.5f + cy - h / 2.0f;
                            const float dx = m.m[0] * sx + m.m[2] * sy + m.m[4], dy = m.m[1] * sx + m.m[3] * sy + m.m[5];
                            if (dx < 0 || dy < 0)
                                continue;
                            ++landed;
                            ASSERT_EQ(surface.bgr(int(dx), int(dy)), value(x, y))
                                << "format " << format << ", " << bits << " bits, turn " << t.c << " " << t.s << " "
                                << t.fx << " " << t.fy << ", centre " << centre << ", pixel " << x << ", " << y;
                        }
                    EXPECT_EQ(landed == w * h, centre > 2);
                    int lit = 0;  // and nothing else is drawn
                    for (int y = 0; y < 7; ++y)
                        for (int x = 0; x < 7; ++x)
                            lit += surface.bgr(x, y) != 0;
                    EXPECT_EQ(lit, landed);
                }
    }
}

// A picture of 2x2 blocks halved in each direction: every target pixel is
// its block's colour, on either surface, whole or cut by the surface's edge,
// and nothing lands outside the target.
TEST(GdiplusPixels, HalvedPicturesKeepEachBlocksColourAndStayInTheirBox) {
    constexpr int w = 8, h = 4;
    auto block = [](int x, int y) { return uint32_t(0x204060 + x * 0x20 + y * 0x2000); };
    for (PixelFormat format : {PixelFormat24bppRGB, PixelFormat32bppRGB}) {
        const int bytes = format == PixelFormat24bppRGB ? 3 : 4, stride = dib_stride(w, bytes * 8);
        std::vector<uint8_t> pixels(size_t(stride) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = pixels.data() + size_t(y) * stride + size_t(x) * bytes;
                const uint32_t v = block(x / 2, y / 2);
                p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16);
                if (bytes == 4)
                    p[3] = 255;
            }
        Bitmap bitmap(w, h, stride, format, pixels.data());
        for (int bits : {24, 32})
            for (const int left : {1, -2}) {
                SCOPED_TRACE(testing::Message() << "format " << format << ", " << bits << " bits, left " << left);
                Surface surface(6, 4, bits);
                Graphics graphics(surface.dc());
                ASSERT_EQ(graphics.DrawImage(&bitmap, float(left), 1.0f, w / 2.0f, h / 2.0f), Ok);
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 6; ++x) {
                        const int bx = x - left, by = y - 1;
                        const bool in = bx >= 0 && bx < w / 2 && by >= 0 && by < h / 2;
                        EXPECT_EQ(surface.bgr(x, y), in ? block(bx, by) : 0u) << x << ", " << y;
                    }
            }
    }
}

// 32-bit surfaces take scaled pictures through a faster path than 24-bit
// ones; at every size, up to boxes far beyond any surface's arithmetic, both
// must show the same pixels. On a smooth gradient the two resamplers'
// phases keep them within four levels of each other.
TEST(GdiplusPixels, ScaledPicturesAgreeOnEverySurfaceAtAnySize) {
    constexpr int w = 64, h = 36, sw = 160, sh = 90;
    const int stride = dib_stride(w, 32);
    std::vector<uint8_t> pixels(size_t(stride) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = pixels.data() + size_t(y) * stride + size_t(x) * 4;
            p[0] = uint8_t(40 + x), p[1] = uint8_t(x * 4), p[2] = uint8_t(y * 7), p[3] = 255;
        }
    Bitmap bitmap(w, h, stride, PixelFormat32bppRGB, pixels.data());
    // Boxes centred on the surface (or cut by its corner), from halved to
    // wider than an int can index a row of.
    const struct {
        float width, height;
        bool centred;
    } boxes[] = {{32, 18, true},        {192, 108, true},      {192, 108, false},    {2000, 1125, true},
                 {2000, 1125, false},   {20000, 11250, true},  {64e6f, 36e6f, true}, {64e6f, 36e6f, false},
                 {2.1e9f, 1.2e9f, true}, {1e12f, 5.6e11f, true}};
    for (const auto& box : boxes) {
        SCOPED_TRACE(testing::Message() << box.width << " x " << box.height << (box.centred ? " centred" : " cut"));
        const float left = box.centred ? (sw - box.width) / 2 : -box.width / 3, top = box.centred ? (sh - box.height) / 2 : -box.height / 3;
        Surface words(sw, sh, 32), bytes(sw, sh, 24);
        for (Surface* surface : {&words, &bytes}) {
            Graphics graphics(surface->dc());
            ASSERT_EQ(graphics.DrawImage(&bitmap, left, top, box.width, box.height), Ok);
        }
        int differing = 0;
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x)
                for (int shift : {0, 8, 16})
                    differing += std::abs(int(words.bgr(x, y) >> shift & 0xFF) - int(bytes.bgr(x, y) >> shift & 0xFF)) > 4;
        EXPECT_EQ(differing, 0);
    }
}

}  // namespace
