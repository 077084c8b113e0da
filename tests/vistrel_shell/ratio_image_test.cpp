/*
 * Checks the shell's display-ratio search and its picture helpers. The ratio tests seed the output
 * variables with values that show whether the function wrote to them, and the picture tests
 * compare raw bytes, sizes and return values of small QImages.
 */
#include <gtest/gtest.h>

#include "vistrel/shell_core/display_ratio.h"
#include "vistrel/shell_core/png_resource.h"

namespace {

struct RatioCase {
    int target, max_width, max_height, width, height;
};

class FindRatioTest : public testing::TestWithParam<RatioCase> {};

TEST_P(FindRatioTest, FirstMatchCountingDown) {
    int width = -7, height = -7;
    FindRatio(GetParam().target, GetParam().max_width, GetParam().max_height, &width, &height);
    EXPECT_EQ(width, GetParam().width);
    EXPECT_EQ(height, GetParam().height);
}

// The target is width * 100 / height, truncated: 1447 by 1080 gives 133.98, so 133, while 1448
// would give 134. The largest value within 1920 by 1080 is 192000, at height 1, so 192001 has no
// match.
INSTANTIATE_TEST_SUITE_P(Cases, FindRatioTest,
                         testing::Values(RatioCase{177, 1920, 1080, 1920, 1080}, RatioCase{133, 1920, 1080, 1447, 1080},
                                         RatioCase{56, 1920, 1080, 615, 1080},
                                         RatioCase{192001, 1920, 1080, -7, -7},  // unreachable: outputs kept
                                         RatioCase{100, 0, 0, -7, -7}));

// The expected pairs are not in lowest terms: 1920 and 1080 are divided by 5, as are 1280 and 720.
TEST(DisplayRatioTest, ReducedRatios) {
    int first = 0, second = -1;
    GetDisplayRatio(1920, 1080, &first, &second);
    EXPECT_EQ(first, 384);
    EXPECT_EQ(second, 216);

    first = 0, second = -1;
    GetDisplayRatio(1280, 720, &first, &second);
    EXPECT_EQ(first, 256);
    EXPECT_EQ(second, 144);

    first = 5, second = -1;
    GetDisplayRatio(0, 0, &first, &second);  // nothing to divide: no search
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, -1);
}

TEST(PremultiplyAlphaTest, ScalesColoursByAlphaOnce) {
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(50, 100, 200, 128));  // bytes B, G, R, A = 200, 100, 50, 128
    image.setPixel(1, 0, qRgba(255, 255, 255, 0));
    PremultiplyAlpha(&image);
    const uchar* bytes = image.constScanLine(0);
    // Each colour becomes colour * alpha / 255, rounded to whole numbers: 200 * 128 / 255 is about
    // 100.4, stored as 100.
    EXPECT_EQ((std::vector<int>{bytes[0], bytes[1], bytes[2], bytes[3]}), (std::vector<int>{100, 50, 25, 128}));
    EXPECT_EQ((std::vector<int>{bytes[4], bytes[5], bytes[6], bytes[7]}), (std::vector<int>{0, 0, 0, 0}));
    PremultiplyAlpha(&image);  // the picture stays as drawn
    EXPECT_EQ(image.constScanLine(0)[0], 100);
    PremultiplyAlpha(nullptr);
}

TEST(PngResourceTest, LoadsTheBackgroundPicture) {
    // Starts at another size and without alpha, so the checks prove that the picture was replaced.
    QImage image(3, 3, QImage::Format_RGB32);
    ASSERT_TRUE(LoadPngResource(&image, 249, "PNG"));
    EXPECT_EQ(image.size(), QSize(48, 48));
    EXPECT_TRUE(image.hasAlphaChannel());
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);     // transparent corner
    EXPECT_EQ(qAlpha(image.pixel(24, 28)), 255);  // the lens

    EXPECT_FALSE(LoadPngResource(&image, 250, "PNG"));
    EXPECT_TRUE(image.isNull());  // what it held was released
    EXPECT_FALSE(LoadPngResource(&image, 249, "BMP"));
    EXPECT_FALSE(LoadPngResource(nullptr, 249, "PNG"));
}

}  // namespace
