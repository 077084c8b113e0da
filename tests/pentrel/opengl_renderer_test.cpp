// The OpenGL renderer through the exports: start-up, result codes, the view
// limits, frame intake from each frame source, and clean-up of its contexts.
#include <epoxy/gl.h>

#include <algorithm>
#include <regex>

#include "platform/gl/egl_driver.h"
#include "platform/gl/gl_context.h"
#include "tests/pentrel/renderer_fixture.h"

namespace {

class OpenGLTest : public RendererTest {
protected:
    OpenGLTest() : RendererTest(1) {}

    // The last window picture's pixel, after presenting the camera.
    uint32_t shown(platform::HeadlessWindow& window, int number, int x, int y) {
        EXPECT_EQ(JGL_Update(renderer, number, false), 0);
        return Presented(window).at(x, y);
    }
};

bool has_line(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

TEST(OpenGLLifecycle, ModeStartUpAndDeleteLeaveNoContextBehind) {
    const int contexts_before = platform::gl::live_context_count();
    const auto log_file = testenv::home() / "opengl.log";
    JUL_LOG log = JUL_Log_Create(testenv::log_path("opengl.log").c_str(), 15, 0);
    const render_mode automatic = JGL_GetRenderMode(log);

    renderer_handle renderer = JGL_Create(1, log);
    ASSERT_NE(renderer, nullptr);
    platform::HeadlessWindow windows[2]{{32, 24}, {32, 24}};
    FakeDecoder decoders[2]{{32, 24}, {32, 24}};
    int width = 640, height = 480;
    EXPECT_EQ(JGL_GetMaxSupportedResolution(renderer, &width, &height), 21);
    EXPECT_EQ(JGL_AddCamera(renderer, 1, true, &windows[0], &decoders[0].shared, 0), 21);
    EXPECT_EQ(JGL_Cleanup(renderer), 0);
    EXPECT_EQ(JGL_Startup(renderer), 0);
    EXPECT_EQ(JGL_Startup(renderer), 22);

    GLint max = 0;
    std::string gl_renderer;
    {
        wgl_context probe{};
        probe.hwnd = &windows[0];
        ASSERT_TRUE(TevraCommon::create_wgl_context(&probe, log, false));
        {
            CMakeWGLCtx current(&probe);
            glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
            gl_renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        }
        TevraCommon::destroy_wgl_context(&probe);
    }
    EXPECT_EQ(JGL_GetMaxSupportedResolution(renderer, &width, &height), 0);
    EXPECT_EQ(std::pair(width, height), std::pair(640, 480));
    width = max * 2;  // 2:1, fitted into max x max and kept even
    height = max + 1;
    EXPECT_EQ(JGL_GetMaxSupportedResolution(renderer, &width, &height), 0);
    EXPECT_EQ(width, max);
    EXPECT_EQ(height % 2, 0);
    EXPECT_NEAR(height, max * (max + 1) / (max * 2), 2);
    height = 0;
    EXPECT_EQ(JGL_GetMaxSupportedResolution(renderer, &width, &height), 14);

    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(JGL_AddCamera(renderer, i + 1, true, &windows[i], &decoders[i].shared, 0), 0);
    decoders[0].fill(kRed);
    render_params p = view();
    EXPECT_EQ(JGL_Render(renderer, 1, &p, &decoders[0].frame), 0);
    EXPECT_EQ(platform::gl::live_context_count(), contexts_before + 3);
    // Deleted while started, with both cameras still in: everything goes.
    EXPECT_EQ(JGL_Delete(&renderer), 0);
    EXPECT_EQ(platform::gl::live_context_count(), contexts_before);
    JUL_Log_Delete(&log);

    const auto lines = testenv::log_lines_with_level(log_file);
    EXPECT_TRUE(has_line(lines, "I OpenGL Renderer: " + gl_renderer + ", Version: "));
    // Without a GPU, Mesa rasterises on the CPU: the automatic choice is GDI,
    // and the renderer still runs where it is asked for by name, as above.
    const bool software = gl_renderer.find("llvmpipe") != std::string::npos ||
                          gl_renderer.find("softpipe") != std::string::npos;
    EXPECT_EQ(automatic, software ? 0 : 1) << gl_renderer;
    EXPECT_EQ(has_line(lines, "I OpenGL runs in software: GDI renderer"), software);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return std::regex_search(l, std::regex("COpenGL::initialize\\(\\): Renderer Name: .+, Version: .+, "
                                               "MaxTextureSize: [0-9]+$"));
    }));
    EXPECT_TRUE(has_line(lines, "COpenGL::initialize() End, return: 22"));
    EXPECT_TRUE(has_line(lines, "COpenGL::add_camera() End, return: 21"));
}

