// The renderer under the threads that use it at once: decoder threads
// rendering and blending, an encoder reading the blend frame, the
// user-interface thread updating, setting, capturing and removing.
// Run under ThreadSanitizer.
#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <thread>

#include "common/busy_flag.h"
#include "tests/pentrel/label_fixtures.h"
#include "tests/pentrel/renderer_fixture.h"

namespace {

// Paints a new picture the way a decoder does: under the frame's busy flag.
void decode(FakeDecoder& decoder, uint32_t color) {
    while (!try_acquire_busy_flag(&decoder.busy))
        std::this_thread::yield();
    decoder.fill(color);
    release_busy_flag(&decoder.busy);
}

// A host that is not one of our programs has no Qt application: the
// renderer's creation makes it, so that frames painted on one thread do not
// race a first font, laid out on another, making it.
TEST_F(RendererTest, FramesPaintedWhileAnotherThreadLaysOutTheFirstFont) {
    EXPECT_NE(QCoreApplication::instance(), nullptr);
    platform::HeadlessWindow window(64, 48);
    FakeDecoder decoder(64, 48);
    ASSERT_EQ(add(1, window, decoder), 0);
    std::thread painting([&] {
        render_params p = view(90);
        for (int n = 0; n < 40; ++n) {
            decode(decoder, n % 2 ? kRed : kBlue);
            EXPECT_EQ(JGL_Render(renderer, 1, &p, &decoder.frame), 0);
        }
    });
    camera_logo_params logo{};
    labels_test::set_text(logo.text, u"Camera");
    labels_test::set_text(logo.font, u"DejaVu Sans");
    logo.size = 14;
    logo.text_color = 0xFFFFFFFF;
    logo.back_color = 0xFF000000;
    EXPECT_EQ(JGL_SetCameraLogo(renderer, 1, &logo), 0);
    painting.join();
}

TEST_F(RendererTest, FourDecoderThreadsBesideUpdatesAndRemovals) {
    constexpr int kCameras = 4, kFrames = 60;
    std::vector<std::unique_ptr<platform::HeadlessWindow>> windows;
    std::vector<std::unique_ptr<FakeDecoder>> decoders;
    for (int i = 0; i < kCameras; ++i) {
        windows.push_back(std::make_unique<platform::HeadlessWindow>(64, 48));
        decoders.push_back(std::make_unique<FakeDecoder>(64, 48));
        ASSERT_EQ(add(i + 1, *windows[i], *decoders[i]), 0);
    }
    ASSERT_EQ(JGL_SetMainCamera(renderer, 1), 0);
    // One label manager drawn over every camera.
    label_handle labels = Label_Create(0, false, log);
    std::vector<uint8_t> white(8 * 8 * 4, 0xFF);
    const label_params mark = labels_test::memory_picture(8, 8, PICTURE_BGRA, white.data());
    ASSERT_EQ(Label_Add(labels, 1, &mark, false, nullptr), 0);

    // The main camera's decoder thread also blends for an encoder thread
    // that reads the frame under its busy flag.
    FakeDecoder encoder(96, 64);
    ASSERT_EQ(JGL_EnableBlend(renderer, &encoder.shared, RGB(0, 0, 255)), 0);
    std::atomic<int> blended{0};

    std::atomic<int> running{kCameras};
    std::vector<std::thread> threads;
    for (int i = 0; i < kCameras; ++i)
        threads.emplace_back([&, i] {
            render_params p = view(i * 90, 100 + i * 20, i & 3);
            p.labels = labels;
            for (int n = 0; n < kFrames; ++n) {
                decode(*decoders[i], n % 2 ? kRed : kBlue);
                const int result = JGL_Render(renderer, i + 1, &p, &decoders[i]->frame);
                EXPECT_TRUE(result == 0 || result == 24) << result;  // 24 while removed
                if (i != 0)
                    continue;
                video_frame* out = nullptr;
                const int blend = JGL_Blend(renderer, &out);
                EXPECT_TRUE(blend == 0 || blend == 33) << blend;  // 33 while the encoder reads
                if (blend == 0) {
                    EXPECT_EQ(out, &encoder.frame);
                    ++blended;
                }
            }
            --running;
        });
    std::thread encoding([&] {
        while (running > 0) {
            if (try_acquire_busy_flag(&encoder.busy)) {
                if (blended > 0) {
                    EXPECT_EQ(encoder.frame.pixel_format, FRAME_PIXEL_BGR24);
                }
                volatile uint8_t sample = 0;
                for (int y = 0; y < encoder.frame.height; ++y)
                    sample = encoder.frame.data[size_t(y) * encoder.frame.stride];
                (void)sample;
                release_busy_flag(&encoder.busy);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    // The user-interface thread meanwhile.
    const float glass[4] = {0.1f, 0.1f, 0.5f, 0.5f};
    for (int n = 0; running > 0; ++n) {
        for (int i = 1; i <= kCameras; ++i)
            JGL_Update(renderer, i, n % 5 == 0);
        JGL_SetCameraBorder(renderer, 2, n % 4, RGB(0, 255, 0));
        JGL_SetGlassMask(renderer, 3, glass, n % 2, 0x80FF0000);
        if (n % 3 == 0) {
            Captured all;
            EXPECT_EQ(JGL_Capture(renderer, -1, &all.width, &all.height, &all.rgb, 0), 0);
        }
        if (n % 7 == 3) {
            EXPECT_EQ(JGL_RemoveCamera(renderer, 4), 0);
            EXPECT_EQ(add(4, *windows[3], *decoders[3]), 0);
        }
    }
    for (auto& t : threads)
        t.join();
    encoding.join();
    EXPECT_GT(blended, 0);
    EXPECT_EQ(JGL_DisableBlend(renderer), 0);
    Label_Delete(&labels);

    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(JGL_Update(renderer, i, false), 0);
        EXPECT_GT(windows[i - 1]->present_count(), 0);
    }
}

// The decoder thread switches between two label sets while the UI thread
// forces redraws from the kept view: both refresh the same label layer, and
// the set drawn last is the one that stays.
TEST_F(RendererTest, LabelSetsSwitchedWhileTheWindowIsRedrawn) {
    platform::HeadlessWindow window(64, 48);
    FakeDecoder decoder(64, 48);
    ASSERT_EQ(add(1, window, decoder), 0);
    std::vector<uint8_t> white(8 * 8 * 4, 0xFF);
    label_params mark = labels_test::memory_picture(8, 8, PICTURE_BGRA, white.data());
    label_handle sets[2] = {Label_Create(0, false, log), Label_Create(0, false, log)};
    for (label_handle set : sets) {
        ASSERT_EQ(Label_Add(set, 1, &mark, false, nullptr), 0);
        mark.x = 0.5f;  // the second set's mark lies right of the middle
    }

    std::atomic<bool> done{false};
    std::thread decoding([&] {
        for (int n = 0; n < 400; ++n) {
            render_params p = view();
            p.labels = sets[n % 2];
            decode(decoder, kRed);
            EXPECT_EQ(JGL_Render(renderer, 1, &p, &decoder.frame), 0);
        }
        done = true;
    });
    while (!done)
        EXPECT_EQ(JGL_Update(renderer, 1, true), 0);
    decoding.join();
    ASSERT_EQ(JGL_Update(renderer, 1, true), 0);
    const Presented shown(window);
    EXPECT_TRUE(near_color(shown.at(4, 4), kRed));  // no trace of the first set
    EXPECT_TRUE(near_color(shown.at(36, 4), kWhite));
    ASSERT_EQ(JGL_RemoveCamera(renderer, -1), 0);
    for (label_handle& set : sets)
        Label_Delete(&set);
}

// Two clones naming each other as parents, rendered on two threads: each
// intake holds both frame copies, taken in one order.
TEST_F(RendererTest, MutualClonesRenderedAtOnce) {
    platform::HeadlessWindow first(32, 24), second(32, 24);
    FakeDecoder decoder(32, 24);
    ASSERT_EQ(add(1, first, decoder), 0);
    ASSERT_EQ(JGL_CloneCamera(renderer, 1, 2, true, &second, 0), 0);
    decoder.fill(kWhite);
    render_params p = view();
    ASSERT_EQ(JGL_Render(renderer, 1, &p, &decoder.frame), 0);
    ASSERT_EQ(JGL_Render(renderer, 2, &p, nullptr), 0);
    // Camera 1 comes back as a clone of camera 2, whose parent it is.
    ASSERT_EQ(JGL_RemoveCamera(renderer, 1), 0);
    ASSERT_EQ(JGL_CloneCamera(renderer, 2, 1, true, &first, 0), 0);

    std::vector<std::thread> threads;
    for (int number : {1, 2})
        threads.emplace_back([&, number] {
            render_params kept = view();
            for (int n = 0; n < 100; ++n)
                EXPECT_EQ(JGL_Render(renderer, number, &kept, nullptr), 0);
        });
    for (auto& t : threads)
        t.join();
    for (auto* window : {&first, &second}) {
        ASSERT_EQ(JGL_Update(renderer, window == &first ? 1 : 2, false), 0);
        EXPECT_TRUE(near_color(Presented(*window).at(16, 12), kWhite));
    }
}

TEST_F(RendererTest, SinkDisabledWhileItIsDrawn) {
    platform::HeadlessWindow window(64, 48), sink(128, 96);
    FakeDecoder decoder(64, 48);
    ASSERT_EQ(add(1, window, decoder), 0);
    decoder.fill(kRed);
    render_params p = view();
    ASSERT_EQ(JGL_Render(renderer, 1, &p, &decoder.frame), 0);

    std::atomic<bool> done{false};
    std::thread toggler([&] {
        for (int n = 0; n < 200; ++n) {
            JGL_EnableSink(renderer, &sink, RGB(0, 0, 255));
            std::this_thread::yield();
            JGL_DisableSink(renderer);
        }
        done = true;
    });
    const float box[4] = {0.1f, 0.1f, 0.9f, 0.9f};
    const uint32_t gradient[2] = {0xFF00FF00, 0xFF0000FF};
    while (!done) {
        const int result = JGL_Sink(renderer, nullptr, true);
        EXPECT_TRUE(result == 0 || result == 27) << result;
        JGL_SetGridlines(renderer, 1, 2, 2, 1, 0xFFFFFFFF);
        JGL_SetScanbox(renderer, 1, box, gradient, box, 2, 0xFFFFFFFF);
        JGL_EnableMagnifier(renderer, 1, 10, 10, 20, 20, 1, 0xFFFFFFFF);
        JGL_Magnifier(renderer, 1, 30, 30);
        JGL_Draw(renderer, 1, false, nullptr, 0);
        JGL_Render(renderer, 1, &p, nullptr);
    }
    toggler.join();
}

}  // namespace
