// The GDI renderer through its exports: lifecycle, cameras, frame intake,
// the camera view and what reaches the window.
#include <algorithm>

#include "tests/pentrel/renderer_fixture.h"

namespace {

TEST(RendererLifecycle, CreateStartAndDeleteCodes) {
    const auto log_file = testenv::home() / "create.log";
    JUL_LOG log = JUL_Log_Create(testenv::log_path("create.log").c_str(), 15, 0);

    EXPECT_EQ(JGL_Create(2, log), nullptr);

    renderer_handle renderer = JGL_Create(0, log);
    ASSERT_NE(renderer, nullptr);
    int width = 1920, height = 1080;
    EXPECT_EQ(JGL_GetMaxSupportedResolution(renderer, &width, &height), 21);
    EXPECT_EQ(JGL_AddCamera(renderer, 1, true, nullptr, nullptr, 0), 21);
    EXPECT_EQ(JGL_DisableSink(renderer), 27);  // works in any state
    EXPECT_EQ(JGL_Cleanup(renderer), 0);       // never started, still fine

    EXPECT_EQ(JGL_Startup(renderer), 0);
    EXPECT_EQ(JGL_Startup(renderer), 22);
    EXPECT_EQ(JGL_GetMaxSupportedResolution(renderer, &width, &height), 0);
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    width = 0;
    EXPECT_EQ(JGL_GetMaxSupportedResolution(renderer, &width, &height), 14);
    EXPECT_EQ(JGL_GetMaxSupportedResolution(renderer, nullptr, &height), 2);
    EXPECT_EQ(JGL_Cleanup(renderer), 0);
    EXPECT_EQ(JGL_GetMaxSupportedResolution(renderer, &width, &height), 21);
    EXPECT_EQ(JGL_Startup(renderer), 0);  // starts again after clean-up

    label_handle labels = Label_Create(0, false, log);
    EXPECT_EQ(JGL_Startup(labels), 17);  // a label handle is not a renderer
    EXPECT_EQ(JGL_Delete(&labels), 17);
    Label_Delete(&labels);

    renderer_handle copy = renderer;
    EXPECT_EQ(JGL_Delete(&renderer), 0);
    EXPECT_EQ(renderer, nullptr);
    EXPECT_EQ(JGL_Delete(&renderer), 17);
    EXPECT_EQ(JGL_Startup(copy), 17);  // freed
    EXPECT_EQ(JGL_Delete(nullptr), 2);
    JUL_Log_Delete(&log);

    const auto lines = testenv::log_lines_with_level(log_file);
    auto has = [&](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("E JGL_Create(): Invalid rendering mode"));
    EXPECT_TRUE(has("CGdi::initialize(): Renderer Name: GDI+, Version: 1"));
    EXPECT_TRUE(has("CGdi::initialize() End, return: 22"));
}

TEST_F(RendererTest, CameraAddCloneAndRemoveCodes) {
    platform::HeadlessWindow window(64, 64), other(64, 64);
    FakeDecoder decoder(64, 64), hardware(64, 64);
    hardware.shared.source_kind = 1;

    EXPECT_EQ(add(0, window, decoder), 18);
    {
        platform::HeadlessWindow closed(64, 64);
        closed.close();
        EXPECT_EQ(add(1, closed, decoder), 15);
    }
    EXPECT_EQ(JGL_AddCamera(renderer, 1, true, &window, nullptr, 0), 2);
    EXPECT_EQ(add(1, window, hardware), 38);
    EXPECT_TRUE(logged("Hardware decode does not allow GDI+ rendering"));
    EXPECT_EQ(add(1, window, decoder), 0);
    EXPECT_EQ(add(1, other, decoder), 25);

    EXPECT_EQ(JGL_CloneCamera(renderer, 9, 2, true, &other, 0), 24);
    EXPECT_EQ(JGL_CloneCamera(renderer, 1, 0, true, &other, 0), 18);
    EXPECT_EQ(JGL_CloneCamera(renderer, 1, 2, true, &other, 0), 0);
    EXPECT_EQ(JGL_CloneCamera(renderer, 1, 2, true, &other, 0), 25);

    EXPECT_EQ(JGL_SetMainCamera(renderer, 0), 18);
    EXPECT_EQ(JGL_SetMainCamera(renderer, 7), 24);
    EXPECT_EQ(JGL_SetMainCamera(renderer, 2), 0);
    EXPECT_EQ(JGL_SetMainCamera(renderer, -1), 0);

    EXPECT_EQ(JGL_RemoveCamera(renderer, 7), 24);
    EXPECT_EQ(JGL_RemoveCamera(renderer, -2), 18);
    EXPECT_EQ(JGL_RemoveCamera(renderer, 1), 0);
    EXPECT_EQ(JGL_RemoveCamera(renderer, 1), 24);
    EXPECT_EQ(JGL_RemoveCamera(renderer, -1), 0);
    EXPECT_EQ(JGL_RemoveCamera(renderer, 3), 0);  // an empty list
    EXPECT_EQ(add(1, window, decoder), 0);        // the number is free again
}

TEST_F(RendererTest, RenderArgumentCodes) {
    platform::HeadlessWindow window(64, 64);
    FakeDecoder decoder(64, 64), stranger(64, 64);
    ASSERT_EQ(add(1, window, decoder), 0);
    decoder.fill(kRed);

    struct Case {
        const char* name;
        render_params params;
        int expected;
    };
    render_params crop = view();
    crop.crop_mode = 1;
    crop.crop_width = 4;
    render_params other_crop = view();
    other_crop.crop_mode = 2;  // not a crop: sizes are not looked at
    const Case cases[] = {
        {"rotation 361", view(361), 47},  {"rotation -1", view(-1), 47}, {"rotation 360", view(360), 0},
        {"scale 0", view(0, 0), 48},      {"crop height 0", crop, 19},   {"crop mode 2", other_crop, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(render(1, decoder, c.params), c.expected) << c.name;

    render_params p = view();
    EXPECT_EQ(JGL_Render(renderer, 1, nullptr, &decoder.frame), 2);
    EXPECT_EQ(JGL_Render(renderer, 0, &p, &decoder.frame), 18);
    EXPECT_EQ(JGL_Render(renderer, 5, &p, &decoder.frame), 24);
    EXPECT_EQ(JGL_Render(renderer, 1, &p, &stranger.frame), 34);
    EXPECT_EQ(JGL_Render(renderer, 1, &p, nullptr), 0);  // recomputes from the frame held

    p.labels = &decoder;  // not a label manager
    EXPECT_EQ(JGL_Render(renderer, 1, &p, nullptr), 17);
    label_handle gl_labels = Label_Create(1, false, log);
    p.labels = gl_labels;
    EXPECT_EQ(JGL_Render(renderer, 1, &p, nullptr), 46);
    Label_Delete(&gl_labels);
}

// Each flip and rotation of a quadrant frame as the window shows it, for
// every pixel layout a decoder delivers; samples lie in the middle of each
// quadrant, so swapped red and blue or misread rows show.
TEST_F(RendererTest, FlipsAndRotationsReachTheWindow) {
    struct Case {
        int rotation, flip;
        uint32_t top_left, top_right, bottom_left, bottom_right;
    };
    const Case cases[] = {
        {0, 0, kRed, kGreen, kBlue, kWhite},   {0, 1, kBlue, kWhite, kRed, kGreen},
        {0, 2, kGreen, kRed, kWhite, kBlue},   {0, 3, kWhite, kBlue, kGreen, kRed},
        {90, 0, kBlue, kRed, kWhite, kGreen},  {180, 0, kWhite, kBlue, kGreen, kRed},
        {270, 0, kGreen, kWhite, kRed, kBlue}, {360, 0, kRed, kGreen, kBlue, kWhite},
        {90, 3, kGreen, kWhite, kRed, kBlue},  // both flips: a half turn more, unflipped
        {90, 1, kRed, kBlue, kGreen, kWhite},  // flipped first, then turned
        {90, 2, kWhite, kGreen, kBlue, kRed},
    };
    for (const int format : {FRAME_PIXEL_BGRA, FRAME_PIXEL_BGR24, FRAME_PIXEL_RGB24}) {
        platform::HeadlessWindow window(64, 64);
        FakeDecoder decoder(64, 64, format);
        ASSERT_EQ(add(1, window, decoder), 0);
        for (const auto& c : cases) {
            decoder.paint(quadrants(64, 64));
            ASSERT_EQ(render(1, decoder, view(c.rotation, 100, c.flip)), 0);
            ASSERT_EQ(JGL_Update(renderer, 1, false), 0);
            const Presented shown(window);
            ASSERT_EQ(shown.picture.width, 64);
            ASSERT_EQ(shown.picture.height, 64);
            const auto label = ::testing::Message() << "format " << format << ", rotation " << c.rotation
                                                    << ", flip " << c.flip;
            EXPECT_TRUE(near_color(shown.at(16, 16), c.top_left)) << label;
            EXPECT_TRUE(near_color(shown.at(48, 16), c.top_right)) << label;
            EXPECT_TRUE(near_color(shown.at(16, 48), c.bottom_left)) << label;
            EXPECT_TRUE(near_color(shown.at(48, 48), c.bottom_right)) << label;
        }
        ASSERT_EQ(JGL_RemoveCamera(renderer, 1), 0);
    }
}

TEST_F(RendererTest, PanScaleAndBackgroundInTheWindow) {
    platform::HeadlessWindow window(64, 64);
    FakeDecoder decoder(64, 64);
    ASSERT_EQ(add(1, window, decoder, false, RGB(0, 0, 255)), 0);  // not inside: the picture may shrink
    decoder.fill(kRed);
    render_params p = view(0, 50);
    p.offset_x = 16;  // 32 x 32 picture centred, then 16 to the right: x 32..64
    ASSERT_EQ(JGL_Render(renderer, 1, &p, &decoder.frame), 0);
    ASSERT_EQ(JGL_Update(renderer, 1, false), 0);
    const Presented shown(window);
    EXPECT_TRUE(near_color(shown.at(48, 32), kRed));
    EXPECT_TRUE(near_color(shown.at(20, 32), kBlue));  // background
    EXPECT_TRUE(near_color(shown.at(48, 8), kBlue));
}

// An inside camera never shows its background: a pan past the picture's edge
// is limited to the maximum transfer and kept so for later redraws.
TEST_F(RendererTest, PanOfAnInsideCameraIsLimitedAndKept) {
    platform::HeadlessWindow window(160, 90);
    FakeDecoder decoder(160, 90);
    ASSERT_EQ(add(1, window, decoder, true, RGB(0, 0, 0)), 0);
    decoder.paint(quadrants(160, 90));
    render_params p = view(0, 200);  // 320 x 180: at most 80 either way
    p.offset_x = 100;
    p.offset_y = -100;
    ASSERT_EQ(JGL_Render(renderer, 1, &p, &decoder.frame), 0);
    int transfer[2] = {};
    ASSERT_EQ(JGL_GetMaxTransfer(renderer, 1, transfer), 0);
    EXPECT_EQ(transfer[0], 80);
    EXPECT_EQ(transfer[1], 45);
    for (const bool force : {false, true}) {  // the forced update redraws from the kept offsets
        ASSERT_EQ(JGL_Update(renderer, 1, force), 0);
        const Presented shown(window);
        // Shifted by (80, -45) the frame's bottom-left quadrant fills the
        // window; shifted by (100, -100) black would show left and below.
        for (const auto& [x, y] : {std::pair{1, 1}, {158, 1}, {1, 88}, {158, 88}, {80, 60}})
            EXPECT_TRUE(near_color(shown.at(x, y), kBlue)) << x << ", " << y << (force ? " forced" : "");
    }
}

TEST_F(RendererTest, FramesAreTakenOnlyWhenNewFreeAndWhole) {
    platform::HeadlessWindow window(32, 32);
    FakeDecoder decoder(32, 32);
    ASSERT_EQ(add(1, window, decoder), 0);
    decoder.fill(kGreen);
    ASSERT_EQ(render(1, decoder, view()), 0);
    EXPECT_EQ(decoder.frame.new_frame, 0);  // taken

    // Not new: the camera keeps its picture.
    std::memset(decoder.pixels.data(), 0, decoder.pixels.size());
    ASSERT_EQ(render(1, decoder, view()), 0);
    EXPECT_TRUE(logged("1th camera frame is not updated"));

    // Busy: skipped without waiting.
    decoder.fill(kRed);
    decoder.busy = 1;
    ASSERT_EQ(render(1, decoder, view()), 0);
    EXPECT_TRUE(logged("1th camera frame is locked"));
    decoder.busy = 0;

    // A frame that does not hold what the camera expects is not read past its end.
    const std::function<void(video_frame&)> misfits[] = {
        [](video_frame& f) { f.height = 16; },          // shrank
        [](video_frame& f) { f.stride = 64; },          // rows too short
        [](video_frame& f) { f.size = f.stride * 31; }, // one row missing
        [](video_frame& f) { f.data = nullptr; },       // no pixels in memory
        [](video_frame& f) { f.pixel_format = 9; },     // unknown layout
    };
    const video_frame whole = decoder.frame;
    for (const auto& misfit : misfits) {
        misfit(decoder.frame);
        decoder.frame.new_frame = 1;
        ASSERT_EQ(render(1, decoder, view()), 0);
        decoder.frame = whole;
    }
    const auto messages = log_messages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.find("1th camera frame does not fit") != std::string::npos; }),
              5);
    ASSERT_EQ(JGL_Update(renderer, 1, false), 0);
    EXPECT_TRUE(near_color(Presented(window).at(16, 16), kGreen));