TEST_F(OpenGLTest, ResultCodes) {
    platform::HeadlessWindow window(64, 48), other(64, 48);
    FakeDecoder decoder(64, 48), stranger(64, 48), frameless(64, 48);
    frameless.shared.frame = nullptr;
    EXPECT_EQ(add(0, window, decoder), 18);
    EXPECT_EQ(add(1, window, frameless), 2);
    EXPECT_EQ(JGL_AddCamera(renderer, 1, true, &window, nullptr, 0), 2);
    ASSERT_EQ(add(1, window, decoder), 0);
    EXPECT_EQ(add(1, other, stranger), 25);
    EXPECT_EQ(JGL_CloneCamera(renderer, 1, 1, true, &other, 0), 25);
    EXPECT_EQ(JGL_CloneCamera(renderer, 9, 2, true, &other, 0), 24);

    int min_scale = 0, transfer[2] = {};
    EXPECT_EQ(JGL_GetMinScale(renderer, 1, &min_scale), 26);  // nothing drawn yet
    EXPECT_EQ(JGL_GetMaxTransfer(renderer, 1, transfer), 26);

    render_params crop = view();
    crop.crop_mode = 1;
    crop.crop_width = 1;
    crop.crop_height = 101;  // an aspect of 0 percent
    label_handle gdi_labels = Label_Create(0, false, log);
    render_params foreign = view();
    foreign.labels = gdi_labels;
    const struct {
        const char* name;
        render_params params;
        int expected;
    } cases[] = {
        {"rotation -1", view(-1), 47}, {"scale 0", view(0, 0), 48}, {"crop 1 x 101", crop, 19},
        {"GDI label manager", foreign, 46}, {"rotation 360", view(360), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(render(1, decoder, c.params), c.expected) << c.name;
    Label_Delete(&gdi_labels);
    render_params p = view();
    EXPECT_EQ(JGL_Render(renderer, 1, &p, &stranger.frame), 34);

    EXPECT_EQ(JGL_SetGridlines(renderer, 1, 2, 0, 0, 0xFFFFFFFF), 65);
    const float position[4] = {0.0f, 0.7f, 1.0f, 0.7f};
    EXPECT_EQ(JGL_SetCameraPoistion(renderer, 1, position), 45);
    const float box[4] = {0.2f, 0.2f, 0.2f, 0.8f}, slider[4] = {};
    const uint32_t gradient[2] = {};
    EXPECT_EQ(JGL_SetScanbox(renderer, 1, slider, gradient, box, 2, 0), 45);
    EXPECT_EQ(JGL_SetScanbox(renderer, 1, slider, gradient, box, 0, 0), 0);
    EXPECT_EQ(JGL_Magnifier(renderer, 1, 5, 5), 31);
    EXPECT_EQ(JGL_EnableMagnifier(renderer, 1, 10, 10, 20, 20, 1, 0), 0);
    EXPECT_EQ(JGL_EnableMagnifier(renderer, 1, 10, 10, 20, 20, 1, 0), 32);
    EXPECT_EQ(JGL_Magnifier(renderer, 1, -1, 200), 0);  // hides the lens, still presents
    EXPECT_EQ(JGL_SetCameraBorder(renderer, 7, 2, 0), 24);
    EXPECT_EQ(JGL_SetMainCamera(renderer, -2), 18);
    EXPECT_EQ(JGL_RemoveCamera(renderer, 7), 24);
    EXPECT_EQ(JGL_RemoveCamera(renderer, 1), 0);
    EXPECT_EQ(JGL_RemoveCamera(renderer, 1), 24);
}

TEST_F(OpenGLTest, InsideCameraLimitsPanAndScale) {
    platform::HeadlessWindow window(640, 480), twin(640, 480);
    FakeDecoder decoder(64, 48), twin_decoder(64, 48);
    ASSERT_EQ(add(1, window, decoder), 0);
    ASSERT_EQ(add(2, twin, twin_decoder), 0);

    render_params far = view(0, 150);
    far.offset_x = 500;
    far.offset_y = -500;
    render_params limit = far;
    limit.offset_x = 160;
    limit.offset_y = -120;
    decoder.paint(quadrants(64, 48));
    twin_decoder.paint(quadrants(64, 48));
    ASSERT_EQ(render(1, decoder, far), 0);
    ASSERT_EQ(render(2, twin_decoder, limit), 0);
    int transfer[2] = {}, min_scale = 0;
    EXPECT_EQ(JGL_GetMaxTransfer(renderer, 1, transfer), 0);
    EXPECT_EQ(std::pair(transfer[0], transfer[1]), std::pair(160, 120));
    EXPECT_EQ(JGL_GetMinScale(renderer, 1, &min_scale), 0);
    EXPECT_EQ(min_scale, 60);  // a 4:3 picture turned to any angle fits at 60 percent

    ASSERT_EQ(JGL_Update(renderer, 1, false), 0);
    ASSERT_EQ(JGL_Update(renderer, 2, false), 0);
    const Presented clamped(window), expected(twin);
    int differing = 0;
    for (int y = 0; y < 480; y += 3)
        for (int x = 0; x < 640; x += 3)
            differing += clamped.at(x, y) != expected.at(x, y);
    EXPECT_EQ(differing, 0);
    // Moved right until its left edge meets the window's, and up until its
    // bottom edge meets the window's bottom.
    EXPECT_TRUE(near_color(clamped.at(0, 2), kRed));
    EXPECT_TRUE(near_color(clamped.at(0, 477), kBlue));
    EXPECT_TRUE(near_color(clamped.at(639, 477), kWhite));

    decoder.fill(kRed);
    ASSERT_EQ(render(1, decoder, view(0, 40)), 0);
    // Raised to 60 percent: 384 x 288 in the middle, not 256 x 192.
    EXPECT_TRUE(near_color(shown(window, 1, 150, 240), kRed));
    EXPECT_TRUE(near_color(shown(window, 1, 120, 240), kBlack));
}

// A frame is taken only when it is new, free and of the camera's shape.
TEST_F(OpenGLTest, FrameIntakeSkipsWhatItCannotTake) {
    platform::HeadlessWindow window(32, 24), clone_window(32, 24);
    FakeDecoder decoder(32, 24), parent(32, 24);
    ASSERT_EQ(add(3, window, decoder), 0);
    ASSERT_EQ(add(2, clone_window, parent), 0);
    ASSERT_EQ(JGL_CloneCamera(renderer, 2, 4, true, &clone_window, 0), 0);

    render_params p = view();
    EXPECT_EQ(JGL_Render(renderer, 4, &p, nullptr), 0);
    EXPECT_TRUE(logged("The parent(2) of 4th camera frame is not updated"));
    parent.fill(kBlue);
    ASSERT_EQ(render(2, parent, view()), 0);
    EXPECT_EQ(JGL_Render(renderer, 4, &p, nullptr), 0);
    EXPECT_TRUE(near_color(shown(clone_window, 4, 5, 5), kBlue));

    decoder.fill(kRed);
    ASSERT_EQ(render(3, decoder, view()), 0);
    EXPECT_TRUE(near_color(shown(window, 3, 5, 5), kRed));
    ASSERT_EQ(render(3, decoder, view()), 0);  // the same frame again
    EXPECT_TRUE(logged("3th camera frame is not updated"));
    decoder.fill(kGreen);
    decoder.busy = 1;  // the decoder is writing it
    ASSERT_EQ(render(3, decoder, view()), 0);
    EXPECT_TRUE(logged("3th camera frame is locked"));
    decoder.busy = 0;

    // A frame that claims more than it holds is not read.
    decoder.fill(kGreen);
    decoder.frame.height = 4000;
    decoder.frame.size = decoder.frame.stride * 24;
    ASSERT_EQ(render(3, decoder, view()), 0);
    EXPECT_TRUE(logged("3th camera frame does not fit: 32x4000, format 3"));
    EXPECT_TRUE(near_color(shown(window, 3, 5, 5), kRed));  // the last good frame stays
    decoder.frame.height = 24;
    decoder.frame.size = decoder.frame.stride * 24;

    ASSERT_EQ(JGL_RemoveCamera(renderer, 2), 0);
    EXPECT_EQ(JGL_Render(renderer, 4, &p, nullptr), 0);
    EXPECT_TRUE(logged("The parent(2) camera of 4th camera is not existed"));
}

TEST_F(OpenGLTest, PaddedRowsAndThreeByteFramesUploadAsTheyLie) {
    struct Case {
        const char* name;
        int format;
        int padding;
    };
    const Case cases[] = {{"BGRA, padded rows", FRAME_PIXEL_BGRA, 8}, {"BGR", FRAME_PIXEL_BGR24, 0},
                          {"RGB, padded rows", FRAME_PIXEL_RGB24, 3}};
    int number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::HeadlessWindow window(30, 20);
        FakeDecoder decoder(30, 20, c.format);
        decoder.frame.stride += c.padding;
        decoder.frame.size = decoder.frame.stride * 20;
        decoder.pixels.assign(size_t(decoder.frame.size), 0);
        decoder.frame.data = decoder.pixels.data();
        ASSERT_EQ(add(number, window, decoder), 0);
        decoder.paint(quadrants(30, 20));
        ASSERT_EQ(render(number, decoder, view()), 0);
        EXPECT_TRUE(near_color(shown(window, number, 3, 3), kRed));
        EXPECT_TRUE(near_color(shown(window, number, 26, 3), kGreen));
        EXPECT_TRUE(near_color(shown(window, number, 3, 16), kBlue));
        EXPECT_TRUE(near_color(shown(window, number, 26, 16), kWhite));
        ++number;
    }
}

// Frame source 2: the decoder writes into the renderer's unpack buffer
// through the context that add_camera hands it.
TEST_F(OpenGLTest, UnpackBufferSourceShowsWhatTheDecoderWrote) {
    platform::HeadlessWindow window(16, 8), decoder_window(4, 4);
    FakeDecoder decoder(16, 8);
    decoder.shared.source_kind = 2;
    decoder.frame.data = nullptr;  // the picture lives on the GPU
    ASSERT_EQ(add(1, window, decoder), 0);
    ASSERT_NE(decoder.shared.device, nullptr);
    ASSERT_NE(decoder.shared.share, 0u);

    // As the decoder does: one picture of that colour through the context
    // and into the buffer the record names.
    const auto decode = [&](uint32_t rgb) {
        wgl_context writer{};
        writer.hwnd = &decoder_window;
        ASSERT_TRUE(TevraCommon::create_wgl_context(&writer, log, false, static_cast<HGLRC>(decoder.shared.device)));
        {
            CMakeWGLCtx current(&writer);
            std::vector<uint8_t> bgra(16 * 8 * 4);
            for (size_t i = 0; i < bgra.size(); i += 4) {
                bgra[i] = uint8_t(rgb), bgra[i + 1] = uint8_t(rgb >> 8), bgra[i + 2] = uint8_t(rgb >> 16);
                bgra[i + 3] = 255;
            }
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(decoder.shared.share));
            glBufferSubData(GL_PIXEL_UNPACK_BUFFER, 0, GLsizeiptr(bgra.size()), bgra.data());
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
            glFinish();
        }
        TevraCommon::destroy_wgl_context(&writer);
        decoder.frame.new_frame = 1;
    };
    decode(kGreen);
    ASSERT_EQ(render(1, decoder, view()), 0);
    EXPECT_TRUE(near_color(shown(window, 1, 8, 4), kGreen));

    // The buffer went with the renderer's context; a new start-up hands the
    // decoder the new context and a new buffer, and shows the kept picture
    // until the decoder writes there.
    ASSERT_EQ(JGL_Cleanup(renderer), 0);
    ASSERT_EQ(JGL_Startup(renderer), 0);
    ASSERT_NE(decoder.shared.device, nullptr);
    ASSERT_NE(decoder.shared.share, 0u);
    EXPECT_TRUE(near_color(shown(window, 1, 8, 4), kGreen));
    decode(kRed);
    ASSERT_EQ(render(1, decoder, view()), 0);
    EXPECT_TRUE(near_color(shown(window, 1, 8, 4), kRed));
}

