// What the OpenGL renderer draws over its cameras' pictures: decorations,
// labels, grid lines, scan box, magnifier and blur, against the GDI renderer
// where both draw the same, and against the arithmetic where only it draws.
#include "tests/pentrel/label_fixtures.h"
#include "tests/pentrel/renderer_pair.h"

namespace {

using P = RendererPair::Picture;
constexpr uint32_t kFrame = 0xC86432;  // (200, 100, 50)

uint32_t flat(int, int) { return kFrame; }

// An rgba_color of red, green, blue and alpha.
constexpr rgba_color rgba(int r, int g, int b, int a) { return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(g) << 8 | uint32_t(r); }

// The colour `over` laid on `under` with `alpha` of 255.
uint32_t blended(uint32_t over, uint32_t under, int alpha) {
    uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const int o = int(over >> shift & 0xFF), u = int(under >> shift & 0xFF);
        out |= uint32_t((o * alpha + u * (255 - alpha) + 127) / 255) << shift;
    }
    return out;
}

// Both renderers' encoder frames of the cameras at w x h.
void blend_both(const RendererPair& pair, EncoderFrame* encoders[RendererPair::kModes]) {
    for (int mode = 0; mode < RendererPair::kModes; ++mode) {
        ASSERT_EQ(JGL_EnableBlend(pair.renderer(mode), &encoders[mode]->shared, 0), 0);
        video_frame* out = nullptr;
        ASSERT_EQ(JGL_Blend(pair.renderer(mode), &out), 0) << "mode " << mode;
        EXPECT_EQ(JGL_DisableBlend(pair.renderer(mode)), 0);
    }
}

// The glass over a flat picture: inside the rectangle, or outside it when
// negated; alpha 0 and 255 exactly, 128 within one step, in the window, the
// photo and the encoder frame, and as the GDI renderer draws it.
TEST(RendererPairOverlays, GlassMaskCoversItsSideExactly) {
    const float rect[4] = {0.25f, 0.25f, 0.75f, 0.75f};
    for (bool negate : {false, true})
        for (int alpha : {0, 128, 255}) {
            SCOPED_TRACE(testing::Message() << "negate " << negate << ", alpha " << alpha);
            RendererPair pair("overlays-glass.log");
            pair.add(1, 64, 48, 64, 48, true);
            for (int mode = 0; mode < RendererPair::kModes; ++mode)
                ASSERT_EQ(JGL_SetGlassMask(pair.renderer(mode), 1, rect, negate, rgba(0, 0, 255, alpha)), 0);
            pair.show(1, flat, view());
            const int tolerance = alpha == 128 ? 1 : 0;
            const uint32_t covered = blended(kBlue, kFrame, alpha);
            const std::pair<int, int> in{32, 24}, out{3, 3};
            const auto [cx, cy] = negate ? out : in;
            const auto [ux, uy] = negate ? in : out;
            const Presented gl(pair.window(1, 1)), gdi(pair.window(0, 1));
            EXPECT_TRUE(near_color(gl.at(cx, cy), covered, tolerance));
            EXPECT_EQ(gl.at(ux, uy), kFrame);
            EXPECT_TRUE(near_color(gdi.at(cx, cy), gl.at(cx, cy), 1));

            Captured photos[RendererPair::kModes];
            pair.capture(-1, 0, 0, 0, photos);
            EXPECT_TRUE(near_color(photos[1].at(cx, cy), covered, tolerance));
            EXPECT_EQ(photos[1].at(ux, uy), kFrame);
            EncoderFrame gdi_frame(64, 48), gl_frame(64, 48);
            EncoderFrame* encoders[] = {&gdi_frame, &gl_frame};
            blend_both(pair, encoders);
            EXPECT_TRUE(near_color(P::of(gl_frame.frame).at(cx, cy), covered, tolerance));
            EXPECT_TRUE(near_color(P::of(gdi_frame.frame).at(cx, cy), covered, 1));
        }
}