    // The layout may change between frames: BGRA, then BGR and RGB.
    FakeDecoder bgr(32, 32, FRAME_PIXEL_BGR24), rgb(32, 32, FRAME_PIXEL_RGB24);
    for (FakeDecoder* source : {&bgr, &rgb}) {
        decoder.frame = source->frame;
        decoder.frame.frame_flag = &decoder.busy;
        source->fill(kBlue);
        decoder.frame.new_frame = 1;
        ASSERT_EQ(render(1, decoder, view()), 0);
        ASSERT_EQ(JGL_Update(renderer, 1, false), 0);
        EXPECT_TRUE(near_color(Presented(window).at(16, 16), kBlue)) << source->frame.pixel_format;
    }
}

TEST_F(RendererTest, WindowUpdateBeforeAnyRenderShowsTheBackground) {
    platform::HeadlessWindow window(40, 30), empty(0, 0);
    FakeDecoder decoder(40, 30);
    ASSERT_EQ(add(1, window, decoder, true, RGB(0, 255, 0)), 0);
    ASSERT_EQ(JGL_Draw(renderer, 1, false, nullptr, 0), 0);  // redraws the window as it is
    EXPECT_TRUE(near_color(Presented(window).at(20, 15), kGreen));
    EXPECT_TRUE(logged("1th camera frame is not render"));
    ASSERT_EQ(JGL_Update(renderer, 1, false), 0);  // composes a view from no frame
    EXPECT_TRUE(near_color(Presented(window).at(20, 15), kGreen));

    // A window without area skips the drawing instead of dividing by zero.
    ASSERT_EQ(add(2, empty, decoder), 0);
    decoder.fill(kRed);
    EXPECT_EQ(render(2, decoder, view()), 0);
    EXPECT_EQ(JGL_Update(renderer, 2, true), 0);
    EXPECT_EQ(empty.present_count(), 0);
}