// A clean-up takes every context with it, the cameras' too, but keeps the
// cameras: a new start-up shows each as it was (frame, logo, temporary
// label, a clone's copy of its parent), and deleting the renderer after a
// clean-up frees them.
TEST_F(OpenGLTest, CamerasComeBackWholeAfterCleanUpAndStartUp) {
    const int contexts_started = platform::gl::live_context_count();
    platform::HeadlessWindow windows[2]{{64, 48}, {64, 48}};
    FakeDecoder decoder(64, 48);
    ASSERT_EQ(add(1, windows[0], decoder), 0);
    ASSERT_EQ(JGL_CloneCamera(renderer, 1, 2, true, &windows[1], 0), 0);
    camera_logo_params logo{};
    logo.back_color = 0xFF00FF00;  // opaque green
    logo.corner = 1;
    logo.size = 12;
    const std::u16string text = u"L", font = u"DejaVu Sans";
    std::copy(text.begin(), text.end(), logo.text);
    std::copy(font.begin(), font.end(), logo.font);
    ASSERT_EQ(JGL_SetCameraLogo(renderer, 1, &logo), 0);
    std::vector<uint8_t> white(8 * 8 * 4, 0xFF);
    label_params label{};
    label.kind = LABEL_PICTURE;
    label.position = POSITION_CUSTOM;
    label.x = 0.25f;
    label.y = 0.5f;
    label.picture.width = label.picture.height = 8;
    label.picture.image_width = label.picture.image_height = 8;
    label.picture.image_format = PICTURE_BGRA;
    label.picture.image_data = white.data();
    ASSERT_EQ(JGL_Draw(renderer, 1, false, &label, 0), 0);
    decoder.paint(quadrants(64, 48));
    ASSERT_EQ(render(1, decoder, view()), 0);
    render_params kept = view();
    ASSERT_EQ(JGL_Render(renderer, 2, &kept, nullptr), 0);

    // What the windows show, after presenting each camera.
    const auto pictures = [&] {
        std::vector<std::vector<uint32_t>> shown;
        for (int number : {1, 2}) {
            EXPECT_EQ(JGL_Update(renderer, number, false), 0);
            const Presented p(windows[number - 1]);
            std::vector<uint32_t>& pixels = shown.emplace_back();
            for (int y = 0; y < p.picture.height; ++y)
                for (int x = 0; x < p.picture.width; ++x)
                    pixels.push_back(p.at(x, y));
        }
        return shown;
    };
    const auto before = pictures();
    ASSERT_EQ(before[0].size(), 64u * 48u);
    EXPECT_TRUE(near_color(before[0][10 + 17 * 64], kGreen));   // the logo
    EXPECT_TRUE(near_color(before[0][20 + 28 * 64], kWhite));   // the temporary label
    EXPECT_TRUE(near_color(before[1][20 + 28 * 64], kBlue));    // the clone, without either

    ASSERT_EQ(JGL_Cleanup(renderer), 0);
    EXPECT_EQ(platform::gl::live_context_count(), contexts_started - 1);
    ASSERT_EQ(JGL_Startup(renderer), 0);
    EXPECT_EQ(platform::gl::live_context_count(), contexts_started + 2);
    const auto after = pictures();
    for (int camera = 0; camera < 2; ++camera) {
        ASSERT_EQ(after[size_t(camera)].size(), before[size_t(camera)].size());
        size_t differing = 0;
        for (size_t i = 0; i < before[size_t(camera)].size(); ++i)
            differing += !close_color(after[size_t(camera)][i], before[size_t(camera)][i], 1);
        EXPECT_EQ(differing, 0u) << "camera " << camera + 1;
    }

    ASSERT_EQ(JGL_Cleanup(renderer), 0);
    ASSERT_EQ(JGL_Delete(&renderer), 0);
    EXPECT_EQ(platform::gl::live_context_count(), contexts_started - 1);
}