// The logo sits 8 pixels in from the corner it names, at its own size, and
// border lines run along the edges; both as the GDI renderer draws them.
TEST(RendererPairOverlays, LogoCornersAndBorderFollowGdi) {
    camera_logo_params logo{};
    labels_test::set_text(logo.text, u"L");
    labels_test::set_text(logo.font, u"DejaVu Sans");
    logo.size = 12;
    logo.text_color = 0xFFFFFFFF;
    logo.back_color = rgba(0, 255, 0, 255);
    const int w = 96, h = 72;
    // Beside the text, half-way down the rounded box.
    const std::pair<int, int> inside_logo[] = {{10, 17}, {w - 10, 17}, {w - 10, h - 18}, {10, h - 18}};
    for (int corner = 1; corner <= 4; ++corner) {
        SCOPED_TRACE(corner);
        RendererPair pair("overlays-logo.log");
        pair.add(1, w, h, w, h, true);
        logo.corner = corner;
        for (int mode = 0; mode < RendererPair::kModes; ++mode) {
            ASSERT_EQ(JGL_SetCameraLogo(pair.renderer(mode), 1, &logo), 0);
            ASSERT_EQ(JGL_SetCameraBorder(pair.renderer(mode), 1, 4, RGB(255, 0, 0)), 0);
        }
        pair.show(1, [](int, int) { return kBlue; }, view());
        EXPECT_TRUE(pair.same_pictures(1, 2, true, "logo" + std::to_string(corner)));
        const Presented gl(pair.window(1, 1));
        for (int other = 0; other < 4; ++other) {
            const auto [x, y] = inside_logo[other];
            EXPECT_TRUE(near_color(gl.at(x, y), other == corner - 1 ? kGreen : kBlue)) << other + 1;
        }
        for (int mode = 0; mode < RendererPair::kModes; ++mode) {
            const Presented shown(pair.window(mode, 1));
            EXPECT_TRUE(near_color(shown.at(0, h / 2), kRed, 8)) << "mode " << mode;
            EXPECT_TRUE(near_color(shown.at(w / 2, h - 1), kRed, 8)) << "mode " << mode;
            EXPECT_EQ(shown.at(6, h / 2), kBlue) << "mode " << mode;
        }
    }
}