TEST_F(RendererTest, ClonesShowTheirParentsFrames) {
    platform::HeadlessWindow window(32, 32), copy(32, 32);
    FakeDecoder decoder(32, 32);
    ASSERT_EQ(add(1, window, decoder), 0);
    ASSERT_EQ(JGL_CloneCamera(renderer, 1, 2, true, &copy, 0), 0);
    render_params p = view();
    EXPECT_EQ(JGL_Render(renderer, 2, &p, nullptr), 0);
    EXPECT_TRUE(logged("The parent(1) of 2th camera frame is not updated"));

    decoder.fill(kWhite);
    ASSERT_EQ(render(1, decoder, view()), 0);
    EXPECT_EQ(JGL_Render(renderer, 2, &p, &decoder.frame), 0);  // a clone ignores the frame
    ASSERT_EQ(JGL_Update(renderer, 2, false), 0);
    EXPECT_TRUE(near_color(Presented(copy).at(16, 16), kWhite));

    // Without its parent a clone keeps its last picture.
    ASSERT_EQ(JGL_RemoveCamera(renderer, 1), 0);
    EXPECT_EQ(JGL_Render(renderer, 2, &p, nullptr), 0);
    EXPECT_TRUE(logged("The parent(1) camera of 2th camera is not existed"));
    ASSERT_EQ(JGL_Update(renderer, 2, false), 0);
    EXPECT_TRUE(near_color(Presented(copy).at(16, 16), kWhite));

    // Two clones naming each other as parents take their locks in one order.
    ASSERT_EQ(JGL_CloneCamera(renderer, 2, 1, true, &window, 0), 0);
    EXPECT_EQ(JGL_Render(renderer, 1, &p, nullptr), 0);
    EXPECT_EQ(JGL_Render(renderer, 2, &p, nullptr), 0);
}

