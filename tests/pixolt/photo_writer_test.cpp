/*
 * Writes one generated RGB picture through JIL_DIB_To_JPEG, JIL_DIB_To_PNG and JIL_DIB_To_BMP,
 * then reads the files back with TurboJPEG, libpng and Qt, and once more with JIL_Image_To_DIB.
 * The source rows come padded from photo, and rgb_at finds a pixel in them, so both depend on the
 * same stride. PNG and BMP must match exactly, JPEG within 12 levels a channel. The last test
 * makes writes that have to be refused and checks that they leave no file.
 */
#include <gtest/gtest.h>

#include <png.h>
#include <turbojpeg.h>

#include <QImage>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "tests/pixolt/pixolt_test_support.h"
#include "tests/support/test_env.h"

namespace {

using namespace pixolt_test;

constexpr int kWidth = 33, kHeight = 17;  // 33 * 3 = 99 bytes: rows need padding

// RGB rows padded to 4 bytes, as the renderer's capture hands them over; a
// smooth picture so that JPEG keeps it close.
std::vector<uint8_t> photo() {
    // stride(33, 24) = (792 + 31) / 32 * 4 = 100, so each row ends in one byte of padding.
    const size_t row = stride(kWidth, 24);
    std::vector<uint8_t> rgb(row * kHeight, 0xEE);  // junk in the padding must not show
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &rgb[row * y + x * 3];
            // Red and green climb in small steps to 224 and blue stays constant, and neither
            // product overflows a byte.
            p[0] = static_cast<uint8_t>(x * 7), p[1] = static_cast<uint8_t>(y * 14), p[2] = 128;
        }
    return rgb;
}

const uint8_t* rgb_at(const std::vector<uint8_t>& rgb, int x, int y) { return &rgb[stride(kWidth, 24) * y + x * 3]; }

std::vector<uint8_t> file_bytes(const std::filesystem::path& path) {
    // A file that cannot be opened yields an empty vector, so callers check the size with an
    // ASSERT before they index into it.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(PixoltPhoto, JpegHasTheSizePixelsAndA96DpiDensity) {
    const auto rgb = photo();
    const auto path = testenv::home() / "photo.jpg";
    Handle jil;
    ASSERT_EQ(JIL_DIB_To_JPEG(jil, JIL_DIB_RGB24, kWidth, kHeight, rgb.data(), u16(path).c_str(), 75, 96, 96), JIL_OK);

    const auto jpeg = file_bytes(path);
    ASSERT_GT(jpeg.size(), 20u);
    // JFIF APP0 right after SOI: units 1 (dots per inch), 96 x 96.
    EXPECT_EQ(std::string(jpeg.begin() + 6, jpeg.begin() + 11), std::string("JFIF\0", 5));
    EXPECT_EQ(jpeg[13], 1);
    // Densities are stored high byte first; << binds tighter than |, so 0x00, 0x60 gives 96.
    EXPECT_EQ(jpeg[14] << 8 | jpeg[15], 96);
    EXPECT_EQ(jpeg[16] << 8 | jpeg[17], 96);

    tjhandle tj = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    ASSERT_EQ(tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colorspace), 0);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    std::vector<uint8_t> decoded(kWidth * kHeight * 3);
    // A pitch of 0 means rows without padding, hence the plain (y * kWidth + x) * 3 index below,
    // while rgb_at steps over the padding of the source.
    ASSERT_EQ(tjDecompress2(tj, jpeg.data(), jpeg.size(), decoded.data(), kWidth, 0, kHeight, TJPF_RGB, 0), 0);
    tjDestroy(tj);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(decoded[(y * kWidth + x) * 3 + c], rgb_at(rgb, x, y)[c], 12) << x << "," << y;
}

TEST(PixoltPhoto, PngIsExactWithAPhysChunk) {
    const auto rgb = photo();
    const auto path = testenv::home() / "photo.png";
    Handle jil;
    ASSERT_EQ(JIL_DIB_To_PNG(jil, JIL_DIB_RGB24, kWidth, kHeight, rgb.data(), u16(path).c_str(), 96, 96), JIL_OK);

    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    // The identity transform leaves samples as stored, so the comparison sees what the writer put
    // into the file.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    EXPECT_EQ(png_get_image_width(png, info), static_cast<png_uint_32>(kWidth));
    EXPECT_EQ(png_get_image_height(png, info), static_cast<png_uint_32>(kHeight));
    EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_RGB);
    png_uint_32 x_ppm = 0, y_ppm = 0;
    int unit = -1;
    ASSERT_TRUE(png_get_pHYs(png, info, &x_ppm, &y_ppm, &unit));
    EXPECT_EQ(unit, PNG_RESOLUTION_METER);
    // 96 / 0.0254 = 3779.5 dots per metre, rounded to 3780.
    EXPECT_EQ(x_ppm, 3780u);  // 96 dpi
    EXPECT_EQ(y_ppm, 3780u);
    png_bytepp rows = png_get_rows(png, info);
    // Compares 99 bytes a row, leaving the source padding out. The rows belong to libpng and go
    // away with png_destroy_read_struct, so this has to come first.
    for (int y = 0; y < kHeight; ++y)
        ASSERT_EQ(std::memcmp(rows[y], rgb_at(rgb, 0, y), kWidth * 3), 0) << "row " << y;
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
}

