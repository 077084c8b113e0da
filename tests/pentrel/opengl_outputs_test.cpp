// The OpenGL renderer's outputs: the encoder's frame, captured pictures and
// the sink window, against the GDI renderer and on their own, and through a
// clean-up and a new start-up.
#include <epoxy/gl.h>

#include "platform/gl/egl_driver.h"
#include "platform/gl/gl_context.h"
#include "tests/pentrel/renderer_pair.h"
#include "tests/support/resident_pages.h"

namespace {

// Flat 16-pixel tiles of four colours.
uint32_t tiles(int x, int y) {
    static const uint32_t colours[] = {kRed, kGreen, kBlue, kWhite};
    return colours[(x / 16 + 2 * (y / 16)) % 4];
}

// Two cameras, the second the main one underneath, the first at the right
// half: the windows, the encoder frame, both captures and the sink agree.
TEST(RendererPairOutputs, BlendCaptureAndSinkAgreeWithGdi) {
    RendererPair pair("outputs-pair.log");
    pair.add(1, 64, 48, 64, 48, true);
    pair.add(2, 64, 48, 64, 48, true);
    platform::HeadlessWindow sinks[RendererPair::kModes] = {{128, 48}, {128, 48}};
    const float right_half[4] = {0.5f, 0, 1, 1};
    for (int mode = 0; mode < RendererPair::kModes; ++mode) {
        ASSERT_EQ(JGL_EnableSink(pair.renderer(mode), &sinks[mode], RGB(0, 0, 128)), 0);
        ASSERT_EQ(JGL_SetMainCamera(pair.renderer(mode), 2), 0);
        ASSERT_EQ(JGL_SetCameraPoistion(pair.renderer(mode), 1, right_half), 0);
    }
    pair.show(1, tiles, view());
    pair.show(2, [](int, int) { return 0x20C040u; }, view(0, 50));

    EncoderFrame encoders[RendererPair::kModes] = {{160, 96}, {160, 96}};
    for (int mode = 0; mode < RendererPair::kModes; ++mode) {
        ASSERT_EQ(JGL_EnableBlend(pair.renderer(mode), &encoders[mode].shared, 0), 0);
        video_frame* out = nullptr;
        ASSERT_EQ(JGL_Blend(pair.renderer(mode), &out), 0) << "mode " << mode;
        EXPECT_EQ(out, &encoders[mode].frame);
        EXPECT_EQ(encoders[mode].busy, 0);
    }
    EXPECT_EQ(encoders[0].frame.pixel_format, FRAME_PIXEL_BGR24);
    EXPECT_EQ(encoders[1].frame.pixel_format, FRAME_PIXEL_BGRA);
    EXPECT_EQ(encoders[1].frame.stride, 160 * 4);
    using P = RendererPair::Picture;
    EXPECT_TRUE(RendererPair::same(P::of(encoders[0].frame), P::of(encoders[1].frame), 2, true, "blend"));
    EXPECT_TRUE(near_color(P::of(encoders[1].frame).at(84, 4), kRed));     // camera 1 over the main one
    EXPECT_TRUE(near_color(P::of(encoders[1].frame).at(40, 48), 0x20C040));  // the main camera at half scale

    for (int number : {1, -1}) {
        Captured captured[RendererPair::kModes];
        pair.capture(number, 0, 0, RGB(128, 128, 128), captured);
        EXPECT_TRUE(RendererPair::same(P::of(captured[0]), P::of(captured[1]), 2, true,
                                       "capture" + std::to_string(number)));
    }
    for (int mode = 0; mode < RendererPair::kModes; ++mode)
        ASSERT_EQ(JGL_Sink(pair.renderer(mode), nullptr, true), 0);
    const Presented gdi_sink(sinks[0]), gl_sink(sinks[1]);
    EXPECT_TRUE(RendererPair::same(P::of(gdi_sink), P::of(gl_sink), 2, true, "sink"));
    // Camera 1's tiles at its place in its window, over the main camera.
    for (uint32_t other : {0x000080u, 0x20C040u, 0u})
        EXPECT_FALSE(near_color(gl_sink.at(36, 16), other, 40));
    for (int mode = 0; mode < RendererPair::kModes; ++mode) {
        EXPECT_EQ(JGL_DisableBlend(pair.renderer(mode)), 0);
        EXPECT_EQ(JGL_DisableSink(pair.renderer(mode)), 0);
    }
}

// The software encoder starts with full-HD rows allocated but never written.
// Switching blending on writes them through, whichever rows the renderer
// keeps, so that a recording's first blend does not pay for fresh pages on
// the decoder's thread, and that blend writes into the same rows.
TEST(RendererPairOutputs, BlendingSwitchedOnPutsTheEncodersRowsInMemory) {
    RendererPair pair("rows-pair.log");
    pair.add(1, 64, 36, 64, 36, true);
    pair.show(1, tiles, view());
    for (int mode = 0; mode < RendererPair::kModes; ++mode) {
        EncoderFrame encoder(1920, 1080);
        encoder.frame.pixel_format = FRAME_PIXEL_BGR24;
        encoder.frame.stride = 1920 * 3;
        encoder.frame.size = encoder.frame.stride * 1080;
        encoder.frame.data = static_cast<uint8_t*>(JUL_Alloc(size_t(encoder.frame.size)));
        ASSERT_NE(encoder.frame.data, nullptr);
        ASSERT_EQ(JGL_EnableBlend(pair.renderer(mode), &encoder.shared, 0), 0);
        const uint8_t* rows = encoder.frame.data;
        EXPECT_TRUE(testenv::resident(rows, size_t(encoder.frame.size))) << "mode " << mode;
        video_frame* out = nullptr;
        ASSERT_EQ(JGL_Blend(pair.renderer(mode), &out), 0) << "mode " << mode;
        EXPECT_EQ(out->data, rows) << "mode " << mode;
        EXPECT_EQ(JGL_DisableBlend(pair.renderer(mode)), 0);
    }
}

class OpenGLOutputsTest : public RendererTest {
protected:
    OpenGLOutputsTest() : RendererTest(1) {}
};

TEST_F(OpenGLOutputsTest, ResultCodesOfTheOutputs) {
    platform::HeadlessWindow window(40, 30), sink(40, 30);
    FakeDecoder decoder(40, 30);
    Captured none;
    EXPECT_EQ(JGL_Capture(renderer, -1, &none.width, &none.height, &none.rgb, 0), 23);
    ASSERT_EQ(add(1, window, decoder), 0);
    EXPECT_EQ(JGL_Capture(renderer, 1, &none.width, &none.height, &none.rgb, 0), 35);
    EXPECT_EQ(JGL_Capture(renderer, 3, &none.width, &none.height, &none.rgb, 0), 24);
    EXPECT_EQ(none.rgb, nullptr);
    EXPECT_TRUE(logged("1th camera frame is not updated"));

    EXPECT_EQ(JGL_DisableSink(renderer), 27);
    EXPECT_EQ(JGL_Sink(renderer, nullptr, false), 27);
    ASSERT_EQ(JGL_EnableSink(renderer, &sink, 0), 0);
    EXPECT_EQ(JGL_EnableSink(renderer, &sink, 0), 28);
    EXPECT_EQ(JGL_DisableSink(renderer), 0);
    EXPECT_EQ(JGL_DisableSink(renderer), 27);

    EncoderFrame encoder(32, 16);
    video_frame* out = nullptr;
    EXPECT_EQ(JGL_EnableBlend(renderer, nullptr, 0), 2);
    EXPECT_EQ(JGL_DisableBlend(renderer), 29);
    EXPECT_EQ(JGL_Blend(renderer, &out), 29);
    ASSERT_EQ(JGL_EnableBlend(renderer, &encoder.shared, 0), 0);
    EXPECT_EQ(JGL_EnableBlend(renderer, &encoder.shared, 0), 30);
    const uint8_t* rows = encoder.frame.data;
    encoder.busy = 1;
    EXPECT_EQ(JGL_Blend(renderer, &out), 33);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(encoder.frame.data, rows);  // untouched while the encoder holds it
    encoder.busy = 0;
    EXPECT_EQ(JGL_DisableBlend(renderer), 0);

    // A renderer that never started has no sink either.
    renderer_handle unstarted = JGL_Create(1, log);
    EXPECT_EQ(JGL_DisableSink(unstarted), 27);
    JGL_Delete(&unstarted);
}

// A 1280 x 720 frame with the camera at the middle quarter; the camera that
// never had a frame is left out with a warning.
TEST_F(OpenGLOutputsTest, BlendPlacesCamerasAtTheirBlendRectangles) {
    platform::HeadlessWindow one(64, 36), two(64, 36);
    FakeDecoder red(64, 36), blank(64, 36);
    ASSERT_EQ(add(1, one, red), 0);
    ASSERT_EQ(add(2, two, blank), 0);
    red.fill(kRed);
    ASSERT_EQ(render(1, red, view()), 0);
    const float middle[4] = {0.25f, 0.25f, 0.75f, 0.75f};
    ASSERT_EQ(JGL_SetCameraPoistion(renderer, 1, middle), 0);

    // An encoder frame that arrives as RGB24 becomes a BGRA frame with a buffer of its own.
    EncoderFrame encoder(1280, 720);
    encoder.frame.pixel_format = FRAME_PIXEL_RGB24;
    encoder.frame.stride = 1280 * 3;
    encoder.frame.size = encoder.frame.stride * 720;
    encoder.frame.data = static_cast<uint8_t*>(JUL_Alloc(size_t(encoder.frame.size)));
    ASSERT_EQ(JGL_EnableBlend(renderer, &encoder.shared, RGB(0, 255, 0)), 0);
    video_frame* out = nullptr;
    ASSERT_EQ(JGL_Blend(renderer, &out), 0);
    ASSERT_EQ(out, &encoder.frame);
    EXPECT_EQ(out->pixel_format, FRAME_PIXEL_BGRA);
    EXPECT_EQ(out->stride, 1280 * 4);
    EXPECT_EQ(out->size, 1280 * 4 * 720);
    const auto frame = RendererPair::Picture::of(*out);
    for (auto [x, y] : {std::pair{320, 180}, {959, 180}, {320, 539}, {959, 539}, {640, 360}})
        EXPECT_EQ(frame.at(x, y), kRed) << x << ", " << y;
    for (auto [x, y] : {std::pair{319, 180}, {960, 360}, {640, 179}, {640, 540}, {0, 0}})
        EXPECT_EQ(frame.at(x, y), kGreen) << x << ", " << y;
    EXPECT_TRUE(logged("2th camera frame is not updated"));

    // Rows that fit are kept.
    uint8_t* rows = out->data;
    ASSERT_EQ(JGL_Blend(renderer, &out), 0);
    EXPECT_EQ(out->data, rows);
}

// Switching blending on composes the cameras once, before a recording
// starts: the driver's first drawing into the new framebuffers and its first
// read-back cost about a blend more, which the recording's first blend would
// pay on the decoder's thread. The software encoder's rows hold that picture
// before any blend.
TEST_F(OpenGLOutputsTest, SwitchingBlendingOnComposesTheCamerasOnce) {
    platform::HeadlessWindow window(64, 36);
    FakeDecoder red(64, 36);
    ASSERT_EQ(add(1, window, red), 0);
    red.fill(kRed);
    ASSERT_EQ(render(1, red, view()), 0);
    const float right_half[4] = {0.5f, 0, 1, 1};
    ASSERT_EQ(JGL_SetCameraPoistion(renderer, 1, right_half), 0);
    EncoderFrame encoder(320, 180);
    ASSERT_EQ(JGL_EnableBlend(renderer, &encoder.shared, RGB(0, 255, 0)), 0);
    ASSERT_NE(encoder.frame.data, nullptr);
    const auto frame = RendererPair::Picture::of(encoder.frame);
    EXPECT_EQ(frame.at(80, 90), kGreen);
    EXPECT_EQ(frame.at(240, 90), kRed);
}

// A clean-up takes the sink's context and both outputs' buffers with the
// renderer's context, but keeps the outputs: a new start-up hands an encoder
// that reads the composed picture from a pack buffer itself the new context
// and buffer, and the next blend fills that buffer. A sink whose window went
// meanwhile cannot come back and is dropped; deleting the renderer after a
// clean-up frees what is kept.
TEST_F(OpenGLOutputsTest, SinkAndBlendComeBackAfterCleanUpAndStartUp) {
    const int contexts_started = platform::gl::live_context_count();
    platform::HeadlessWindow window(32, 16);
    auto sink = std::make_unique<platform::HeadlessWindow>(32, 16);
    FakeDecoder red(32, 16);
    ASSERT_EQ(add(1, window, red), 0);
    red.fill(kRed);
    ASSERT_EQ(render(1, red, view()), 0);
    ASSERT_EQ(JGL_EnableSink(renderer, sink.get(), 0), 0);
    EncoderFrame encoder(32, 16);
    encoder.shared.source_kind = 2;
    ASSERT_EQ(JGL_EnableBlend(renderer, &encoder.shared, 0), 0);
    EXPECT_EQ(platform::gl::live_context_count(), contexts_started + 2);

    ASSERT_EQ(JGL_Cleanup(renderer), 0);
    EXPECT_EQ(platform::gl::live_context_count(), contexts_started - 1);
    encoder.shared.device = nullptr;
    encoder.shared.share = 0;
    ASSERT_EQ(JGL_Startup(renderer), 0);
    EXPECT_EQ(platform::gl::live_context_count(), contexts_started + 2);
    ASSERT_NE(encoder.shared.device, nullptr);
    ASSERT_NE(encoder.shared.share, 0u);
    video_frame* out = nullptr;
    ASSERT_EQ(JGL_Blend(renderer, &out), 0);

    // As the encoder does: the picture through a context that shares the renderer's.
    platform::HeadlessWindow encoder_window(8, 8);
    wgl_context reader{};
    reader.hwnd = &encoder_window;
    ASSERT_TRUE(TevraCommon::create_wgl_context(&reader, log, false, static_cast<HGLRC>(encoder.shared.device)));
    std::vector<uint8_t> bgra(32 * 16 * 4);
    {
        CMakeWGLCtx current(&reader);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(encoder.shared.share));
        glGetBufferSubData(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(bgra.size()), bgra.data());
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    }
    TevraCommon::destroy_wgl_context(&reader);
    size_t not_red = 0;
    for (size_t i = 0; i < bgra.size(); i += 4)
        not_red += !close_color(uint32_t(bgra[i + 2]) << 16 | uint32_t(bgra[i + 1]) << 8 | bgra[i], kRed);
    EXPECT_EQ(not_red, 0u);

