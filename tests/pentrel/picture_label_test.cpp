/*
 * Checks how a picture label sizes its image, applies transparency, hands its settings back and
 * reports load failures. Most tests load a small in-memory image and apply the same record through
 * loaded, then look at the stored B,G,R,A pixels, a rendered surface or the record from
 * get_params. Loading sets the image, while an update changes the settings around it, which is why
 * the two can disagree and are tested against each other.
 */
#include <gtest/gtest.h>

#include <vector>

#include "pentrel/labels/gdi_picture.h"
#include "pixolt.h"
#include "tests/pentrel/label_fixtures.h"

using namespace labels_test;

namespace {

// Fills all four channels with value first, then overwrites each fourth byte, starting at index 3,
// with alpha.
std::vector<uint8_t> bgra(int w, int h, uint8_t value, uint8_t alpha) {
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4, value);
    for (size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = alpha;
    return pixels;
}

// The image is loaded before the update so that the record's settings, such as transparency, have
// pixels to act on. A failed load is recorded but does not stop the test. The caller owns the
// returned label.
CGdiPicture* loaded(const label_params& p) {
    auto* picture = new CGdiPicture(nullptr);
    EXPECT_EQ(picture->load_image_from_dib(p.picture.image_width, p.picture.image_height, p.picture.image_format,
                                           p.picture.image_data),
              0);
    picture->update(p);
    return picture;
}

TEST(PictureLabel, FitsTheImageIntoItsBoxKeepingTheAspect) {
    struct Case {
        int image_w, image_h, box_w, box_h;
        float scale;
        int w, h;
    };
    // The tighter side of the box sets the factor and fractions are cut off: 3 x 2 in 100 x 100 is
    // limited by width, and 100 * 2 / 3 gives 66. The scale applies to the box result, so 200 x
    // 100 at 0.5 is 100 x 50. For 1 x 1000 in 10 x 10 the width would be 0.1 and is raised to 1.
    const Case cases[] = {
        {3, 2, 100, 100, 1, 100, 66},
        {100, 50, 200, 200, 1, 200, 100},
        {100, 50, 200, 200, 0.5f, 100, 50},
        {1, 1000, 10, 10, 1, 1, 10},  // never 0 wide
        {50, 100, 300, 100, 1, 50, 100},
    };
    for (const Case& c : cases) {
        // Declared before the label, so the buffer its record points to outlives it.
        const auto pixels = bgra(c.image_w, c.image_h, 255, 255);
        label_params p = memory_picture(c.image_w, c.image_h, PICTURE_BGRA, pixels.data());
        p.picture.width = c.box_w;
        p.picture.height = c.box_h;
        std::unique_ptr<CGdiPicture> picture(loaded(p));
        int32_t w = 0, h = 0;
        picture->measure(&w, &h, c.scale, nullptr);
        EXPECT_EQ(w, c.w) << c.image_w << "x" << c.image_h << " in " << c.box_w << "x" << c.box_h;
        EXPECT_EQ(h, c.h) << c.image_w << "x" << c.image_h << " in " << c.box_w << "x" << c.box_h;
    }
}

TEST(PictureLabel, TransparencyScalesTheSourceAlphaAndCloningGivesItBack) {
    const auto pixels = bgra(8, 8, 255, 128);
    label_params p = memory_picture(8, 8, PICTURE_BGRA, pixels.data());
    p.picture.transparency = 50;
    std::unique_ptr<CGdiPicture> picture(loaded(p));
    // Half of the source alpha: 128 * 50 / 100 = 64.
    EXPECT_EQ(picture->pixels()[3], 64);

    Surface black(8, 8, 24);  // white at alpha 64 over black
    // White at alpha 64 over black gives 255 * 64 / 255 = 64 per channel; the tolerance of 1
    // allows for rounding in the blend.
    picture->render(0, 0, 8, 8, black.dc(), 1.0f, false);
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_NEAR(black.pixel(4, 4)[channel], 64, 1);

    label_params out;
    ASSERT_EQ(picture->get_params(&out, true), 0);
    ASSERT_NE(out.picture.image_data, pixels.data());  // a copy the caller frees
    const auto* copy = static_cast<const uint8_t*>(out.picture.image_data);
    // The clone must carry the source alpha of 128, not the scaled 64, or applying the record
    // again would fade the picture twice. The next check reads the alpha of the last pixel.
    EXPECT_EQ(copy[3], 128);
    EXPECT_EQ(copy[8 * 8 * 4 - 1], 128);
    JUL_Free(const_cast<void*>(out.picture.image_data));

    ASSERT_EQ(picture->get_params(&out, false), 0);
    EXPECT_EQ(out.picture.image_data, pixels.data());  // without cloning, the record as given
}

TEST(PictureLabel, ACopyReadAfterAnUpdateIsDescribedByTheImageItHolds) {
    // The update names a larger buffer in another layout; the label keeps
    // drawing its own 2 x 1 image, and that is what a reader gets.
    const uint8_t pixels[8] = {10, 20, 30, 255, 40, 50, 60, 255};
    std::unique_ptr<CGdiPicture> picture(loaded(memory_picture(2, 1, PICTURE_BGRA, pixels)));
    const auto larger = bgra(64, 64, 0, 255);
    label_params p = memory_picture(64, 64, PICTURE_RGB, larger.data());
    picture->update(p);

    label_params out;
    ASSERT_EQ(picture->get_params(&out, true), 0);
    // The layout comes from the update, but the size comes from the image still held.
    EXPECT_EQ(out.picture.image_format, PICTURE_RGB);
    EXPECT_EQ(out.picture.image_width, 2);
    EXPECT_EQ(out.picture.image_height, 1);
    const auto* rgb = static_cast<const uint8_t*>(out.picture.image_data);
    // The held pixels are converted to the new layout: B,G,R,A 10,20,30,255 becomes R,G,B
    // 30,20,10, with alpha dropped.
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 6), (std::vector<uint8_t>{30, 20, 10, 60, 50, 40}));
    JUL_Free(const_cast<void*>(out.picture.image_data));
}

