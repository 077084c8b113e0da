// The renderer's decorations and outputs through its exports: settings,
// overlays in the window, the blend frame, captured pictures, label drawing
// and label queries.
#include <algorithm>
#include <functional>

#include "tests/pentrel/label_fixtures.h"
#include "tests/pentrel/renderer_fixture.h"

namespace {

class OutputsTest : public RendererTest {
protected:
    // One camera of a solid colour, rendered, on a window of its own.
    void solid_camera(int number, platform::HeadlessWindow& window, FakeDecoder& decoder, uint32_t color) {
        ASSERT_EQ(add(number, window, decoder), 0);
        decoder.fill(color);
        ASSERT_EQ(render(number, decoder, view()), 0);
    }
    Presented shown(int number, platform::HeadlessWindow& window) {
        EXPECT_EQ(JGL_Update(renderer, number, false), 0);
        return Presented(window);
    }
};

TEST_F(OutputsTest, SetterCodes) {
    platform::HeadlessWindow window(64, 64), sink(64, 64);
    FakeDecoder decoder(64, 64);
    ASSERT_EQ(add(1, window, decoder), 0);

    struct Position {
        float rect[4];
        int expected;
    };
    const Position positions[] = {
        {{0, 0, 0.5f, 1}, 0},       {{0.5f, 0, 0.5f, 1}, 45},  // left not below right
        {{0, 0, 1.004f, 1}, 0},     // 100.4 truncates to 100
        {{-0.001f, 0, 1, 1}, 0},    // -0.1 truncates to 0
        {{0, 0.2f, 1, 0.1f}, 45},   {{0, 0, 1.02f, 1}, 45},
    };
    for (const auto& p : positions)
        EXPECT_EQ(JGL_SetCameraPoistion(renderer, 1, p.rect), p.expected) << p.rect[0] << " " << p.rect[2];
    const float whole[4] = {0, 0, 1, 1};
    EXPECT_EQ(JGL_SetCameraPoistion(renderer, 0, whole), 18);
    EXPECT_EQ(JGL_SetCameraPoistion(renderer, 2, whole), 24);

    EXPECT_EQ(JGL_SetGridlines(renderer, 1, 3, 0, 0, 0xFFFFFFFF), 65);  // lines without a width
    EXPECT_EQ(JGL_SetGridlines(renderer, 1, 0, 0, 0, 0xFFFFFFFF), 0);   // off
    EXPECT_EQ(JGL_SetGridlines(renderer, 0, 1, 1, 1, 0xFFFFFFFF), 24);  // no range check, just no camera

    const float slider[4] = {0, 0, 1, 1}, bad_box[4] = {0.5f, 0, 0.2f, 1};
    const uint32_t gradient[2] = {0xFF0000FF, 0xFFFF0000};
    EXPECT_EQ(JGL_SetScanbox(renderer, 1, slider, gradient, bad_box, 0, 0xFFFFFFFF), 0);  // off: box unchecked
    EXPECT_EQ(JGL_SetScanbox(renderer, 1, slider, gradient, bad_box, 4, 0xFFFFFFFF), 45);

    EXPECT_EQ(JGL_SetCameraBorder(renderer, -2, 1, 0), 18);
    EXPECT_EQ(JGL_SetCameraBorder(renderer, 3, 1, 0), 24);
    EXPECT_EQ(JGL_SetBlur(renderer, 0, whole, 3, false), 18);
    EXPECT_EQ(JGL_SetGlassMask(renderer, 3, whole, false, 0), 24);

    EXPECT_EQ(JGL_EnableMagnifier(renderer, 1, 0, 10, 20, 20, 1, 0), 14);
    EXPECT_EQ(JGL_Magnifier(renderer, 1, 5, 5), 31);
    EXPECT_TRUE(logged("resource has not been initialized"));
    EXPECT_EQ(JGL_EnableMagnifier(renderer, 1, 10, 10, 20, 20, 1, 0), 0);
    EXPECT_EQ(JGL_EnableMagnifier(renderer, 1, 10, 10, 20, 20, 1, 0), 32);
    EXPECT_EQ(JGL_DisableMagnifier(renderer, 3), 24);
    EXPECT_EQ(JGL_DisableMagnifier(renderer, 1), 0);
    EXPECT_EQ(JGL_EnableMagnifier(renderer, 1, 10, 10, 20, 20, 1, 0), 0);

    EXPECT_EQ(JGL_DisableSink(renderer), 27);
    EXPECT_EQ(JGL_Sink(renderer, nullptr, false), 27);
    EXPECT_EQ(JGL_EnableSink(renderer, &sink, 0), 0);
    EXPECT_EQ(JGL_EnableSink(renderer, &sink, 0), 28);
    EXPECT_EQ(JGL_SetGridlines(renderer, 9, 2, 2, 1, 0xFFFFFFFF), 0);  // the sink takes them
    EXPECT_EQ(JGL_DisableSink(renderer), 0);
    EXPECT_EQ(JGL_DisableSink(renderer), 27);

    FakeDecoder encoder(32, 32);
    EXPECT_EQ(JGL_EnableBlend(renderer, nullptr, 0), 2);
    EXPECT_EQ(JGL_DisableBlend(renderer), 29);
    video_frame* out = nullptr;
    EXPECT_EQ(JGL_Blend(renderer, &out), 29);
    EXPECT_EQ(JGL_EnableBlend(renderer, &encoder.shared, 0), 0);
    EXPECT_EQ(JGL_EnableBlend(renderer, &encoder.shared, 0), 30);
    EXPECT_EQ(JGL_Blend(renderer, nullptr), 2);
    EXPECT_EQ(JGL_DisableBlend(renderer), 0);
}

TEST_F(OutputsTest, GridLinesScanBoxAndGlassMaskPixels) {
    platform::HeadlessWindow grid_window(400, 300), box_window(200, 100), glass_window(100, 100);
    FakeDecoder grid(400, 300), box(200, 100), glass(100, 100);
    solid_camera(1, grid_window, grid, kBlack);
    solid_camera(2, box_window, box, kBlack);
    solid_camera(3, glass_window, glass, kBlack);

    ASSERT_EQ(JGL_SetGridlines(renderer, 1, 3, 0, 3, 0xFFFFFFFF), 0);
    const Presented lines = shown(1, grid_window);
    for (int y : {75, 150, 225})
        EXPECT_TRUE(near_color(lines.at(200, y), kWhite)) << y;
    for (int y : {40, 100, 200})
        EXPECT_TRUE(near_color(lines.at(200, y), kBlack)) << y;
    // As many lines as an unsigned holds: none fits between two rows, and the
    // window is still drawn, its vertical line in place.
    ASSERT_EQ(JGL_SetGridlines(renderer, 1, 0xFFFFFFFF, 1, 3, 0xFFFFFFFF), 0);
    const Presented crowded = shown(1, grid_window);
    EXPECT_TRUE(near_color(crowded.at(200, 100), kWhite));
    EXPECT_TRUE(near_color(crowded.at(100, 100), kBlack));
    ASSERT_EQ(JGL_SetGridlines(renderer, 1, 0, 0, 0, 0), 0);

    // Pen 4 on a box of 0.1 to 0.9: the outline runs from (22, 12) to (178, 88).
    const float slider[4] = {0, 0, 1, 1}, box_rect[4] = {0.1f, 0.1f, 0.9f, 0.9f};
    const uint32_t green[2] = {0xFF00FF00, 0xFF00FF00};
    ASSERT_EQ(JGL_SetScanbox(renderer, 2, slider, green, box_rect, 4, 0xFF0000FF), 0);
    Presented scan = shown(2, box_window);
    EXPECT_TRUE(near_color(scan.at(22, 50), kRed));
    EXPECT_TRUE(near_color(scan.at(178, 50), kRed));
    EXPECT_TRUE(near_color(scan.at(100, 12), kRed));
    EXPECT_TRUE(near_color(scan.at(100, 50), kGreen));  // the slider fills the inside
    EXPECT_TRUE(near_color(scan.at(10, 50), kBlack));
    const float no_slider[4] = {0.6f, 0, 0.4f, 1};  // left past right: only the box
    ASSERT_EQ(JGL_SetScanbox(renderer, 2, no_slider, green, box_rect, 4, 0xFF0000FF), 0);
    scan = shown(2, box_window);
    EXPECT_TRUE(near_color(scan.at(100, 50), kBlack));
    EXPECT_TRUE(near_color(scan.at(22, 50), kRed));

    // Red at alpha 128 over black gives (128, 0, 0); negated, the bands round it.
    const float middle[4] = {0.25f, 0.25f, 0.75f, 0.75f};
    ASSERT_EQ(JGL_SetGlassMask(renderer, 3, middle, false, 0x800000FF), 0);
    ASSERT_EQ(render(3, glass, view()), 0);
    Presented mask = shown(3, glass_window);
    EXPECT_TRUE(near_color(mask.at(50, 50), 0x800000, 1));
    EXPECT_TRUE(near_color(mask.at(10, 10), kBlack, 1));
    ASSERT_EQ(JGL_SetGlassMask(renderer, 3, middle, true, 0x800000FF), 0);
    ASSERT_EQ(render(3, glass, view()), 0);
    mask = shown(3, glass_window);
    EXPECT_TRUE(near_color(mask.at(50, 50), kBlack, 1));
    EXPECT_TRUE(near_color(mask.at(10, 10), 0x800000, 1));
    EXPECT_TRUE(near_color(mask.at(90, 50), 0x800000, 1));
    // Near zero switches it off; an inverted one is kept but not drawn.
    const float near_zero[4] = {0.001f, 0, 0, 0}, inverted[4] = {0.02f, 0, 0, 0};
    for (const float* rect : {near_zero, inverted}) {
        ASSERT_EQ(JGL_SetGlassMask(renderer, 3, rect, false, 0x800000FF), 0);
        ASSERT_EQ(render(3, glass, view()), 0);
        EXPECT_TRUE(near_color(shown(3, glass_window).at(10, 10), kBlack, 1));
    }
    EXPECT_TRUE(logged("Invalid position(2, 0, 0, 0)"));
}

TEST_F(OutputsTest, BorderAndBlur) {
    platform::HeadlessWindow window(100, 100);
    FakeDecoder decoder(100, 100);
    ASSERT_EQ(add(1, window, decoder), 0);
    ASSERT_EQ(JGL_SetCameraBorder(renderer, 1, 6, RGB(0, 0, 255)), 0);
    // Left half black, right half white: a blur of the whole area softens the edge.
    decoder.paint([](int x, int) { return x < 50 ? kBlack : kWhite; });
    const float whole[4] = {0, 0, 1, 1};
    ASSERT_EQ(JGL_SetBlur(renderer, 1, whole, 6, false), 0);
    ASSERT_EQ(render(1, decoder, view()), 0);
    Presented picture = shown(1, window);
    EXPECT_TRUE(near_color(picture.at(1, 50), kBlue));
    EXPECT_TRUE(near_color(picture.at(98, 50), kBlue));
    const int edge = int(picture.at(50, 50) & 0xFF);
    EXPECT_GT(edge, 40);
    EXPECT_LT(edge, 215);
    EXPECT_TRUE(near_color(picture.at(20, 50), kBlack));  // far from the edge

    // A radius past what the blur takes is drawn as the largest one.
    ASSERT_EQ(JGL_SetBlur(renderer, 1, whole, 1u << 30, false), 0);
    decoder.paint([](int x, int) { return x < 50 ? kBlack : kWhite; });
    ASSERT_EQ(render(1, decoder, view()), 0);
    picture = shown(1, window);
    for (int x : {20, 80}) {
        const int gray = int(picture.at(x, 50) & 0xFF);
        EXPECT_GT(gray, 40) << x;
        EXPECT_LT(gray, 215) << x;
    }

    // -1 takes borders and blur away everywhere.
    ASSERT_EQ(JGL_SetCameraBorder(renderer, -1, 5, 0), 0);
    ASSERT_EQ(JGL_SetBlur(renderer, -1, whole, 6, false), 0);
    decoder.paint([](int x, int) { return x < 50 ? kBlack : kWhite; });
    ASSERT_EQ(render(1, decoder, view()), 0);
    picture = shown(1, window);
    EXPECT_TRUE(near_color(picture.at(1, 50), kBlack));
    EXPECT_TRUE(near_color(picture.at(51, 50), kWhite));
}

TEST_F(OutputsTest, MagnifierShowsAnEnlargedPartInsideItsLens) {
    platform::HeadlessWindow window(100, 100);
    FakeDecoder decoder(100, 100);
    ASSERT_EQ(add(1, window, decoder), 0);
    // A 10-pixel red square at (45, 45) in black; the lens takes 20 x 20 round
    // the centre and shows it at 60 x 60.
    decoder.paint([](int x, int y) { return x >= 45 && x < 55 && y >= 45 && y < 55 ? kRed : kBlack; });
    ASSERT_EQ(render(1, decoder, view()), 0);
    ASSERT_EQ(JGL_EnableMagnifier(renderer, 1, 20, 20, 60, 60, 0, 0), 0);
    EXPECT_EQ(JGL_Magnifier(renderer, 1, 50, 50), 0);
    Presented lens(window);
    EXPECT_TRUE(near_color(lens.at(62, 50), kRed));   // the square, three times larger
    EXPECT_TRUE(near_color(lens.at(75, 50), kBlack));
    EXPECT_EQ(JGL_Magnifier(renderer, 1, -1, -1), 0);  // taken away
    EXPECT_TRUE(near_color(Presented(window).at(62, 50), kBlack));
    EXPECT_TRUE(logged("center of circle is Illegal"));
}

TEST_F(OutputsTest, BlendComposesCamerasWithTheMainOneUnderneath) {
    platform::HeadlessWindow left(40, 40), right(40, 40);
    FakeDecoder red(40, 40), blue(40, 40);
    solid_camera(1, left, red, kRed);
    solid_camera(2, right, blue, kBlue);
    const float right_half[4] = {0.5f, 0, 1, 1};
    ASSERT_EQ(JGL_SetCameraPoistion(renderer, 1, right_half), 0);
    ASSERT_EQ(JGL_SetMainCamera(renderer, 2), 0);  // the whole picture, underneath

    // The encoder's frame starts with rows too small for a 24-bit picture.
    FakeDecoder encoder(100, 50);
    encoder.frame.pixel_format = FRAME_PIXEL_BGRA;
    encoder.frame.stride = 8;
    encoder.frame.size = 8 * 50;
    encoder.frame.data = static_cast<uint8_t*>(JUL_Alloc(size_t(encoder.frame.size)));
    ASSERT_EQ(JGL_EnableBlend(renderer, &encoder.shared, RGB(0, 255, 0)), 0);

    video_frame* out = reinterpret_cast<video_frame*>(&encoder);  // a marker to see it untouched
    encoder.busy = 1;
    EXPECT_EQ(JGL_Blend(renderer, &out), 33);
    EXPECT_EQ(out, reinterpret_cast<video_frame*>(&encoder));
    encoder.busy = 0;

    ASSERT_EQ(JGL_Blend(renderer, &out), 0);
    ASSERT_EQ(out, &encoder.frame);
    EXPECT_EQ(encoder.busy, 0);
    EXPECT_EQ(out->pixel_format, FRAME_PIXEL_BGR24);
    EXPECT_EQ(out->stride, 300);
    EXPECT_EQ(out->size, 300 * 50);
    auto pixel = [&](int x, int y) {
        const uint8_t* p = out->data + size_t(y) * out->stride + size_t(x) * 3;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    };
    EXPECT_TRUE(near_color(pixel(20, 25), kBlue));
    EXPECT_TRUE(near_color(pixel(80, 25), kRed));

    // Rows that fit are reused as they are.
    uint8_t* rows = out->data;
    ASSERT_EQ(JGL_Blend(renderer, &out), 0);
    EXPECT_EQ(out->data, rows);

    // The encoder's frame got smaller: the picture is composed at its new size.
    encoder.frame.width = 60;
    encoder.frame.height = 30;
    ASSERT_EQ(JGL_Blend(renderer, &out), 0);
    EXPECT_EQ(out->data, rows);
    EXPECT_EQ(out->stride, 300);
    for (int y : {1, 16, 28}) {
        EXPECT_TRUE(near_color(pixel(10, y), kBlue)) << y;
        EXPECT_TRUE(near_color(pixel(40, y), kRed)) << y;
    }
    JUL_Free(encoder.frame.data);
    encoder.frame.data = nullptr;
}

// One camera 1:1 in a frame whose 13-pixel rows end in a padding byte: every
// pixel arrives exact, the padding stays zero, for pictures of any colour.
TEST_F(OutputsTest, BlendCopiesACameraOneToOneExactly) {
    constexpr int kW = 13, kH = 5;
    platform::HeadlessWindow window(kW, kH);
    FakeDecoder camera(kW, kH);
    auto color = [](int x, int y) { return uint32_t(x * 19 + 1) << 16 | uint32_t(y * 50 + 3) << 8 | uint32_t(255 - x * y); };
    ASSERT_EQ(add(1, window, camera), 0);
    camera.paint(color);
    ASSERT_EQ(render(1, camera, view()), 0);
    FakeDecoder encoder(kW, kH, FRAME_PIXEL_BGR24);
    std::fill(encoder.pixels.begin(), encoder.pixels.end(), uint8_t(0xAB));
    ASSERT_EQ(JGL_EnableBlend(renderer, &encoder.shared, RGB(0, 255, 0)), 0);
    video_frame* out = nullptr;
    ASSERT_EQ(JGL_Blend(renderer, &out), 0);
    ASSERT_EQ(out->stride, 40);
    for (int y = 0; y < kH; ++y) {
        const uint8_t* row = out->data + size_t(y) * out->stride;
        for (int x = 0; x < kW; ++x) {
            const uint8_t* p = row + size_t(x) * 3;
            EXPECT_EQ(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0], color(x, y)) << x << "," << y;
        }
        EXPECT_EQ(row[kW * 3], 0) << y;
    }
}