// A manager of a text and a picture label over a camera: the window, the
// photo and the encoder frame carry them as the GDI renderer draws them.
TEST(RendererPairOverlays, TextAndPictureLabelsFollowGdi) {
    RendererPair pair("overlays-labels.log");
    pair.add(1, 120, 80, 120, 80, true);
    std::vector<uint8_t> yellow(24 * 16 * 4);
    for (size_t i = 0; i < yellow.size(); i += 4)
        yellow[i] = yellow[i + 1] = 255, yellow[i + 2] = 0, yellow[i + 3] = 255;
    label_params text = labels_test::text_record(u"Vistrel 12", 18);
    text.position = POSITION_TOP_LEFT;
    label_params picture = labels_test::memory_picture(24, 16, PICTURE_RGBA, yellow.data());
    picture.position = POSITION_BOTTOM_RIGHT;
    label_handle labels[RendererPair::kModes] = {};
    for (int mode = 0; mode < RendererPair::kModes; ++mode) {
        labels[mode] = Label_Create(mode, false, nullptr);
        ASSERT_EQ(Label_Add(labels[mode], 1, &text, false, nullptr), 0);
        ASSERT_EQ(Label_Add(labels[mode], 2, &picture, false, nullptr), 0);
    }
    FakeDecoder decoders[RendererPair::kModes] = {{120, 80}, {120, 80}};
    for (int mode = 0; mode < RendererPair::kModes; ++mode) {
        // The pair's own decoders stay unused: each renderer gets its own handle.
        EXPECT_EQ(JGL_RemoveCamera(pair.renderer(mode), 1), 0);
        platform::HeadlessWindow* window = const_cast<platform::HeadlessWindow*>(&pair.window(mode, 1));
        ASSERT_EQ(JGL_AddCamera(pair.renderer(mode), 1, true, window, &decoders[mode].shared, 0), 0);
        decoders[mode].fill(0x406080);
        render_params p = view();
        p.labels = labels[mode];
        ASSERT_EQ(JGL_Render(pair.renderer(mode), 1, &p, &decoders[mode].frame), 0);
        ASSERT_EQ(JGL_Update(pair.renderer(mode), 1, false), 0);
    }
    EXPECT_TRUE(pair.same_pictures(1, 1, true, "labels-window"));
    const Presented gl(pair.window(1, 1));
    EXPECT_TRUE(near_color(gl.at(120 - 14, 80 - 10), 0xFFFF00, 1));  // the picture
    int red = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 100; ++x)
            red += close_color(gl.at(x, y), kRed, 1) ? 1 : 0;
    EXPECT_GT(red, 20);  // the text's strokes

    Captured photos[RendererPair::kModes];
    pair.capture(-1, 0, 0, 0, photos);
    EXPECT_TRUE(RendererPair::same(P::of(photos[0]), P::of(photos[1]), 1, true, "labels-photo"));
    EncoderFrame gdi_frame(240, 160), gl_frame(240, 160);
    EncoderFrame* encoders[] = {&gdi_frame, &gl_frame};
    blend_both(pair, encoders);
    EXPECT_TRUE(RendererPair::same(P::of(gdi_frame.frame), P::of(gl_frame.frame), 1, true, "labels-blend"));
    EXPECT_TRUE(near_color(P::of(gl_frame.frame).at(240 - 28, 160 - 20), 0xFFFF00, 1));
    for (int mode = 0; mode < RendererPair::kModes; ++mode) {
        EXPECT_EQ(JGL_RemoveCamera(pair.renderer(mode), 1), 0);
        Label_Delete(&labels[mode]);
    }
}

// The sink window with a label manager of its own, grid lines and a lens:
// the sink, the encoder frame and the photo carry the labels (and the lens)
// as the GDI renderer draws them.
TEST(RendererPairOverlays, SinkCarriesItsLabelsAndViewAids) {
    RendererPair pair("overlays-sink.log");
    pair.add(1, 128, 96, 128, 96, true);
    platform::HeadlessWindow sinks[RendererPair::kModes] = {{128, 96}, {128, 96}};
    std::vector<uint8_t> yellow(20 * 12 * 4);
    for (size_t i = 0; i < yellow.size(); i += 4)
        yellow[i] = yellow[i + 1] = 255, yellow[i + 2] = 0, yellow[i + 3] = 255;
    label_params picture = labels_test::memory_picture(20, 12, PICTURE_RGBA, yellow.data());
    picture.position = POSITION_BOTTOM_RIGHT;
    label_handle labels[RendererPair::kModes] = {};
    for (int mode = 0; mode < RendererPair::kModes; ++mode) {
        renderer_handle r = pair.renderer(mode);
        ASSERT_EQ(JGL_EnableSink(r, &sinks[mode], 0), 0);
        labels[mode] = Label_Create(mode, false, nullptr);
        ASSERT_EQ(Label_Add(labels[mode], 1, &picture, false, nullptr), 0);
        ASSERT_EQ(JGL_SetGridlines(r, 7, 1, 1, 2, rgba(255, 255, 255, 255)), 0);  // the sink's, whatever the number
        ASSERT_EQ(JGL_EnableMagnifier(r, 7, 8, 8, 24, 24, 0, 0), 0);
    }
    pair.show(1, [](int x, int y) { return (x / 16 + y / 16) % 2 ? kRed : kBlue; }, view());
    for (int mode = 0; mode < RendererPair::kModes; ++mode) {
        ASSERT_EQ(JGL_Sink(pair.renderer(mode), labels[mode], true), 0);
        ASSERT_EQ(JGL_Magnifier(pair.renderer(mode), 7, 40, 40), 0);
    }
    const Presented gdi_sink(sinks[0]), gl_sink(sinks[1]);
    EXPECT_TRUE(RendererPair::same(P::of(gdi_sink), P::of(gl_sink), 2, true, "sink-overlays"));
    EXPECT_TRUE(near_color(gl_sink.at(128 - 12, 96 - 8), 0xFFFF00, 1));  // the label
    EXPECT_TRUE(near_color(gl_sink.at(64, 10), kWhite, 60));           // the vertical grid line
    // The lens shows 8 x 8 pixels three times as large: the 16-pixel square
    // around its centre grows to 48, so 10 pixels out is still that square.
    EXPECT_EQ(gl_sink.at(50, 40), gl_sink.at(40, 40));
    EXPECT_NE(gl_sink.at(58, 40), gl_sink.at(40, 40));  // beyond the lens

    Captured photos[RendererPair::kModes];
    pair.capture(-1, 0, 0, 0, photos);
    EXPECT_TRUE(RendererPair::same(P::of(photos[0]), P::of(photos[1]), 2, true, "sink-photo"));
    EXPECT_TRUE(near_color(photos[1].at(128 - 12, 96 - 8), 0xFFFF00, 1));
    EncoderFrame gdi_frame(256, 192), gl_frame(256, 192);
    EncoderFrame* encoders[] = {&gdi_frame, &gl_frame};
    blend_both(pair, encoders);
    EXPECT_TRUE(RendererPair::same(P::of(gdi_frame.frame), P::of(gl_frame.frame), 2, true, "sink-blend"));
    EXPECT_TRUE(near_color(P::of(gl_frame.frame).at(256 - 24, 192 - 16), 0xFFFF00, 1));
    for (int mode = 0; mode < RendererPair::kModes; ++mode) {
        EXPECT_EQ(JGL_DisableSink(pair.renderer(mode)), 0);
        Label_Delete(&labels[mode]);
    }
}