TEST(PictureLabel, TransparencyOfAPictureWithoutAlpha) {
    std::vector<uint8_t> bgr(4 * 4 * 3, 200);  // rows of 12 bytes: already whole words
    label_params p = memory_picture(4, 4, PICTURE_BGR, bgr.data());
    // Fully transparent, so rendering must leave the layer untouched.
    p.picture.transparency = 100;
    std::unique_ptr<CGdiPicture> picture(loaded(p));
    Surface layer(4, 4, 32);
    picture->render(0, 0, 4, 4, layer.dc(), 1.0f, false);
    EXPECT_FALSE(layer.lit(2, 2));

    // The stored alpha was scaled to 0, so getting 255 back is possible only if each update starts
    // from the source alpha and not from the scaled one.
    p.picture.transparency = 0;
    EXPECT_TRUE(picture->update(p));
    picture->render(0, 0, 4, 4, layer.dc(), 1.0f, false);
    EXPECT_EQ(layer.alpha(2, 2), 255);
    EXPECT_EQ(layer.pixel(2, 2)[0], 200);

    p.picture.transparency = 30;  // 70 % of 255, in floating point
    picture->update(p);
    // 255 * 0.7 is 178.5, and the result expected is 178, not 179.
    EXPECT_EQ(picture->pixels()[3], 178);
}

TEST(PictureLabel, LoadsFilesAndMapsTheImageLibrarysFailures) {
    // A 4 x 2 BGR picture written with the image library itself.
    const std::string file = (testenv::home() / "logo.png").string();
    // Widens byte by byte, which gives the right path as long as it is plain ASCII.
    const std::u16string path(file.begin(), file.end());
    std::vector<uint8_t> rgb(12 * 2, 0);  // rows of 12 bytes: already whole words
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            rgb[size_t(y) * 12 + size_t(x) * 3] = 255;  // red
    JIL_HANDLE jil = JIL_Create();
    ASSERT_EQ(JIL_DIB_To_PNG(jil, JIL_DIB_RGB24, 4, 2, rgb.data(), path.c_str(), 96, 96), 0);
    JIL_Delete(&jil);

    CGdiPicture picture(nullptr);
    ASSERT_EQ(picture.load_image_from_file(path.c_str()), 0);
    EXPECT_EQ(picture.image_width(), 4);
    EXPECT_EQ(picture.image_height(), 2);
    EXPECT_EQ(picture.pixels()[2], 255);  // B,G,R,A: red
    EXPECT_EQ(picture.pixels()[3], 255);

    CGdiPicture missing(nullptr);
    EXPECT_EQ(missing.load_image_from_file(u"/nonexistent/logo.png"), JGL_ERR_PICTURE_FILE_6);
    EXPECT_EQ(missing.load_image_from_file(nullptr), JGL_ERR_NULL_POINTER);
    CGdiPicture memory(nullptr);
    const uint8_t one[4] = {};
    // Each call below has one bad argument, so each error code can be tied to its cause: a zero
    // width, an unknown format, a null buffer.
    EXPECT_EQ(memory.load_image_from_dib(0, 1, PICTURE_BGRA, one), JGL_ERR_INVALID_SIZE);
    EXPECT_EQ(memory.load_image_from_dib(1, 1, 7, one), JGL_ERR_INVALID_PIXEL_FORMAT);
    EXPECT_EQ(memory.load_image_from_dib(1, 1, PICTURE_BGRA, nullptr), JGL_ERR_NULL_POINTER);
}

}  // namespace
