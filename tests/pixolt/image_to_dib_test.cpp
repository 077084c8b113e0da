#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <cstdlib>
#include <fstream>

#include "tests/pixolt/pixolt_test_support.h"
#include "tests/support/test_env.h"

namespace {

using namespace pixolt_test;

struct Decoded {
    int32_t result = -1;
    int bits = 0, format = 0, width = 0, height = 0, stride = 0;
    owned pixels;
    const uint8_t* row(int y) const { return pixels.get() + static_cast<size_t>(stride) * y; }
};

Decoded read_picture(const std::filesystem::path& path) {
    Handle jil;
    Decoded d;
    void* pixels = nullptr;
    d.result = JIL_Image_To_DIB(jil, u16(path).c_str(), &d.bits, &d.format, &d.width, &d.height, &d.stride, &pixels);
    d.pixels.reset(static_cast<uint8_t*>(pixels));
    return d;
}

std::filesystem::path save(const QImage& image, const char* name, const char* format, int quality = -1) {
    const auto path = testenv::home() / name;
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()), format, quality));
    return path;
}

std::filesystem::path save_bytes(const std::vector<uint8_t>& data, const char* name) {
    const auto path = testenv::home() / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    return path;
}

// 5 x 3 (odd, so DIB rows are padded): a distinct colour per pixel.
QImage colour_picture(QImage::Format format) {
    QImage image(5, 3, QImage::Format_ARGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            image.setPixel(x, y, qRgba(40 * x, 80 * y, 200 - 30 * x, 255 - 60 * x));
    return image.convertToFormat(format);
}

void expect_bgr(const Decoded& d, const QImage& reference, int tolerance) {
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
            const QRgb c = reference.pixel(x, y);
            const uint8_t* p = d.row(y) + x * (d.bits / 8);
            ASSERT_NEAR(p[0], qBlue(c), tolerance) << x << "," << y;
            ASSERT_NEAR(p[1], qGreen(c), tolerance) << x << "," << y;
            ASSERT_NEAR(p[2], qRed(c), tolerance) << x << "," << y;
            if (d.format == JIL_PIXEL_BGRA) {
                ASSERT_EQ(p[3], qAlpha(c)) << x << "," << y;
            }
        }
}