    ASSERT_EQ(JGL_Cleanup(renderer), 0);
    sink.reset();
    ASSERT_EQ(JGL_Startup(renderer), 0);
    EXPECT_TRUE(logged("sink is dropped: 37"));
    EXPECT_EQ(platform::gl::live_context_count(), contexts_started + 1);
    EXPECT_EQ(JGL_DisableSink(renderer), 27);
    sink = std::make_unique<platform::HeadlessWindow>(32, 16);
    ASSERT_EQ(JGL_EnableSink(renderer, sink.get(), 0), 0);
    ASSERT_EQ(JGL_Sink(renderer, nullptr, true), 0);
    ASSERT_EQ(JGL_Cleanup(renderer), 0);
    ASSERT_EQ(JGL_Delete(&renderer), 0);
    EXPECT_EQ(platform::gl::live_context_count(), contexts_started - 1);
}

// Between a clean-up and the next start-up a caller may remove a kept camera
// and switch the blend output off, then free the decoder's and the encoder's
// records: the start-up writes into neither. The camera that stays shows its
// kept picture through two clean-ups, and every other call still answers
// that the renderer is not started.
TEST_F(OpenGLOutputsTest, RecordsLetGoAfterCleanUpAreLeftAloneByTheStartUp) {
    platform::HeadlessWindow windows[2]{{32, 16}, {32, 16}};
    auto gpu_fed = std::make_unique<FakeDecoder>(32, 16);
    gpu_fed->shared.source_kind = 2;
    FakeDecoder kept(32, 16);
    ASSERT_EQ(add(1, windows[0], *gpu_fed), 0);
    ASSERT_EQ(add(2, windows[1], kept), 0);
    kept.fill(kRed);
    ASSERT_EQ(render(2, kept, view()), 0);
    auto encoder = std::make_unique<EncoderFrame>(32, 16);
    encoder->shared.source_kind = 2;
    ASSERT_EQ(JGL_EnableBlend(renderer, &encoder->shared, 0), 0);

    ASSERT_EQ(JGL_Cleanup(renderer), 0);
    EXPECT_EQ(JGL_RemoveCamera(renderer, 1), 0);
    EXPECT_EQ(JGL_DisableBlend(renderer), 0);
    render_params params = view();
    EXPECT_EQ(JGL_RemoveCamera(renderer, 1), 21);
    EXPECT_EQ(JGL_RemoveCamera(renderer, 0), 21);
    EXPECT_EQ(JGL_DisableBlend(renderer), 21);
    EXPECT_EQ(JGL_Render(renderer, 2, &params, nullptr), 21);
    gpu_fed.reset();
    encoder.reset();

    for (int round = 0; round < 2; ++round) {
        if (round > 0) {
            ASSERT_EQ(JGL_Cleanup(renderer), 0);
        }
        ASSERT_EQ(JGL_Startup(renderer), 0);
        ASSERT_EQ(JGL_Update(renderer, 2, true), 0);
        const Presented shown(windows[1]);
        ASSERT_EQ(shown.picture.width * shown.picture.height, 32 * 16);
        int not_red = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x)
                not_red += !close_color(shown.at(x, y), kRed);
        EXPECT_EQ(not_red, 0) << "start-up " << round + 1;
    }
    EXPECT_EQ(JGL_Render(renderer, 1, &params, nullptr), 24);
    video_frame* out = nullptr;
    EXPECT_EQ(JGL_Blend(renderer, &out), 29);
}