// Frame source 1 needs an interop extension that no driver here offers: such
// a camera is added and drawn, and only its frames stay out. A source of no
// known kind has no path at all, and its camera is refused.
TEST_F(OpenGLTest, SourcesWithoutAPathShowNoFrames) {
    platform::HeadlessWindow window(16, 8);
    FakeDecoder decoder(16, 8);
    decoder.shared.source_kind = 7;
    EXPECT_EQ(add(1, window, decoder), 38);
    EXPECT_TRUE(logged("COpenGL::add_camera(): Unknown frame source: 7"));
    decoder.shared.source_kind = 1;
    decoder.frame.data = nullptr;
    ASSERT_EQ(add(1, window, decoder, true, RGB(0, 0, 255)), 0);
    decoder.frame.new_frame = 1;
    ASSERT_EQ(render(1, decoder, view()), 0);
    EXPECT_FALSE(near_color(shown(window, 1, 8, 4), kRed));
}

TEST_F(OpenGLTest, WindowBeforeAnySceneShowsTheBackgroundAndWarns) {
    platform::HeadlessWindow window(16, 8);
    FakeDecoder decoder(16, 8);
    ASSERT_EQ(add(1, window, decoder, true, RGB(0, 0, 255)), 0);
    ASSERT_EQ(JGL_EnableMagnifier(renderer, 1, 10, 10, 20, 20, 1, 0), 0);
    ASSERT_EQ(JGL_Magnifier(renderer, 1, 3, 3), 0);  // presents the window as it is
    EXPECT_TRUE(near_color(Presented(window).at(3, 3), kBlue));
    EXPECT_TRUE(logged("1th camera frame is not render"));
    EXPECT_TRUE(near_color(shown(window, 1, 3, 3), kBlue));  // a scene of no frame yet

    window.set_client_size(0, 0);  // nothing to draw, nothing to divide by
    const int presents = window.present_count();
    decoder.fill(kRed);
    EXPECT_EQ(render(1, decoder, view()), 0);
    EXPECT_EQ(JGL_Update(renderer, 1, true), 0);
    EXPECT_EQ(JGL_Magnifier(renderer, 1, 3, 3), 0);
    EXPECT_EQ(window.present_count(), presents);
    window.set_client_size(16, 8);
    render_params p = view();
    EXPECT_EQ(JGL_Render(renderer, 1, &p, nullptr), 0);
    EXPECT_TRUE(near_color(shown(window, 1, 3, 3), kRed));  // the frame was taken all the same
}

}  // namespace