// Pixels of a picture that are not the flat camera frame.
int off_frame(const P& picture) {
    int count = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            count += close_color(picture.at(x, y), kFrame, 1) ? 0 : 1;
    return count;
}

// Part of a picture, from (x, y) on.
P cropped(const P& picture, int x, int y, int w, int h) {
    return {w, h, [picture, x, y](int px, int py) { return picture.at(x + px, y + py); }};
}

// The scan box is a screen aid: the camera's window and the sink window
// carry their own one as the GDI renderer draws it, while photos of one
// camera or of all, and the encoder frame, stay free of either box. The GDI
// pen spreads each bar's edges half a pixel into its neighbours, so the bars
// are compared off their edges and the box's inside pixel for pixel.
TEST(RendererPairOverlays, ScanBoxOnlyOnScreen) {
    const int w = 128, h = 96;
    RendererPair pair("overlays-scanbox.log");
    pair.add(1, w, h, w, h, true);
    platform::HeadlessWindow sinks[RendererPair::kModes] = {{w, h}, {w, h}};
    const rgba_color gradient[2] = {rgba(0, 255, 0, 255), rgba(0, 0, 255, 255)};
    const float slider[4] = {0, 0.25f, 1, 0.75f};
    // The camera's box spans x 32-96, y 24-72 with 4-pixel bars, so its
    // inside is x 36-92, y 28-68 and the slider runs from y 38 to 58. The
    // sink's box is the camera's moved 32 pixels right.
    const float camera_box[4] = {0.25f, 0.25f, 0.75f, 0.75f}, sink_box[4] = {0.5f, 0.25f, 1.0f, 0.75f};
    const auto expect_box = [](const P& gdi, const P& gl, int left, const std::string& name) {
        EXPECT_TRUE(RendererPair::same(gdi, gl, 2, true, name));
        EXPECT_TRUE(RendererPair::same(cropped(gdi, left + 5, 29, 54, 38), cropped(gl, left + 5, 29, 54, 38), 1, false,
                                       name + "-inside"));
        for (const P* shown : {&gdi, &gl}) {
            EXPECT_EQ(shown->at(left + 2, 48), kWhite) << name;  // the left bar
            EXPECT_EQ(shown->at(left + 32, 26), kWhite) << name;  // the top bar
            EXPECT_TRUE(near_color(shown->at(left + 32, 39), kGreen, 20)) << name;  // the slider's top
            EXPECT_TRUE(near_color(shown->at(left + 32, 57), kBlue, 20)) << name;   // and its bottom
            EXPECT_EQ(shown->at(left + 32, 32), kFrame) << name;  // inside, above the slider
        }
    };
    const auto expect_plain = [](const P& gdi, const P& gl, const std::string& name) {
        EXPECT_TRUE(RendererPair::same(gdi, gl, 1, false, name));
        EXPECT_EQ(off_frame(gdi), 0) << name << " (GDI)";
        EXPECT_EQ(off_frame(gl), 0) << name << " (OpenGL)";
    };
    for (int mode = 0; mode < RendererPair::kModes; ++mode)
        ASSERT_EQ(JGL_SetScanbox(pair.renderer(mode), 1, slider, gradient, camera_box, 4, rgba(255, 255, 255, 255)), 0);
    pair.show(1, flat, view());
    const Presented gdi_window(pair.window(0, 1)), gl_window(pair.window(1, 1));
    expect_box(P::of(gdi_window), P::of(gl_window), 32, "scanbox-window");
    for (int number : {1, -1}) {
        Captured photos[RendererPair::kModes];
        pair.capture(number, 0, 0, 0, photos);
        expect_plain(P::of(photos[0]), P::of(photos[1]), "scanbox-photo" + std::to_string(number));
    }

    for (int mode = 0; mode < RendererPair::kModes; ++mode) {
        ASSERT_EQ(JGL_EnableSink(pair.renderer(mode), &sinks[mode], 0), 0);
        ASSERT_EQ(JGL_SetScanbox(pair.renderer(mode), 7, slider, gradient, sink_box, 4, rgba(255, 255, 255, 255)), 0);
    }
    pair.show(1, flat, view());
    for (int mode = 0; mode < RendererPair::kModes; ++mode)
        ASSERT_EQ(JGL_Sink(pair.renderer(mode), nullptr, true), 0);
    const Presented gdi_sink(sinks[0]), gl_sink(sinks[1]);
    expect_box(P::of(gdi_sink), P::of(gl_sink), 64, "scanbox-sink");
    EXPECT_EQ(gl_sink.at(34, 48), kFrame);  // the sink shows its own box, not the camera's
    Captured photos[RendererPair::kModes];
    pair.capture(-1, 0, 0, 0, photos);
    expect_plain(P::of(photos[0]), P::of(photos[1]), "scanbox-sink-photo");
    EncoderFrame gdi_frame(w, h), gl_frame(w, h);
    EncoderFrame* encoders[] = {&gdi_frame, &gl_frame};
    blend_both(pair, encoders);
    expect_plain(P::of(gdi_frame.frame), P::of(gl_frame.frame), "scanbox-blend");
    for (int mode = 0; mode < RendererPair::kModes; ++mode)
        EXPECT_EQ(JGL_DisableSink(pair.renderer(mode)), 0);
}