TEST_F(OpenGLOutputsTest, CapturedRowsArePaddedRgb) {
    platform::HeadlessWindow window(5, 4);
    FakeDecoder decoder(5, 4);
    ASSERT_EQ(add(1, window, decoder), 0);
    decoder.paint([](int x, int) { return x < 3 ? 0x102030u : 0xC08040u; });
    ASSERT_EQ(render(1, decoder, view()), 0);
    Captured picture;
    ASSERT_EQ(JGL_Capture(renderer, 1, &picture.width, &picture.height, &picture.rgb, 0), 0);
    ASSERT_EQ(picture.width, 5);  // 0 x 0: the decoded size
    ASSERT_EQ(picture.height, 4);
    // 15 bytes of pixels, one filler: the second row starts at byte 16.
    const uint8_t first[3] = {0x10, 0x20, 0x30}, last[3] = {0xC0, 0x80, 0x40};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(std::memcmp(picture.rgb + row * 16, first, 3), 0) << row;
        EXPECT_EQ(std::memcmp(picture.rgb + row * 16 + 12, last, 3), 0) << row;
    }

    Captured all;
    ASSERT_EQ(JGL_Capture(renderer, -1, &all.width, &all.height, &all.rgb, 0), 0);
    EXPECT_EQ(all.width, 5);
    EXPECT_EQ(all.height, 4);
    EXPECT_EQ(all.at(4, 3), 0xC08040u);
}

}  // namespace