TEST_F(OutputsTest, CaptureOfOneCameraAndOfAll) {
    platform::HeadlessWindow one(30, 20), two(40, 24);
    FakeDecoder red(30, 20), blue(40, 24);
    ASSERT_EQ(add(1, one, red), 0);
    Captured none;
    EXPECT_EQ(JGL_Capture(renderer, 1, &none.width, &none.height, &none.rgb, 0), 35);
    EXPECT_TRUE(logged("1th camera frame is not updated"));
    EXPECT_EQ(JGL_Capture(renderer, 0, &none.width, &none.height, &none.rgb, 0), 18);
    none.height = 5;
    EXPECT_EQ(JGL_Capture(renderer, -1, &none.width, &none.height, &none.rgb, 0), 14);

    red.fill(kRed);
    ASSERT_EQ(render(1, red, view()), 0);
    Captured single;
    ASSERT_EQ(JGL_Capture(renderer, 1, &single.width, &single.height, &single.rgb, 0), 0);
    ASSERT_EQ(single.width, 30);
    ASSERT_EQ(single.height, 20);
    EXPECT_EQ(single.rgb[0], 255);  // R, G, B in that order
    EXPECT_EQ(single.rgb[1], 0);
    EXPECT_EQ(single.rgb[2], 0);
    EXPECT_TRUE(near_color(single.at(29, 19), kRed));  // the last pixel of the padded rows

    // Half the scale, into a picture twice the window: the background frames it.
    render_params half = view(0, 50);
    ASSERT_EQ(JGL_AddCamera(renderer, 2, false, &two, &blue.shared, 0), 0);
    blue.fill(kBlue);
    ASSERT_EQ(JGL_Render(renderer, 2, &half, &blue.frame), 0);
    Captured scaled;
    scaled.width = 80;
    scaled.height = 48;
    ASSERT_EQ(JGL_Capture(renderer, 2, &scaled.width, &scaled.height, &scaled.rgb, RGB(0, 255, 0)), 0);
    EXPECT_TRUE(near_color(scaled.at(40, 24), kBlue));
    EXPECT_TRUE(near_color(scaled.at(4, 4), kGreen));

    // All cameras: the main camera's size, the main camera first.
    const float corner[4] = {0, 0, 0.5f, 0.5f};
    ASSERT_EQ(JGL_SetCameraPoistion(renderer, 1, corner), 0);
    ASSERT_EQ(JGL_SetMainCamera(renderer, 2), 0);
    Captured all;
    ASSERT_EQ(JGL_Capture(renderer, -1, &all.width, &all.height, &all.rgb, RGB(0, 255, 0)), 0);
    EXPECT_EQ(all.width, 40);
    EXPECT_EQ(all.height, 24);
    EXPECT_TRUE(near_color(all.at(5, 5), kRed));     // camera 1 over the main one
    EXPECT_TRUE(near_color(all.at(20, 12), kBlue));  // the main camera's half-scale picture
    EXPECT_TRUE(near_color(all.at(38, 1), kBlack));  // round it, the camera's own background

    ASSERT_EQ(JGL_RemoveCamera(renderer, -1), 0);
    Captured empty;
    EXPECT_EQ(JGL_Capture(renderer, -1, &empty.width, &empty.height, &empty.rgb, 0), 23);
}

