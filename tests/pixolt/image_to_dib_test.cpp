/*
 * Checks the decoder JIL_Image_To_DIB by writing picture files into the test home folder, decoding
 * them and comparing the outcome with a reference. Qt, libpng or hand-built bytes supply the
 * files. Apart from two direct calls with bad arguments, decoding goes through read_picture, which
 * gathers the outputs in a Decoded and takes over the pixel buffer. Pixel comparisons treat that
 * buffer as top-down rows found through the returned stride. Refused files must give their
 * particular error code and a null buffer.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <png.h>
#include <zlib.h>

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
    // Row 0 is the top line of the picture. Stepping by the stride skips the padding: with 5
    // pixels of 24 bits the stride is 16, so row 2 starts at byte 32.
    const uint8_t* row(int y) const { return pixels.get() + static_cast<size_t>(stride) * y; }
};

Decoded read_picture(const std::filesystem::path& path) {
    // The handle dies when this function returns, so the tests read the pixels after JIL_Delete;
    // the buffer has to outlive the handle that produced it and is freed on its own through
    // JUL_Free.
    Handle jil;
    Decoded d;
    // Null from the start, so a refused call that writes nothing leaves d.pixels empty, which the
    // failure tests check.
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
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before the path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    return path;
}

// 5 x 3 (odd, so DIB rows are padded): a distinct colour per pixel.
QImage colour_picture(QImage::Format format) {
    // Format_ARGB32 stores colour and alpha independently, so low alpha costs no colour precision:
    // pixel (4, 2) is red 160, green 160, blue 80, alpha 15.
    QImage image(5, 3, QImage::Format_ARGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            image.setPixel(x, y, qRgba(40 * x, 80 * y, 200 - 30 * x, 255 - 60 * x));
    return image.convertToFormat(format);
}

// Compares over the decoded size, so the reference must be at least that large. A failing ASSERT
// returns from this helper only; the caller goes on to its next case.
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
        // For 24 bits, (5 * 24 + 31) / 32 * 4 = 16: 15 bytes of pixels and one of padding. For 32
        // bits it is 20, with no padding.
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
    // Ten pixels spill into a second byte. With the first pixel in the highest bit and 1 as white,
    // row 0 has pixels 0, 3, 6 and 9 set and reads 0x92, 0x40.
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
    // The 14-byte file header. The file size in bytes 2 to 5 stays 0, and the tests still expect
    // such files to decode; the pixel offset at byte 10 is filled in below.
    std::vector<uint8_t> out = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // Written low byte first by put. The cast keeps the bit pattern of a negative height, so -2
    // goes out as FE FF FF FF.
    put(40, 4), put(2, 4), put(static_cast<uint32_t>(height), 4), put(1, 2), put(bits, 2), put(compression, 4);
    put(0, 4), put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
    const size_t palette = bits <= 8 ? (4u << bits) : 0;
    const uint32_t offset = 54 + static_cast<uint32_t>(palette);
    // With 8 bits the offset is 54 + 1024 = 1078, or 0x436, so the second byte is needed as well.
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
    // Taken literally, these alpha bytes would make the whole picture invisible, so the expected
    // result has them dropped and reports BGR.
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
    // Inverting the stored 0x80 gives 0x7F; expecting exactly 0x40 means that the six bits past
    // the 2-pixel width must come out as 0.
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
    // The closing IEND chunk takes 12 bytes, so cutting 30 also removes 18 bytes of what comes
    // before it, and the file still begins as a valid PNG.
    const auto cut_png = save_bytes(std::vector<uint8_t>(png.begin(), png.begin() + png.size() - 30), "cut.png");
    // Begins like a JPEG and then holds no picture, so it counts as damaged, not as unsupported.
    const auto bad_jpeg = save_bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 2, 0xFF, 0xFF, 0x12}, "bad.jpg");
    const auto rle_bmp = save_bytes(bmp(2, 8, 1, std::vector<uint8_t>(1024 + 8, 0)), "rle.bmp");
    // Two rows of 2 pixels need 16 bytes (6 of colour padded to 8 each), and only 3 are there.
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

void write_png_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

struct PngKind {
    const char* name;
    int color, depth;
    // colour_palette matters only for palette images; when false, the three channels of each entry
    // are equal, so a palette file holds nothing but grays.
    bool interlaced = false, transparency = false, colour_palette = true;
};

// A 5 x 3 PNG of the given kind written by libpng, every sample distinct.
std::vector<uint8_t> png_of_kind(const PngKind& kind) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, write_png_bytes, nullptr);
    png_set_IHDR(png, info, 5, 3, kind.depth, kind.color,
                 kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    const int levels = kind.depth >= 8 ? 256 : 1 << kind.depth;
    std::vector<png_color> palette;
    // The colour type sits in the loop condition, so other kinds leave the palette empty and get
    // no PLTE. Products above 255 wrap in uint8_t: red of entry 6 is 300 - 256 = 44.
    for (int i = 0; i < levels && kind.color == PNG_COLOR_TYPE_PALETTE; ++i)
        palette.push_back(kind.colour_palette ? png_color{uint8_t(i * 50), uint8_t(255 - i * 20), uint8_t(i * 7)}
                                              : png_color{uint8_t(i * 60), uint8_t(i * 60), uint8_t(i * 60)});
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    const uint8_t alphas[] = {0, 90, 180, 255};
    // Gives alpha to palette entries 0 to 3; entries beyond the table are opaque. Pixel (0, 0)
    // uses index 0 and is fully transparent, pixel (1, 0) uses index 3 with alpha 255.
    if (kind.transparency)
        png_set_tRNS(png, info, alphas, 4, nullptr);
    png_write_info(png, info);
    const int channels = png_get_channels(png, info);
    const size_t row_bytes = png_get_rowbytes(png, info);
    std::vector<std::vector<uint8_t>> rows(3, std::vector<uint8_t>(row_bytes));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < channels; ++c) {
                const int sample = (x * 7 + y * 3 + c * 5) % levels;
                if (kind.depth == 16) {
                    // High byte first: channel 0 of pixel (4, 0) gets 28 and then 124. The low
                    // byte never exceeds 124, too little for rounding to 8 bits to differ from
                    // dropping it here.
                    rows[y][(x * channels + c) * 2] = uint8_t(sample);
                    rows[y][(x * channels + c) * 2 + 1] = uint8_t(x * 31);
                } else if (kind.depth == 8) {
                    // 37 is odd, so multiplying modulo 256 keeps different samples different while
                    // spreading them: 28 becomes 1036 % 256 = 12.
                    rows[y][x * channels + c] = uint8_t(sample * 37 % 256);
                } else {
                    const int bit = x * kind.depth;
                    // These depths have one channel, so c plays no part. Pixels fill a byte from
                    // its high end: at 4 bits, x = 0 shifts by 4 and x = 1 by 0. The |= relies on
                    // rows starting as zeros.
                    rows[y][bit / 8] |= uint8_t(sample << (8 - kind.depth - bit % 8));
                }
            }
    std::vector<png_bytep> pointers;
    for (auto& row : rows)
        pointers.push_back(row.data());
    png_set_interlace_handling(png);
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Every ordinary PNG kind decodes, pixel for pixel as Qt reads it.
TEST(PixoltImageToDib, EveryPngKindDecodes) {
    const PngKind kinds[] = {
        {"gray1", PNG_COLOR_TYPE_GRAY, 1},
        {"gray2", PNG_COLOR_TYPE_GRAY, 2},
        {"gray4", PNG_COLOR_TYPE_GRAY, 4},
        {"gray8", PNG_COLOR_TYPE_GRAY, 8},
        {"gray16", PNG_COLOR_TYPE_GRAY, 16},
        {"gray_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
        {"gray_alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
        {"palette1", PNG_COLOR_TYPE_PALETTE, 1},
        {"palette4", PNG_COLOR_TYPE_PALETTE, 4},
        {"palette8", PNG_COLOR_TYPE_PALETTE, 8},
        {"palette_gray4", PNG_COLOR_TYPE_PALETTE, 4, false, false, false},
        {"palette_transparent", PNG_COLOR_TYPE_PALETTE, 8, false, true},
        {"rgb8", PNG_COLOR_TYPE_RGB, 8},
        {"rgb16", PNG_COLOR_TYPE_RGB, 16},
        {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8},
        {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
        {"rgb8_interlaced", PNG_COLOR_TYPE_RGB, 8, true},
        {"gray2_interlaced", PNG_COLOR_TYPE_GRAY, 2, true},
        {"palette_interlaced", PNG_COLOR_TYPE_PALETTE, 8, true, true},
    };
    for (const PngKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::vector<uint8_t> file = png_of_kind(kind);
        const QImage reference = QImage::fromData(file.data(), int(file.size()), "PNG").convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(reference.isNull());
        const Decoded d = read_picture(save_bytes(file, "kind.png"));
        ASSERT_EQ(d.result, JIL_OK);
        ASSERT_EQ(d.width, 5);
        ASSERT_EQ(d.height, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const QRgb c = reference.pixel(x, y);
                const uint8_t* p = d.row(y);
                if (d.format == JIL_PIXEL_BLACK_WHITE) {
                    ASSERT_EQ(((p[x / 8] >> (7 - x % 8)) & 1) * 255, qGray(c)) << x << "," << y;
                } else if (d.format == JIL_PIXEL_GRAY) {
                    ASSERT_NEAR(p[x], qGray(c), 1) << x << "," << y;
                } else {
                    const uint8_t* px = p + x * (d.bits / 8);
                    // Blue first, as the buffer stores it. At 24 bits the loop stops before alpha,
                    // which is compared only for 32-bit results.
                    const int want[] = {qBlue(c), qGreen(c), qRed(c), qAlpha(c)};
                    for (int i = 0; i < d.bits / 8; ++i)
                        ASSERT_NEAR(px[i], want[i], 1) << x << "," << y << " byte " << i;
                }
            }
    }
}

void put_be32(std::vector<uint8_t>* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(uint8_t(v >> shift));
}

// A PNG chunk; `declared` stands in the length field whatever the data holds.
void put_chunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& data, uint32_t declared) {
    put_be32(out, declared);
    // The CRC covers the type and the data but not the length, so the start is taken after the
    // length has been written.
    const size_t start = out->size();
    out->insert(out->end(), type, type + 4);
    out->insert(out->end(), data.begin(), data.end());
    put_be32(out, uint32_t(crc32(0, out->data() + start, uInt(out->size() - start))));
}

// Sizes that a file declares but does not hold are refused before anything
// that large is allocated: chunks past the chunk limits, and pictures with
// more pixels than a picture may have.
TEST(PixoltImageToDib, DeclaredSizesAreBoundedBeforeAllocating) {
    std::vector<uint8_t> huge_chunk = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    put_chunk(&huge_chunk, "IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0}, 13);
    put_chunk(&huge_chunk, "vpAg", {}, 2000000000);
    huge_chunk.resize(huge_chunk.size() - 4);  // the chunk holds nothing, not even its CRC
    // 8 signature bytes, 25 for the IHDR chunk and 8 for the length and type of vpAg.
    ASSERT_EQ(huge_chunk.size(), 41u);
    std::vector<uint8_t> big_text = huge_chunk;
    big_text.resize(33);
    // Here the declared 9437184 bytes (9 MiB) really are in the file, with a matching CRC.
    put_chunk(&big_text, "tEXt", std::vector<uint8_t>(9 << 20, 'a'), 9 << 20);

    // A JPEG's headers declaring width x height, then nothing of the picture.
    auto jpeg_header = [](int width, int height) {
        QImage tiny(8, 8, QImage::Format_RGB32);
        tiny.fill(Qt::gray);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        tiny.save(&buffer, "JPEG");
        std::vector<uint8_t> out(jpeg.begin(), jpeg.end());
        // Starts after the two opening bytes and looks for the baseline frame header, FF C0. Its
        // height comes before its width, both high byte first: 16000 is 0x3E80, written as 3E 80.
        for (size_t i = 2; i + 8 < out.size(); ++i)
            if (out[i] == 0xFF && out[i + 1] == 0xC0) {
                out[i + 5] = uint8_t(height >> 8), out[i + 6] = uint8_t(height);
                out[i + 7] = uint8_t(width >> 8), out[i + 8] = uint8_t(width);
                for (size_t j = i; j + 1 < out.size(); ++j)
                    if (out[j] == 0xFF && out[j + 1] == 0xDA) {
                        // The scan header's length counts its own two bytes, so the end is marker
                        // position + 2 + length; the compressed data behind it is cut off.
                        out.resize(j + 2 + (out[j + 2] << 8 | out[j + 3]));  // the scan header, no scan
                        break;
                    }
                break;
            }
        return out;
    };
    const uint8_t wide_bmp_size[] = {0x00, 0x40, 0x00, 0x00};  // 16384 a side
    std::vector<uint8_t> big_bmp = bmp(2, 24, 0, std::vector<uint8_t>(16, 1));
    std::copy(wide_bmp_size, wide_bmp_size + 4, big_bmp.begin() + 18);
    std::copy(wide_bmp_size, wide_bmp_size + 4, big_bmp.begin() + 22);

    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        int32_t expected;
    };
    // The JPEG and BMP pictures must fail on their declared size, with out-of-memory, before their
    // absent data is noticed as damage. 16000 a side is 256000000 pixels; 65500 a side is
    // 4290250000, which no longer fits a signed 32-bit count.
    const Case cases[] = {
        {"huge_chunk.png", huge_chunk, JIL_ERR_DAMAGED_DATA},
        {"big_text.png", big_text, JIL_ERR_DAMAGED_DATA},
        {"16000.jpg", jpeg_header(16000, 16000), JIL_ERR_OUT_OF_MEMORY},
        {"65500.jpg", jpeg_header(65500, 65500), JIL_ERR_OUT_OF_MEMORY},
        {"16384.bmp", big_bmp, JIL_ERR_OUT_OF_MEMORY},
    };
    for (const Case& c : cases) {
        const Decoded d = read_picture(save_bytes(c.file, c.name));
        EXPECT_EQ(d.result, c.expected) << c.name;
        EXPECT_EQ(d.pixels, nullptr) << c.name;
    }
}

TEST(PixoltImageToDib, ReadsAWideCharacterPath) {
    // The name goes to Qt as a UTF-8 string and to the decoder as UTF-16 from u16(), so both must
    // arrive at the same file for this to pass.
    const Decoded d = read_picture(save(colour_picture(QImage::Format_RGB888), "照片 ü.png", "PNG"));
    EXPECT_EQ(d.result, JIL_OK);
    EXPECT_EQ(d.width, 5);
}

}  // namespace