// The decoration setters trace under their own renderer's name, with the
// arguments as given and the code they return, in either renderer.
TEST(RendererPairOverlays, SettersTraceUnderTheirRenderersName) {
    RendererPair pair("overlays-traces.log");
    pair.add(1, 32, 32, 32, 32, true);
    const float half[4] = {0, 0, 0.5f, 1}, slider[4] = {0, 0.25f, 1, 0.75f}, box[4] = {0.25f, 0.25f, 0.75f, 0.75f};
    const rgba_color gradient[2] = {rgba(0, 255, 0, 255), rgba(0, 0, 255, 128)};
    for (int mode = 0; mode < RendererPair::kModes; ++mode) {
        const renderer_handle r = pair.renderer(mode);
        EXPECT_EQ(JGL_SetCameraPoistion(r, 1, half), 0);
        EXPECT_EQ(JGL_SetCameraBorder(r, 1, 2, RGB(255, 0, 0)), 0);
        EXPECT_EQ(JGL_SetGridlines(r, 1, 2, 3, 0, rgba(255, 255, 255, 255)), 65);
        EXPECT_EQ(JGL_SetScanbox(r, -1, slider, gradient, box, 4, rgba(255, 0, 0, 255)), 0);
        EXPECT_EQ(JGL_SetGlassMask(r, 3, box, true, rgba(0, 0, 255, 128)), 24);
        EXPECT_EQ(JGL_SetBlur(r, 0, half, 6, false), 18);
    }
    const std::string lines[] = {
        "set_camera_position() Start, number: 1, position: [0.000000, 0.000000, 0.500000, 1.000000]",
        "set_camera_position() End, return: 0",
        "set_camera_border() Start, number: 1, width: 2, clrBorder: #ff0000",
        "set_camera_gridlines() Start, number: 1, hlines: 2, vlines: 3, width: 0, clrLine: #ffffffff",
        "set_camera_gridlines() End, return: 65",
        "set_scanbox() Start, number: -1, slider: [0.000000, 0.250000, 1.000000, 0.750000], clrGradient: [#ff00ff00, "
        "#800000ff], box: [0.250000, 0.250000, 0.750000, 0.750000], width: 4, clrBox: #ffff0000",
        "set_glassmask() Start, number: 3, position: [0.250000, 0.250000, 0.750000, 0.750000], negate: true, "
        "clrGlass: #800000ff",
        "set_glassmask() End, return: 24",
        "set_blur() Start, number: 0, position: [0.000000, 0.000000, 0.500000, 1.000000], radius: 6, negate: false",
        "set_blur() End, return: 18",
    };
    const std::vector<std::string> messages = testenv::log_messages(testenv::home() / "overlays-traces.log");
    for (const std::string renderer : {"CGdi::", "COpenGL::"})
        for (const std::string& line : lines)
            EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                                    [&](const std::string& m) { return m.ends_with("> " + renderer + line); }),
                      1)
                << renderer << line;
}