TEST(PixoltImageToDib, ColourFilesGiveTopDownBgrOrBgra) {
    QImage flat(5, 3, QImage::Format_RGB32);  // JPEG keeps a flat colour close
    flat.fill(qRgb(10, 120, 230));
    struct Case {
        const char* file;
        const char* kind;
        QImage reference;
        int format, bits, tolerance;
    };
    const Case cases[] = {
        {"rgb.png", "PNG", colour_picture(QImage::Format_RGB888), JIL_PIXEL_BGR, 24, 0},
        {"argb.png", "PNG", colour_picture(QImage::Format_ARGB32), JIL_PIXEL_BGRA, 32, 0},
        {"rgb.bmp", "BMP", colour_picture(QImage::Format_RGB32), JIL_PIXEL_BGR, 24, 0},
        {"rgb.jpg", "JPEG", flat, JIL_PIXEL_BGR, 24, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QImage& reference = c.reference;
        const Decoded d = read_picture(save(reference, c.file, c.kind, 100));
        ASSERT_EQ(d.result, JIL_OK);
        EXPECT_EQ(d.format, c.format);
        EXPECT_EQ(d.bits, c.bits);
        EXPECT_EQ(d.width, 5);
        EXPECT_EQ(d.height, 3);
        EXPECT_EQ(d.stride, static_cast<int>(stride(5, c.bits)));
        expect_bgr(d, reference, c.tolerance);
    }
}

TEST(PixoltImageToDib, GrayAndMonochromeFilesKeepTheirLayout) {
    QImage gray(9, 2, QImage::Format_Grayscale8);
    for (int x = 0; x < 9; ++x) {
        gray.scanLine(0)[x] = static_cast<uint8_t>(x * 30);
        gray.scanLine(1)[x] = static_cast<uint8_t>(255 - x * 30);
    }
    QImage mono(10, 2, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int x = 0; x < 10; ++x) {
        mono.setPixel(x, 0, x % 3 == 0);
        mono.setPixel(x, 1, x % 3 != 0);
    }
    struct Case {
        const char* file;
        const char* kind;
        const QImage* reference;
        int format;
    };
    const Case cases[] = {
        {"gray.png", "PNG", &gray, JIL_PIXEL_GRAY}, {"gray.bmp", "BMP", &gray, JIL_PIXEL_GRAY},
        {"gray.jpg", "JPEG", &gray, JIL_PIXEL_GRAY}, {"mono.png", "PNG", &mono, JIL_PIXEL_BLACK_WHITE},
        {"mono.bmp", "BMP", &mono, JIL_PIXEL_BLACK_WHITE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Decoded d = read_picture(save(*c.reference, c.file, c.kind, 100));
        ASSERT_EQ(d.result, JIL_OK);
        EXPECT_EQ(d.format, c.format);
        ASSERT_EQ(d.width, c.reference->width());
        ASSERT_EQ(d.height, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < d.width; ++x) {
                const int expected = qGray(c.reference->pixel(x, y));
                const int got = c.format == JIL_PIXEL_GRAY ? d.row(y)[x]
                                                           : ((d.row(y)[x / 8] >> (7 - x % 8)) & 1) * 255;
                ASSERT_NEAR(got, expected, c.kind == std::string("JPEG") ? 3 : 0) << x << "," << y;
            }
    }
}

// A 2 x 2 BMP with a 40-byte header and the given bit count, rows as given.
std::vector<uint8_t> bmp(int32_t height, uint16_t bits, uint32_t compression, std::vector<uint8_t> palette_and_rows) {
    std::vector<uint8_t> out = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(40, 4), put(2, 4), put(static_cast<uint32_t>(height), 4), put(1, 2), put(bits, 2), put(compression, 4);
    put(0, 4), put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
    const size_t palette = bits <= 8 ? (4u << bits) : 0;
    const uint32_t offset = 54 + static_cast<uint32_t>(palette);
    out[10] = static_cast<uint8_t>(offset), out[11] = static_cast<uint8_t>(offset >> 8);
    out.insert(out.end(), palette_and_rows.begin(), palette_and_rows.end());
    return out;
}

TEST(PixoltImageToDib, BmpRowOrderAlphaAndInvertedPalettes) {
    // Top-down (negative height) 32-bit with alpha.
    const Decoded top_down = read_picture(save_bytes(
        bmp(-2, 32, 0, {1, 2, 3, 4, 5, 6, 7, 8, /* row 2 */ 9, 10, 11, 12, 13, 14, 15, 16}), "top.bmp"));
    ASSERT_EQ(top_down.result, JIL_OK);
    EXPECT_EQ(top_down.format, JIL_PIXEL_BGRA);
    EXPECT_EQ(std::vector<uint8_t>(top_down.row(0), top_down.row(0) + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));

    // 32-bit whose fourth bytes are all 0 never used them: opaque.
    const Decoded unused_alpha = read_picture(save_bytes(bmp(2, 32, 0, {50, 50, 50, 0, 50, 50, 50, 0, 50, 50, 50, 0, 50, 50, 50, 0}), "x.bmp"));
    ASSERT_EQ(unused_alpha.result, JIL_OK);
    EXPECT_EQ(unused_alpha.format, JIL_PIXEL_BGR);
    EXPECT_EQ(unused_alpha.row(0)[0], 50);

    // Bottom-up 1-bit with white first in the palette: bits are flipped to
    // Pixolt's 1-is-white, and the first stored row becomes the last.
    const Decoded inverted = read_picture(save_bytes(
        bmp(2, 1, 0, {255, 255, 255, 0, 0, 0, 0, 0, /* bottom */ 0x40, 0, 0, 0, /* top */ 0x80, 0, 0, 0}),
        "inv.bmp"));
    ASSERT_EQ(inverted.result, JIL_OK);
    EXPECT_EQ(inverted.format, JIL_PIXEL_BLACK_WHITE);
    EXPECT_EQ(inverted.row(0)[0], 0x40);  // top row: pixel 0 black (index 1), pixel 1 white
    EXPECT_EQ(inverted.row(1)[0], 0x80);
}

TEST(PixoltImageToDib, FailuresNameTheirCause) {
    const auto garbage = save_bytes({'h', 'e', 'l', 'l', 'o'}, "notes.png");
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        colour_picture(QImage::Format_RGB888).save(&buffer, "PNG");
    }
    const auto cut_png = save_bytes(std::vector<uint8_t>(png.begin(), png.begin() + png.size() - 30), "cut.png");
    const auto bad_jpeg = save_bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 2, 0xFF, 0xFF, 0x12}, "bad.jpg");
    const auto rle_bmp = save_bytes(bmp(2, 8, 1, std::vector<uint8_t>(1024 + 8, 0)), "rle.bmp");
    const auto cut_bmp = save_bytes(bmp(2, 24, 0, {1, 2, 3}), "cut.bmp");
    const auto tallest_bmp = save_bytes(bmp(INT32_MIN, 24, 0, std::vector<uint8_t>(64, 1)), "tallest.bmp");

    struct Case {
        std::filesystem::path path;
        int32_t expected;
    };
    const Case cases[] = {
        {testenv::home() / "missing.png", JIL_ERR_FILE_ACCESS},
        {testenv::home(), JIL_ERR_FILE_ACCESS},  // a folder
        {garbage, JIL_ERR_UNSUPPORTED_FORMAT},
        {rle_bmp, JIL_ERR_UNSUPPORTED_FORMAT},
        {cut_png, JIL_ERR_DAMAGED_DATA},
        {bad_jpeg, JIL_ERR_DAMAGED_DATA},
        {cut_bmp, JIL_ERR_DAMAGED_DATA},
        {tallest_bmp, JIL_ERR_DAMAGED_DATA},  // a height whose negation overflows
    };
    for (const Case& c : cases) {
        const Decoded d = read_picture(c.path);
        EXPECT_EQ(d.result, c.expected) << c.path;
        EXPECT_EQ(d.pixels, nullptr);
    }

    Handle jil;
    int format, width, height;
    void* pixels = nullptr;
    EXPECT_EQ(JIL_Image_To_DIB(jil, nullptr, nullptr, &format, &width, &height, nullptr, &pixels),
              JIL_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(JIL_Image_To_DIB(nullptr, u"x.png", nullptr, &format, &width, &height, nullptr, &pixels),
              JIL_ERR_INVALID_ARGUMENT);
}

TEST(PixoltImageToDib, ReadsAWideCharacterPath) {
    const Decoded d = read_picture(save(colour_picture(QImage::Format_RGB888), "照片 ü.png", "PNG"));
    EXPECT_EQ(d.result, JIL_OK);
    EXPECT_EQ(d.width, 5);
}

}  // namespace