TEST(PixoltPhoto, BmpIsExact24BitWithTheResolution) {
    const auto rgb = photo();
    const auto path = testenv::home() / "photo.bmp";
    Handle jil;
    ASSERT_EQ(JIL_DIB_To_BMP(jil, JIL_DIB_RGB24, kWidth, kHeight, rgb.data(), u16(path).c_str(), 96, 96), JIL_OK);

    const auto bytes = file_bytes(path);
    ASSERT_GE(bytes.size(), 54u);
    EXPECT_EQ(bytes[28], 24);  // bits per pixel
    const QImage image(QString::fromStdString(path.string()), "BMP");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), kWidth);
    EXPECT_EQ(image.height(), kHeight);
    EXPECT_EQ(image.dotsPerMeterX(), 3780);
    EXPECT_EQ(image.dotsPerMeterY(), 3780);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* p = rgb_at(rgb, x, y);
            ASSERT_EQ(image.pixel(x, y), qRgb(p[0], p[1], p[2])) << x << "," << y;
        }
}

TEST(PixoltPhoto, OwnDecoderReadsBackEveryPhotoFormat) {
    const auto rgb = photo();
    Handle jil;
    struct Written {
        const char* name;
        int tolerance;
    };
    for (const Written& w : {Written{"p.png", 0}, Written{"p.bmp", 0}, Written{"p.jpg", 12}}) {
        SCOPED_TRACE(w.name);
        const auto path = testenv::home() / w.name;
        const std::u16string file = u16(path);
        const std::string ext = path.extension().string();
        // Layout 0 is accepted by the three writers, while the next test has the JPEG writer
        // refuse 1 as unknown.
        const int32_t written =
            ext == ".png"   ? JIL_DIB_To_PNG(jil, 0, kWidth, kHeight, rgb.data(), file.c_str(), 96, 96)
            : ext == ".bmp" ? JIL_DIB_To_BMP(jil, 0, kWidth, kHeight, rgb.data(), file.c_str(), 96, 96)
                            : JIL_DIB_To_JPEG(jil, 0, kWidth, kHeight, rgb.data(), file.c_str(), 75, 96, 96);
        ASSERT_EQ(written, JIL_OK);
        int format = 0, width = 0, height = 0, row = 0;
        void* pixels = nullptr;
        // The bits output is passed as null and the call must still succeed: that output is
        // optional.
        ASSERT_EQ(JIL_Image_To_DIB(jil, file.c_str(), nullptr, &format, &width, &height, &row, &pixels), JIL_OK);
        owned owned_pixels(static_cast<uint8_t*>(pixels));
        ASSERT_EQ(format, JIL_PIXEL_BGR);
        ASSERT_EQ(width, kWidth);
        ASSERT_EQ(height, kHeight);
        // The decoder returns blue first and the source has red first: 2 - c maps red (c = 0) to
        // byte 2 and blue to byte 0.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(owned_pixels.get()[row * y + x * 3 + 2 - c], rgb_at(rgb, x, y)[c], w.tolerance);
    }
}

TEST(PixoltPhoto, RefusedWritesLeaveNoFile) {
    const auto rgb = photo();
    Handle jil;
    const auto path = testenv::home() / "refused.jpg";
    const std::u16string file = u16(path);
    struct Case {
        const char* what;
        int32_t result;
        int32_t expected;
    };
    // The writers run while this table is being built, in the order written, so the results are
    // complete before the first comparison. Each call has one thing wrong, so its code can only
    // come from that check.
    const Case cases[] = {
        {"bad handle", JIL_DIB_To_JPEG(nullptr, 0, kWidth, kHeight, rgb.data(), file.c_str(), 75, 96, 96),
         JIL_ERR_INVALID_ARGUMENT},
        {"unknown layout", JIL_DIB_To_JPEG(jil, 1, kWidth, kHeight, rgb.data(), file.c_str(), 75, 96, 96),
         JIL_ERR_INVALID_ARGUMENT},
        {"no pixels", JIL_DIB_To_PNG(jil, 0, kWidth, kHeight, nullptr, file.c_str(), 96, 96),
         JIL_ERR_INVALID_ARGUMENT},
        {"zero width", JIL_DIB_To_BMP(jil, 0, 0, kHeight, rgb.data(), file.c_str(), 96, 96),
         JIL_ERR_INVALID_ARGUMENT},
        {"quality 0", JIL_DIB_To_JPEG(jil, 0, kWidth, kHeight, rgb.data(), file.c_str(), 0, 96, 96),
         JIL_ERR_INVALID_ARGUMENT},
        {"quality 101", JIL_DIB_To_JPEG(jil, 0, kWidth, kHeight, rgb.data(), file.c_str(), 101, 96, 96),
         JIL_ERR_INVALID_ARGUMENT},
        {"0 dpi", JIL_DIB_To_PNG(jil, 0, kWidth, kHeight, rgb.data(), file.c_str(), 0, 96),
         JIL_ERR_INVALID_ARGUMENT},
        {"no folder", JIL_DIB_To_JPEG(jil, 0, kWidth, kHeight, rgb.data(),
                                      u16(testenv::home() / "none" / "x.jpg").c_str(), 75, 96, 96),
         JIL_ERR_FILE_ACCESS},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
    // The calls share this path, apart from the one into a folder that does not exist, so a single
    // check shows that no refused call left the file behind.
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