TEST_F(RendererTest, NullPointersGiveTwo) {
    platform::HeadlessWindow window(32, 32);
    FakeDecoder decoder(32, 32);
    ASSERT_EQ(add(1, window, decoder), 0);
    int size = 0;
    uint8_t* rgb = nullptr;
    label_hit_entry* hits = nullptr;
    EXPECT_EQ(JGL_GetMaxTransfer(renderer, 1, nullptr), 2);
    EXPECT_EQ(JGL_GetMinScale(renderer, 1, nullptr), 2);
    EXPECT_EQ(JGL_GetLabelBound(renderer, 1, 1, nullptr), 2);
    EXPECT_EQ(JGL_GetLabelsCoveredByRegion(renderer, 1, 0, 0, 1, 1, 2, &hits, nullptr), 2);
    EXPECT_EQ(JGL_GetLabelsCoveredByRegion(renderer, 1, 0, 0, 1, 1, 2, nullptr, &size), 2);
    EXPECT_EQ(JGL_Capture(renderer, 1, nullptr, &size, &rgb, 0), 2);
    EXPECT_EQ(JGL_Capture(renderer, 1, &size, &size, nullptr, 0), 2);
    EXPECT_EQ(JGL_SetCameraPoistion(renderer, 1, nullptr), 2);
    EXPECT_EQ(JGL_SetBlur(renderer, 1, nullptr, 1, false), 2);
    // Every export with an output pointer refuses a null one.
    EXPECT_EQ(JGL_GetMaxSupportedResolution(renderer, nullptr, &size), 2);
    EXPECT_EQ(JGL_GetMaxSupportedResolution(renderer, &size, nullptr), 2);
    EXPECT_EQ(JGL_Capture(renderer, 1, &size, nullptr, &rgb, 0), 2);
    EXPECT_EQ(JGL_Blend(renderer, nullptr), 2);
    EXPECT_EQ(JGL_Blend(nullptr, nullptr), 17);  // the handle first
}