class OpenGLOverlaysTest : public RendererTest {
protected:
    OpenGLOverlaysTest() : RendererTest(1) {}
};

// Grid lines at every quarter of the height, the scan box's frame and its
// gradient slider, and the lens enlarging four times around its centre.
TEST_F(OpenGLOverlaysTest, GridScanBoxAndMagnifierOverTheWindow) {
    platform::HeadlessWindow window(200, 400);
    FakeDecoder decoder(200, 400);
    ASSERT_EQ(add(1, window, decoder), 0);
    ASSERT_EQ(JGL_SetGridlines(renderer, 1, 3, 0, 1, rgba(255, 255, 255, 255)), 0);
    decoder.paint([](int x, int) { return uint32_t(x) << 16; });  // red grows with x
    ASSERT_EQ(render(1, decoder, view()), 0);
    ASSERT_EQ(JGL_Update(renderer, 1, false), 0);
    {
        const Presented shown(window);
        for (int line : {100, 200, 300}) {
            const int lit = std::max(shown.at(20, line - 1) & 0xFF, shown.at(20, line) & 0xFF);
            EXPECT_GT(lit, 100) << line;  // blue comes only from the white line
        }
        for (int y : {50, 150, 250, 350})
            EXPECT_EQ(shown.at(20, y) & 0xFF, 0u) << y;
    }
    // Counts at the top of their range neither divide by zero nor run away.
    ASSERT_EQ(JGL_SetGridlines(renderer, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 1, rgba(255, 255, 255, 255)), 0);
    ASSERT_EQ(JGL_Update(renderer, 1, false), 0);
    ASSERT_EQ(JGL_SetGridlines(renderer, 1, 0, 0, 0, 0), 0);

    const float box[4] = {0.25f, 0.25f, 0.75f, 0.75f}, slider[4] = {0, 0.5f, 1, 0.6f};
    const rgba_color gradient[2] = {rgba(0, 255, 0, 255), rgba(0, 0, 255, 255)};
    ASSERT_EQ(JGL_SetScanbox(renderer, 1, slider, gradient, box, 4, rgba(255, 255, 255, 255)), 0);
    ASSERT_EQ(JGL_Update(renderer, 1, false), 0);
    {
        const Presented shown(window);
        EXPECT_EQ(shown.at(52, 200), kWhite);                      // the left bar
        EXPECT_EQ(shown.at(100, 150), uint32_t(100) << 16);        // inside, above the slider
        EXPECT_TRUE(near_color(shown.at(100, 200), kGreen, 20));  // the slider's top
        EXPECT_TRUE(near_color(shown.at(100, 218), kBlue, 20));   // and its bottom
    }
    const float none[4] = {0, 0, 0, 0};
    ASSERT_EQ(JGL_SetScanbox(renderer, 1, none, gradient, none, 0, 0), 0);

    ASSERT_EQ(JGL_EnableMagnifier(renderer, 1, 10, 10, 40, 40, 3, rgba(0, 0, 255, 255)), 0);
    ASSERT_EQ(JGL_Magnifier(renderer, 1, 100, 200), 0);
    const Presented lens(window);
    EXPECT_NEAR(int(lens.at(116, 200) >> 16), 104, 2);  // 16 pixels out show 4 of the picture
    EXPECT_NEAR(int(lens.at(84, 200) >> 16), 96, 2);
    EXPECT_TRUE(near_color(lens.at(122, 200), kBlue, 40));  // the rim
    EXPECT_EQ(lens.at(130, 200), uint32_t(130) << 16);      // the picture beyond it
}