// An RGB24 quadrant frame with padded rows, captured as the window shows it:
// turned a quarter clockwise and centred, the background round it, every
// quadrant in R, G, B order.
TEST_F(OutputsTest, CaptureTurnsThePictureAsOnScreen) {
    platform::HeadlessWindow window(30, 20);
    FakeDecoder decoder(30, 20, FRAME_PIXEL_RGB24);  // rows of 90 bytes padded to 92
    ASSERT_EQ(add(1, window, decoder, false), 0);
    struct Case {
        int rotation;
        uint32_t top_left, top_right, bottom_left, bottom_right, left_edge;
    };
    // A quarter turn makes the 30 x 20 picture 20 x 30: x 5..25, y -5..25.
    const Case cases[] = {
        {0, kRed, kGreen, kBlue, kWhite, kRed},
        {90, kBlue, kRed, kWhite, kGreen, 0x808080},  // the capture's background
    };
    for (const auto& c : cases) {
        decoder.paint(quadrants(30, 20));
        ASSERT_EQ(render(1, decoder, view(c.rotation)), 0);
        Captured picture;
        ASSERT_EQ(JGL_Capture(renderer, 1, &picture.width, &picture.height, &picture.rgb, RGB(128, 128, 128)), 0);
        ASSERT_EQ(picture.width, 30);
        ASSERT_EQ(picture.height, 20);
        const auto label = ::testing::Message() << "rotation " << c.rotation;
        EXPECT_TRUE(near_color(picture.at(10, 3), c.top_left)) << label;
        EXPECT_TRUE(near_color(picture.at(20, 3), c.top_right)) << label;
        EXPECT_TRUE(near_color(picture.at(10, 16), c.bottom_left)) << label;
        EXPECT_TRUE(near_color(picture.at(20, 16), c.bottom_right)) << label;
        EXPECT_TRUE(near_color(picture.at(1, 3), c.left_edge)) << label;
    }
}