// Run under AddressSanitizer: a renderer deleted with cameras, sink, blend
// target and labels still in place leaks nothing, and says nothing of it.
TEST_F(RendererTest, DeletedWithoutCleanupFreesWhatItHolds) {
    platform::HeadlessWindow window(32, 32), sink(64, 64);
    FakeDecoder decoder(32, 32), encoder(64, 64);
    ASSERT_EQ(add(1, window, decoder), 0);
    ASSERT_EQ(JGL_CloneCamera(renderer, 1, 2, true, &window, 0), 0);
    decoder.fill(kRed);
    ASSERT_EQ(render(1, decoder, view()), 0);
    std::vector<uint8_t> white(8 * 8 * 4, 0xFF);
    label_params picture{};
    picture.kind = LABEL_PICTURE;
    picture.picture.width = picture.picture.height = 8;
    picture.picture.image_width = picture.picture.image_height = 8;
    picture.picture.image_format = PICTURE_BGRA;
    picture.picture.image_data = white.data();
    ASSERT_EQ(JGL_Draw(renderer, 1, false, &picture, 0), 0);  // a temporary label
    ASSERT_EQ(JGL_EnableBlend(renderer, &encoder.shared, 0), 0);
    ASSERT_EQ(JGL_EnableSink(renderer, &sink, 0), 0);
    ASSERT_EQ(JGL_Delete(&renderer), 0);
    EXPECT_FALSE(logged("CGdi::disable_sink"));
    EXPECT_FALSE(logged("CGdi::deinitialize"));
}

// Pan and zoom limits of an inside 1600 x 900 camera in a 1600 x 900 window.
TEST_F(RendererTest, MaxTransferAndMinScale) {
    platform::HeadlessWindow window(1600, 900);
    FakeDecoder decoder(1600, 900);
    ASSERT_EQ(add(1, window, decoder), 0);
    int transfer[2] = {}, scale = 0;
    EXPECT_EQ(JGL_GetMinScale(renderer, 1, &scale), 26);
    EXPECT_EQ(JGL_GetMaxTransfer(renderer, 1, transfer), 26);
    EXPECT_EQ(JGL_GetMaxTransfer(renderer, 2, transfer), 24);
    EXPECT_EQ(JGL_GetMinScale(renderer, 1, nullptr), 2);
    decoder.fill(kRed);

    render_params crop = view();
    crop.crop_mode = 1;
    crop.crop_width = 4;
    crop.crop_height = 3;
    struct Case {
        const char* name;
        render_params params;
        int max_x, max_y, min_scale;
    };
    const Case cases[] = {
        {"scale 100", view(0, 100), 0, 0, 49},
        {"scale 200", view(0, 200), 800, 450, 49},
        {"rotation 30", view(30, 100), 117, 339, 49},
        {"crop 4x3", crop, 267, 0, 38},  // 1199 x 900 of the frame fills the width
        {"scale 10 raised", view(0, 10), 0, 0, 49},
    };
    for (const auto& c : cases) {
        render_params p = c.params;
        ASSERT_EQ(JGL_Render(renderer, 1, &p, nullptr), 0) << c.name;
        EXPECT_EQ(JGL_GetMaxTransfer(renderer, 1, transfer), 0) << c.name;
        EXPECT_EQ(transfer[0], c.max_x) << c.name;
        EXPECT_EQ(transfer[1], c.max_y) << c.name;
        EXPECT_EQ(JGL_GetMinScale(renderer, 1, &scale), 0) << c.name;
        EXPECT_EQ(scale, c.min_scale) << c.name;
    }
}

}  // namespace