// A camera that never had a frame still shows its overlays and a label
// drawn on it, over its background, and says why there is no picture.
TEST_F(OpenGLOverlaysTest, NeverDrawnCameraShowsOverlaysOnly) {
    platform::HeadlessWindow window(80, 80);
    FakeDecoder decoder(80, 80);
    ASSERT_EQ(add(2, window, decoder, true, RGB(0, 0, 128)), 0);
    ASSERT_EQ(JGL_SetGridlines(renderer, 2, 1, 1, 2, rgba(255, 255, 255, 255)), 0);
    label_params text = labels_test::text_record(u"T", 16);
    text.position = POSITION_TOP_LEFT;
    ASSERT_EQ(JGL_Draw(renderer, 2, false, &text, 0), 0);
    const Presented shown(window);
    EXPECT_TRUE(near_color(shown.at(40, 60), kWhite, 40));
    EXPECT_TRUE(near_color(shown.at(60, 40), kWhite, 40));
    EXPECT_EQ(shown.at(70, 70), 0x000080u);
    int red = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            red += (shown.at(x, y) >> 16) > 128 ? 1 : 0;
    EXPECT_GT(red, 5);
    EXPECT_TRUE(logged("2th camera frame is not render"));
}

// A glass colour set while the mask stays on shows at the next drawing.
TEST_F(OpenGLOverlaysTest, NewGlassColourShowsAtOnce) {
    platform::HeadlessWindow window(40, 30);
    FakeDecoder decoder(40, 30);
    ASSERT_EQ(add(1, window, decoder), 0);
    decoder.fill(kBlack);
    const float rect[4] = {0, 0, 0.5f, 1};
    for (uint32_t colour : {kRed, kGreen}) {
        const rgba_color glass = rgba(int(colour >> 16), int(colour >> 8 & 0xFF), int(colour & 0xFF), 255);
        ASSERT_EQ(JGL_SetGlassMask(renderer, 1, rect, false, glass), 0);
        ASSERT_EQ(JGL_Update(renderer, 1, true), 0);
        EXPECT_EQ(Presented(window).at(5, 15), colour);
        EXPECT_EQ(Presented(window).at(35, 15), kBlack);
    }
}