TEST_F(OutputsTest, DrawAndLabelQueries) {
    platform::HeadlessWindow window(64, 64);
    FakeDecoder decoder(64, 64);
    ASSERT_EQ(add(1, window, decoder), 0);
    label_handle labels = Label_Create(0, false, log);
    ASSERT_NE(labels, nullptr);

    int bound[6] = {};
    label_hit_entry* hits = nullptr;
    int count = 0;
    EXPECT_EQ(JGL_GetLabelBound(renderer, 1, 0, bound), 43);
    EXPECT_EQ(JGL_GetLabelBound(renderer, 0, 1, bound), 18);
    EXPECT_EQ(JGL_GetLabelBound(renderer, 1, 1, bound), 26);  // not rendered yet
    EXPECT_EQ(JGL_GetLabelsCoveredByRegion(renderer, 1, 10, 0, 5, 5, 2, &hits, &count), 69);
    EXPECT_EQ(JGL_GetLabelsCoveredByRegion(renderer, -1, 0, 0, 5, 5, 2, &hits, &count), 27);

    decoder.fill(kBlack);
    render_params p = view();
    p.labels = labels;
    ASSERT_EQ(JGL_Render(renderer, 1, &p, &decoder.frame), 0);
    EXPECT_EQ(JGL_GetLabelsCoveredByRegion(renderer, 1, 0, 0, 64, 64, 2, &hits, &count), 40);

    // A permanent label through draw: into the manager, drawn at once.
    std::vector<uint8_t> white(16 * 16 * 4, 0xFF);
    label_params picture = labels_test::memory_picture(16, 16, PICTURE_BGRA, white.data());
    EXPECT_EQ(JGL_Draw(renderer, 1, false, &picture, 5), 0);
    EXPECT_EQ(JGL_Draw(renderer, 1, false, &picture, 5), 42);
    EXPECT_TRUE(near_color(Presented(window).at(8, 8), kWhite));
    EXPECT_TRUE(near_color(Presented(window).at(40, 40), kBlack));

    EXPECT_EQ(JGL_GetLabelBound(renderer, 1, 5, bound), 0);
    EXPECT_EQ(bound[2], 0);
    EXPECT_EQ(bound[4], 16);
    EXPECT_EQ(JGL_GetLabelBound(renderer, 1, 6, bound), 41);
    ASSERT_EQ(JGL_GetLabelsCoveredByRegion(renderer, 1, 0, 0, 64, 64, 2, &hits, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(hits[0].id, 5);
    EXPECT_EQ(hits[0].kind, LABEL_PICTURE);
    JUL_Free(hits);
    // A negative length: without a list it is an empty list, with one refused.
    hits = nullptr;
    count = -1;
    ASSERT_EQ(JGL_GetLabelsCoveredByRegion(renderer, 1, 0, 0, 64, 64, 2, &hits, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(hits[0].id, 5);
    count = -1;
    EXPECT_EQ(JGL_GetLabelsCoveredByRegion(renderer, 1, 0, 0, 64, 64, 2, &hits, &count), 2);
    EXPECT_EQ(count, -1);
    JUL_Free(hits);

    // A temporary label lives with the camera until a draw without params.
    std::vector<uint8_t> gray(16 * 16 * 4, 0x80);
    label_params temporary = labels_test::memory_picture(16, 16, PICTURE_BGRA, gray.data());
    temporary.x = 0.5f;
    temporary.y = 0.5f;
    EXPECT_EQ(JGL_Draw(renderer, 1, true, &temporary, 0), 0);
    EXPECT_FALSE(near_color(Presented(window).at(40, 40), kBlack));
    EXPECT_EQ(JGL_Draw(renderer, 1, true, nullptr, 0), 0);
    EXPECT_TRUE(near_color(Presented(window).at(40, 40), kBlack));

    // A record of another kind replaces the temporary label instead of
    // reshaping it: the picture goes, a filled white square at the top comes.
    EXPECT_EQ(JGL_Draw(renderer, 1, true, &temporary, 0), 0);
    path_handle square = Path_Create(-1);
    ASSERT_EQ(Path_Add(square, 0.5f, 0.0f, nullptr), 0);
    ASSERT_EQ(Path_Add(square, 0.75f, 0.25f, nullptr), 0);
    label_params fill = labels_test::shape_record(SHAPE_FILL_RECTANGLE, square);
    EXPECT_EQ(JGL_Draw(renderer, 1, true, &fill, 0), 0);
    EXPECT_TRUE(near_color(Presented(window).at(40, 40), kBlack));
    EXPECT_TRUE(near_color(Presented(window).at(40, 8), kWhite));
    EXPECT_EQ(JGL_Draw(renderer, 1, true, nullptr, 0), 0);
    Path_Delete(&square);
    label_params invalid = temporary;
    invalid.kind = label_kind(9);
    EXPECT_EQ(JGL_Draw(renderer, 1, true, &invalid, 0), 44);
    EXPECT_EQ(JGL_Draw(renderer, 7, true, &temporary, 0), 24);

    ASSERT_EQ(JGL_RemoveCamera(renderer, -1), 0);
    Label_Delete(&labels);
}

TEST_F(OutputsTest, EraserClearsTheLabelLayerAlongItsStroke) {
    platform::HeadlessWindow window(64, 64);
    FakeDecoder decoder(64, 64);
    label_handle labels = Label_Create(0, false, log);
    std::vector<uint8_t> white(64 * 64 * 4, 0xFF);
    const label_params cover = labels_test::memory_picture(64, 64, PICTURE_BGRA, white.data());
    ASSERT_EQ(Label_Add(labels, 1, &cover, false, nullptr), 0);
    ASSERT_EQ(add(1, window, decoder), 0);
    decoder.fill(kBlack);
    render_params p = view();
    p.labels = labels;
    ASSERT_EQ(JGL_Render(renderer, 1, &p, &decoder.frame), 0);
    EXPECT_TRUE(near_color(shown(1, window).at(32, 32), kWhite));

    // A stroke across the middle, drawn as the temporary label.
    path_handle stroke = Path_Create(-1);
    ASSERT_EQ(Path_Add(stroke, 0.0f, 0.5f, nullptr), 0);
    ASSERT_EQ(Path_Add(stroke, 1.0f, 0.5f, nullptr), 0);
    label_params eraser = labels_test::eraser_record(stroke, 12);
    ASSERT_EQ(JGL_Draw(renderer, 1, false, &eraser, 0), 0);
    const Presented erased(window);
    EXPECT_TRUE(near_color(erased.at(32, 32), kBlack));  // the picture without labels shows through
    EXPECT_TRUE(near_color(erased.at(32, 10), kWhite));

    ASSERT_EQ(JGL_Draw(renderer, 1, false, nullptr, 0), 0);
    EXPECT_TRUE(near_color(Presented(window).at(32, 32), kWhite));
    Path_Delete(&stroke);
    ASSERT_EQ(JGL_RemoveCamera(renderer, -1), 0);
    Label_Delete(&labels);
}

TEST_F(OutputsTest, SinkShowsEveryCameraAtItsPlaceWithItsOwnOverlays) {
    platform::HeadlessWindow sink(100, 50), left(100, 50), right(100, 50);
    FakeDecoder red(100, 50), blue(100, 50);
    ASSERT_EQ(JGL_EnableSink(renderer, &sink, RGB(0, 255, 0)), 0);
    ASSERT_EQ(add(1, left, red), 0);
    ASSERT_EQ(add(2, right, blue), 0);
    const float left_half[4] = {0, 0, 0.5f, 1}, right_half[4] = {0.5f, 0, 1, 1};
    ASSERT_EQ(JGL_SetCameraPoistion(renderer, 1, left_half), 0);  // with a sink: in the window too
    ASSERT_EQ(JGL_SetCameraPoistion(renderer, 2, right_half), 0);
    red.fill(kRed);
    blue.fill(kBlue);
    ASSERT_EQ(render(1, red, view()), 0);
    ASSERT_EQ(render(2, blue, view()), 0);
    ASSERT_EQ(JGL_SetGridlines(renderer, 1, 1, 0, 3, 0xFFFFFFFF), 0);  // the sink's, across both

    label_handle labels = Label_Create(0, false, log);
    std::vector<uint8_t> white(10 * 10 * 4, 0xFF);
    const label_params mark = labels_test::memory_picture(10, 10, PICTURE_BGRA, white.data());
    ASSERT_EQ(Label_Add(labels, 1, &mark, false, nullptr), 0);
    ASSERT_EQ(JGL_Sink(renderer, labels, true), 0);
    const Presented shown(sink);
    EXPECT_TRUE(near_color(shown.at(25, 10), kRed));
    EXPECT_TRUE(near_color(shown.at(75, 10), kBlue));
    EXPECT_TRUE(near_color(shown.at(75, 25), kWhite));  // grid line at half height
    EXPECT_TRUE(near_color(shown.at(4, 4), kWhite));    // the sink's label
    EXPECT_TRUE(near_color(shown.at(25, 40), kRed));

    EXPECT_EQ(JGL_DisableSink(renderer), 0);
    ASSERT_EQ(JGL_RemoveCamera(renderer, -1), 0);
    Label_Delete(&labels);
}

}  // namespace

// Frames with a distinct value in every pixel, turned by quarters and
// flipped at scale 100: in the window, the blend frame and the captured
// picture each pixel lies where the turn puts it, the rest is background.
TEST_F(OutputsTest, QuarterTurnsAndFlipsPlaceEveryPixel) {
    const uint32_t background = 0x0000FF;
    auto value = [](int x, int y) { return uint32_t(0x800000 | x << 10 | y << 2); };
    const struct {
        int width, height;
    } sizes[] = {{64, 64}, {64, 36}};
    const struct {
        int rotation, flip;
    } views[] = {{0, 0}, {90, 0}, {180, 0}, {270, 0}, {0, 1}, {0, 2}, {90, 2}, {0, 3}};
    for (const auto& size : sizes)
        for (int format : {FRAME_PIXEL_BGR24, FRAME_PIXEL_RGB24, FRAME_PIXEL_BGRA})
            for (const auto& v : views) {
                const int w = size.width, h = size.height;
                SCOPED_TRACE(testing::Message() << w << "x" << h << " format " << format << " rotation " << v.rotation
                                                << " flip " << v.flip);
                platform::HeadlessWindow window(w, h);
                FakeDecoder decoder(w, h, format);
                ASSERT_EQ(add(1, window, decoder, false, RGB(0, 0, 255)), 0);
                decoder.paint(value);
                ASSERT_EQ(render(1, decoder, view(v.rotation, 100, v.flip)), 0);

                // Where the source pixel of (X, Y) is, or none.
                const bool both = v.flip == 3;
                const int a = (v.rotation + (both ? 180 : 0)) % 360;
                const bool mirror = !both && (v.flip & 2), upside = !both && (v.flip & 1);
                const int bw = a % 180 ? h : w, bh = a % 180 ? w : h;
                auto expected = [&](int X, int Y) {
                    const int u = X - (w - bw) / 2, t = Y - (h - bh) / 2;
                    if (u < 0 || t < 0 || u >= bw || t >= bh)
                        return background;
                    int x = u, y = t;
                    if (a == 90)
                        x = t, y = h - 1 - u;
                    else if (a == 180)
                        x = w - 1 - u, y = h - 1 - t;
                    else if (a == 270)
                        x = w - 1 - t, y = u;
                    return value(mirror ? w - 1 - x : x, upside ? h - 1 - y : y);
                };
                auto check = [&](const char* output, const std::function<uint32_t(int, int)>& at) {
                    for (int Y = 0; Y < h; ++Y)
                        for (int X = 0; X < w; ++X)
                            ASSERT_EQ(at(X, Y), expected(X, Y)) << output << " at " << X << ", " << Y;
                };
                check("window", [picture = shown(1, window)](int X, int Y) { return picture.at(X, Y); });

                Captured captured;
                ASSERT_EQ(JGL_Capture(renderer, 1, &captured.width, &captured.height, &captured.rgb, RGB(0, 0, 255)), 0);
                ASSERT_EQ(captured.width, w);
                check("capture", [&](int X, int Y) { return captured.at(X, Y); });

                FakeDecoder encoder(w, h, FRAME_PIXEL_BGR24);
                encoder.frame.data = static_cast<uint8_t*>(JUL_Alloc(size_t(encoder.frame.size)));
                ASSERT_EQ(JGL_EnableBlend(renderer, &encoder.shared, RGB(0, 0, 255)), 0);
                video_frame* out = nullptr;
                ASSERT_EQ(JGL_Blend(renderer, &out), 0);
                check("blend", [&](int X, int Y) {
                    const uint8_t* p = out->data + size_t(Y) * out->stride + size_t(X) * 3;
                    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
                });
                ASSERT_EQ(JGL_DisableBlend(renderer), 0);
                JUL_Free(encoder.frame.data);
                ASSERT_EQ(JGL_RemoveCamera(renderer, 1), 0);
            }
}