// A white one-texel column blurred with radius 20 (taps six texels apart):
// the weights of the taps that fall on it, in the window and the photo; a
// negated full rectangle leaves the picture as it was; a top-half rectangle
// blurs only the top.
TEST_F(OpenGLOverlaysTest, BlurWeighsTheTapsOnAColumn) {
    platform::HeadlessWindow window(600, 40);
    FakeDecoder decoder(600, 40);
    ASSERT_EQ(add(1, window, decoder), 0);
    decoder.paint([](int x, int) { return x == 300 ? kWhite : kBlack; });
    ASSERT_EQ(render(1, decoder, view()), 0);
    struct Case {
        float rect[4];
        bool negate;
        int top[3], bottom[3];  // at the column, three and six aside
    };
    const Case cases[] = {{{0, 0, 1, 1}, false, {98, 0, 78}, {98, 0, 78}},
                          {{0, 0, 1, 1}, true, {255, 0, 0}, {255, 0, 0}},
                          {{0, 0, 1, 0.5f}, false, {98, 0, 78}, {255, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "negate " << c.negate << ", bottom " << c.rect[3]);
        ASSERT_EQ(JGL_SetBlur(renderer, 1, c.rect, 20, c.negate), 0);
        ASSERT_EQ(JGL_Update(renderer, 1, true), 0);
        Captured photo;
        ASSERT_EQ(JGL_Capture(renderer, -1, &photo.width, &photo.height, &photo.rgb, 0), 0);
        const Presented shown(window);
        const int tolerance = c.negate ? 0 : 1;
        for (int i = 0; i < 3; ++i) {
            const int x = 300 + 3 * i;
            EXPECT_NEAR(int(photo.at(x, 5) & 0xFF), c.top[i], tolerance) << x;
            EXPECT_NEAR(int(photo.at(600 - x, 34) & 0xFF), c.bottom[i], tolerance) << x;
            EXPECT_NEAR(int(shown.at(x, 5) & 0xFF), c.top[i], tolerance) << x;
        }
    }
}

// Labels drawn with JGL_Draw: a temporary label shows without any label
// manager; a permanent one goes into the camera's manager and shows.
TEST_F(OpenGLOverlaysTest, DrawnLabelsWithAndWithoutAManager) {
    platform::HeadlessWindow window(120, 60);
    FakeDecoder decoder(120, 60);
    ASSERT_EQ(add(1, window, decoder), 0);
    decoder.fill(kBlack);
    ASSERT_EQ(render(1, decoder, view()), 0);
    EXPECT_TRUE(logged("The label handle is empty"));
    EXPECT_EQ(JGL_Draw(renderer, 0, false, nullptr, 0), 18);
    EXPECT_EQ(JGL_Draw(renderer, 3, false, nullptr, 0), 24);

    auto lit = [&] {
        const Presented shown(window);
        int count = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 120; ++x)
                count += shown.at(x, y) != kBlack;
        return count;
    };
    label_params text = labels_test::text_record(u"Temp", 20);
    text.position = POSITION_CENTER;
    ASSERT_EQ(JGL_Draw(renderer, 1, false, &text, 0), 0);
    EXPECT_GT(lit(), 30);
    ASSERT_EQ(JGL_Draw(renderer, 1, false, nullptr, 0), 0);
    EXPECT_EQ(lit(), 0);

    label_handle labels = Label_Create(1, false, log);
    render_params p = view();
    p.labels = labels;
    ASSERT_EQ(JGL_Render(renderer, 1, &p, &decoder.frame), 0);
    ASSERT_EQ(JGL_Draw(renderer, 1, false, &text, 1), 0);
    EXPECT_EQ(Label_Count(labels), 1);
    EXPECT_GT(lit(), 30);
    EXPECT_EQ(JGL_RemoveCamera(renderer, 1), 0);
    Label_Delete(&labels);
}

}  // namespace
