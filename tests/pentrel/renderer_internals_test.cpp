// Renderer internals that the exports do not show: the logo picture's
// geometry, the label-layer cache, the blend's surfaces, and a render stalled
// into the middle of a redraw.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "common/auto_lock.h"
#include "harnet.h"
#include "pentrel/gdi/camera_record.h"
#include "pentrel/gdi/gdi.h"
#include "pentrel/gdi/sink_record.h"
#include "pentrel/labels/gdi_text.h"
#include "pentrel/labels/label_mgr.h"
#include "pixolt.h"
#include "tests/pentrel/label_fixtures.h"
#include "tests/pentrel/renderer_fixture.h"
#include "tests/support/resident_pages.h"

namespace {

// The GDI renderer with the surfaces its blend keeps in view.
class ProbedGdi : public CGdi {
public:
    using CGdi::CGdi;
    // The surface camera `number` is drawn on before it is laid on the blend
    // picture; null when there is none.
    const dib_surface* blend_surface_of(int number) {
        CAutoLock lock(&blend_lock_);
        if (!blend_)
            return nullptr;
        const auto it = blend_->scratches.find(number);
        return it == blend_->scratches.end() || !it->second.bits ? nullptr : &it->second;
    }
    // Runs once, the next time a camera's redraw from its kept view starts.
    std::function<void()> on_redraw;

protected:
    void view_redraw_starting(camera_record*) override {
        const std::function<void()> stall = std::exchange(on_redraw, nullptr);
        if (stall)
            stall();
    }
};

class InternalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        log = JUL_Log_Create(testenv::log_path("internals.log").c_str(), 15, 0);
        gdi = std::make_unique<ProbedGdi>(log);
        ASSERT_EQ(gdi->initialize(), 0);
    }
    void TearDown() override {
        gdi.reset();
        JUL_Log_Delete(&log);
    }
    JUL_LOG log = nullptr;
    std::unique_ptr<ProbedGdi> gdi;
};

TEST_F(InternalsTest, TextOnlyLogoIsTheTextWithFourPixelsRound) {
    camera_logo_params params{};
    labels_test::set_text(params.text, u"Cam 1");
    labels_test::set_text(params.font, u"DejaVu Sans");
    params.size = 14;
    params.text_color = 0xFFFFFFFF;
    params.back_color = 0xFFFF0000;  // opaque blue
    params.corner = 2;

    // The text alone, measured as the logo measures it.
    CGdiText text(log);
    label_params record = labels_test::text_record(u"Cam 1", 14);
    text.update(record);
    labels_test::Surface probe(200, 200, 32);
    int tw = 0, th = 0;
    text.measure(&tw, &th, 1.0f, probe.dc());
    ASSERT_GT(tw, 0);

    logo_picture logo{};
    ASSERT_TRUE(gdi->create_camera_logo(&params, &logo));
    EXPECT_EQ(logo.width, tw + 8);
    EXPECT_EQ(logo.height, th + 8);
    EXPECT_EQ(logo.internal_format, 0x1908);
    EXPECT_EQ(logo.pixel_format, 0x80E1);
    const uint8_t* margin = logo.pixels + size_t(logo.height / 2) * logo.width * 4 + size_t(logo.width - 2) * 4;
    EXPECT_EQ(margin[0], 255);  // B, G, R, A of the box behind the text
    EXPECT_EQ(margin[1], 0);
    EXPECT_EQ(margin[2], 0);
    EXPECT_EQ(margin[3], 255);
    EXPECT_EQ(logo.pixels[3], 0);  // the rounded corner leaves (0, 0) clear
    // The white text lies in its box from x = 4, vertically centred, and
    // nowhere else: the box itself has no green.
    const int text_top = (logo.height - th) / 2;
    int inside_text = 0, outside_text = 0;
    for (int y = 0; y < logo.height; ++y)
        for (int x = 0; x < logo.width; ++x) {
            const uint8_t green = logo.pixels[(size_t(y) * logo.width + x) * 4 + 1];
            const bool in_box = x >= 4 && x < 4 + tw && y >= text_top && y < text_top + th;
            if (green > 128)
                ++(in_box ? inside_text : outside_text);
        }
    EXPECT_GT(inside_text, tw);  // more than a line's worth of lit pixels
    EXPECT_EQ(outside_text, 0);
    JUL_Free(logo.pixels);

    // An icon alone: itself with four pixels round.
    const std::u16string icon = testenv::home().u16string() + u"/icon.png";
    std::vector<uint8_t> red(12 * 10 * 3);
    for (size_t i = 0; i < red.size(); i += 3)
        red[i] = 255;  // R, G, B rows of 36 bytes
    JIL_HANDLE pixolt = JIL_Create();
    ASSERT_EQ(JIL_DIB_To_PNG(pixolt, JIL_DIB_RGB24, 12, 10, red.data(), icon.c_str(), 96, 96), 0);
    JIL_Delete(&pixolt);
    camera_logo_params icon_only{};
    labels_test::set_text(icon_only.icon_file, icon);
    icon_only.back_color = 0xFFFF0000;
    ASSERT_TRUE(gdi->create_camera_logo(&icon_only, &logo));
    EXPECT_EQ(logo.width, 12 + 8);
    EXPECT_EQ(logo.height, 10 + 8);
    const uint8_t* inside = logo.pixels + size_t(9) * logo.width * 4 + 10 * 4;
    EXPECT_EQ(inside[2], 255);  // red icon pixel
    EXPECT_EQ(inside[0], 0);
    JUL_Free(logo.pixels);

    // Neither text nor a readable icon: no logo.
    camera_logo_params empty{};
    labels_test::set_text(empty.icon_file, u"/nonexistent/icon.png");
    EXPECT_FALSE(gdi->create_camera_logo(&empty, &logo));
}

// Fonts live here rather than in the AddressSanitizer run: fontconfig keeps
// its caches to the end of the process.
TEST_F(InternalsTest, LogoAtItsCornerUntilRemoved) {
    platform::HeadlessWindow window(160, 120);
    FakeDecoder decoder(160, 120);
    ASSERT_EQ(gdi->add_camera(1, true, &window, &decoder.shared, 0), 0);
    camera_logo_params logo{};
    labels_test::set_text(logo.text, u"Camera");
    labels_test::set_text(logo.font, u"DejaVu Sans");
    logo.size = 14;
    logo.text_color = 0xFFFFFFFF;
    logo.back_color = 0xFFFF0000;  // opaque blue
    logo.corner = 1;
    EXPECT_EQ(gdi->set_camera_logo(0, &logo), 18);
    EXPECT_EQ(gdi->set_camera_logo(2, &logo), 24);
    ASSERT_EQ(gdi->set_camera_logo(1, &logo), 0);
    decoder.fill(kBlack);
    render_params p = view();
    auto shown = [&] {
        EXPECT_EQ(gdi->render(1, &p, &decoder.frame), 0);
        EXPECT_EQ(gdi->update(1, false), 0);
        return Presented(window);
    };
    EXPECT_TRUE(near_color(shown().at(10, 16), kBlue));  // left margin of the box at (8, 8)
    EXPECT_TRUE(near_color(shown().at(4, 4), kBlack));

    // A logo that cannot be made keeps the old one.
    camera_logo_params nothing{};
    labels_test::set_text(nothing.icon_file, u"/nonexistent/icon.png");
    EXPECT_EQ(gdi->set_camera_logo(1, &nothing), 0);
    EXPECT_TRUE(near_color(shown().at(10, 16), kBlue));
    const auto messages = testenv::log_messages(testenv::home() / "internals.log");
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
        return m.find("CGdi::set_camera_logo::create_camera_logo(): Create camera logo failed") != std::string::npos;
    }));

    ASSERT_EQ(gdi->set_camera_logo(1, nullptr), 0);
    EXPECT_TRUE(near_color(shown().at(10, 16), kBlack));
    ASSERT_EQ(gdi->remove_camera(-1), 0);
}

// A camera reference keeps the record alive after the camera is removed,
// until the last holder drops it; the renderer no longer hands it out.
TEST_F(InternalsTest, CameraReferenceOutlivesItsRemoval) {
    platform::HeadlessWindow window(160, 120);
    FakeDecoder decoder(160, 120);
    ASSERT_EQ(gdi->add_camera(1, true, &window, &decoder.shared, 0), 0);
    EXPECT_FALSE(gdi->find_camera(2));
    CameraRef held = gdi->find_camera(1);
    ASSERT_TRUE(held);
    EXPECT_EQ(InterlockedRead(&held->references), 2);
    {
        const std::vector<CameraRef> all = gdi->snapshot_cameras();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(InterlockedRead(&held->references), 3);
    }
    ASSERT_EQ(gdi->remove_camera(1), 0);
    EXPECT_FALSE(gdi->find_camera(1));
    const CameraRef moved = std::move(held);
    EXPECT_FALSE(held);
    EXPECT_EQ(moved->number, 1);
    EXPECT_EQ(InterlockedRead(&moved->references), 1);
}

// changes; a manager shared by two cameras redraws both.
TEST_F(InternalsTest, LabelLayersAreCachedUntilTheirManagerChanges) {
    platform::HeadlessWindow one(64, 64), two(64, 64);
    FakeDecoder first(64, 64), second(64, 64);
    ASSERT_EQ(gdi->add_camera(1, true, &one, &first.shared, 0), 0);
    ASSERT_EQ(gdi->add_camera(2, true, &two, &second.shared, 0), 0);
    auto* manager = new CLabelMgr(false, log);
    ASSERT_TRUE(label_registry_add(manager));
    std::vector<uint8_t> white(16 * 16 * 4, 0xFF);
    const label_params mark = labels_test::memory_picture(16, 16, PICTURE_BGRA, white.data());
    ASSERT_EQ(manager->add(1, mark, false, nullptr), 0);

    render_params p = view();
    p.labels = manager;
    for (FakeDecoder* d : {&first, &second}) {
        d->fill(kBlack);
        ASSERT_EQ(gdi->render(d == &first ? 1 : 2, &p, &d->frame), 0);
    }
    auto capture = [&](int x, int y) {
        Captured c;
        c.width = 64;
        c.height = 64;
        EXPECT_EQ(gdi->capture2(0, &c.width, &c.height, &c.rgb), 0);
        return c.at(x, y);
    };
    ASSERT_EQ(gdi->set_camera_position(1, camera_position{0, 0, 0.5f, 1}), 0);
    ASSERT_EQ(gdi->set_camera_position(2, camera_position{0.5f, 0, 1, 1}), 0);
    EXPECT_TRUE(near_color(capture(4, 4), kWhite));  // the label over camera 1, at half scale
    EXPECT_TRUE(near_color(capture(36, 4), kWhite));  // and over camera 2

    // Mark each cached capture layer; nothing changed, so the marks show.
    auto poke = [&](int number) {
        const CameraRef camera = gdi->find_camera(number);
        dib_surface& layer = camera->layers[TARGET_CAPTURE].surface;
        uint8_t* pixel = layer.bits + size_t(20) * dib_stride(layer.width, 32) + 20 * 4;
        pixel[0] = pixel[1] = 0, pixel[2] = pixel[3] = 255;  // opaque red
    };
    poke(1);
    poke(2);
    EXPECT_TRUE(near_color(capture(20, 20), kRed, 40));
    EXPECT_TRUE(near_color(capture(52, 20), kRed, 40));

    // One change to the shared manager redraws the layers of both cameras.
    ASSERT_EQ(manager->add(2, mark, false, nullptr), 0);
    EXPECT_TRUE(near_color(capture(20, 20), kBlack, 40));
    EXPECT_TRUE(near_color(capture(52, 20), kBlack, 40));

    ASSERT_EQ(gdi->remove_camera(-1), 0);
    label_registry_release(manager);
}

// A decoder's render that lands while a forced update redraws the camera:
// the update redraws the set the render brought, not the one it replaced,
// and so does every update after it.
TEST_F(InternalsTest, RenderLandingInAForcedUpdateKeepsItsLabelSet) {
    platform::HeadlessWindow window(64, 48);
    FakeDecoder decoder(64, 48);
    ASSERT_EQ(gdi->add_camera(1, true, &window, &decoder.shared, 0), 0);
    std::vector<uint8_t> white(8 * 8 * 4, 0xFF);
    label_params mark = labels_test::memory_picture(8, 8, PICTURE_BGRA, white.data());
    CLabelMgr* sets[2];
    for (CLabelMgr*& set : sets) {
        set = new CLabelMgr(false, log);
        ASSERT_TRUE(label_registry_add(set));
        ASSERT_EQ(set->add(1, mark, false, nullptr), 0);
        mark.x = 0.5f;  // the second set's mark lies right of the middle
    }
    decoder.fill(kRed);
    render_params first = view();
    first.labels = sets[0];
    ASSERT_EQ(gdi->render(1, &first, &decoder.frame), 0);
    gdi->on_redraw = [&] {
        std::thread decoding([&] {
            render_params second = view();
            second.labels = sets[1];
            EXPECT_EQ(gdi->render(1, &second, &decoder.frame), 0);
        });
        decoding.join();
    };
    for (int n = 0; n < 2; ++n) {
        ASSERT_EQ(gdi->update(1, true), 0);
        const Presented shown(window);
        EXPECT_TRUE(near_color(shown.at(4, 4), kRed)) << "update " << n;
        EXPECT_TRUE(near_color(shown.at(36, 4), kWhite)) << "update " << n;
    }
    ASSERT_EQ(gdi->remove_camera(-1), 0);
    for (CLabelMgr* set : sets)
        label_registry_release(set);
}

// A photo taken while a decoder thread is between working out a new view and
// drawing it: the picture sits where that view puts it, not at the place the
// view before it had. Here the crop goes from 8:9 to none in an 8:9 window.
TEST_F(InternalsTest, APhotoTakenWhileARenderDrawsShowsTheViewItWorkedOut) {
    platform::HeadlessWindow window(64, 72);
    FakeDecoder decoder(64, 36);
    ASSERT_EQ(gdi->add_camera(1, true, &window, &decoder.shared, 0), 0);
    decoder.fill(kRed);
    render_params cropped = view();
    cropped.crop_mode = 1;
    cropped.crop_width = 8;
    cropped.crop_height = 9;
    ASSERT_EQ(gdi->render(1, &cropped, &decoder.frame), 0);
    const CameraRef camera = gdi->find_camera(1);
    const auto crop_mode = [&] {
        CAutoLock lock(&camera->settings_lock);
        return camera->view.crop_mode;
    };
    // Held, the camera's drawing waits once its view is worked out.
    EnterCriticalSection(&camera->view_lock);
    std::thread decoding([&] {
        render_params whole = view();
        EXPECT_EQ(gdi->render(1, &whole, &decoder.frame), 0);
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (crop_mode() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    const bool worked_out = crop_mode() == 0;
    Captured photos[2];  // the camera's own, the composed picture
    int results[2];
    for (Captured& photo : photos)
        photo.width = 64, photo.height = 72;
    results[0] = gdi->capture(1, 0, &photos[0].width, &photos[0].height, &photos[0].rgb);
    results[1] = gdi->capture2(0, &photos[1].width, &photos[1].height, &photos[1].rgb);
    LeaveCriticalSection(&camera->view_lock);
    decoding.join();
    ASSERT_TRUE(worked_out) << "the render did not work out its view";
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "the camera's photo" : "the composed picture");
        ASSERT_EQ(results[i], 0);
        for (const int x : {2, 32, 61})
            EXPECT_TRUE(near_color(photos[i].at(x, 36), kRed)) << "x " << x;
    }
}

// Switching blending on gives every camera that does not fill the whole
// recording a surface of its own at its place's size, written through, in
// each layout a recording has: the first blend would otherwise make and
// first write them on the decoder's thread, tens of milliseconds for 1080p
// halves, refusing the camera's next frame. The blends draw on those same
// surfaces, also when the cameras' places differ in size.
TEST_F(InternalsTest, SwitchingBlendingOnPutsEachCamerasBlendSurfaceInMemory) {
    const struct {
        const char* layout;
        std::vector<camera_position> places;
    } layouts[] = {
        {"side by side", {{0, 0, 0.5f, 1}, {0.5f, 0, 1, 1}}},
        {"quadrants", {{0, 0, 0.5f, 0.5f}, {0.5f, 0, 1, 0.5f}, {0, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 1, 1}}},
        // The main camera fills the picture; one overlay was made larger.
        {"picture in picture", {{0, 0, 1, 1}, {0.8f, 0, 1, 0.2f}, {0.7f, 0.2f, 1, 0.5f}}},
    };
    constexpr int kWidth = 1920, kHeight = 1080;
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.layout);
        const int count = int(layout.places.size());
        std::vector<std::unique_ptr<platform::HeadlessWindow>> windows;
        std::vector<std::unique_ptr<FakeDecoder>> decoders;
        render_params p = view();
        for (int n = 1; n <= count; ++n) {
            windows.push_back(std::make_unique<platform::HeadlessWindow>(64, 36));
            decoders.push_back(std::make_unique<FakeDecoder>(64, 36));
            ASSERT_EQ(gdi->add_camera(n, true, windows.back().get(), &decoders.back()->shared, 0), 0);
            ASSERT_EQ(gdi->set_camera_position(n, layout.places[size_t(n - 1)]), 0);
            decoders.back()->fill(kRed);
            ASSERT_EQ(gdi->render(n, &p, &decoders.back()->frame), 0);
        }
        ASSERT_EQ(gdi->set_main_camera(1), 0);
        FakeDecoder encoder(kWidth, kHeight, FRAME_PIXEL_BGR24);
        ASSERT_EQ(gdi->enable_blend(&encoder.shared, 0), 0);

        std::vector<const uint8_t*> bits(size_t(count) + 1);
        for (int n = 1; n <= count; ++n) {
            const camera_position& place = layout.places[size_t(n - 1)];
            const dib_surface* surface = gdi->blend_surface_of(n);
            if (place.left == 0 && place.top == 0 && place.right == 1 && place.bottom == 1) {
                EXPECT_EQ(surface, nullptr) << "camera " << n << " is drawn straight on the picture";
                continue;
            }
            ASSERT_NE(surface, nullptr) << "camera " << n;
            EXPECT_EQ(surface->width, int(kWidth * place.right) - int(kWidth * place.left)) << "camera " << n;
            EXPECT_EQ(surface->height, int(kHeight * place.bottom) - int(kHeight * place.top)) << "camera " << n;
            EXPECT_TRUE(testenv::resident(surface->bits, size_t(dib_stride(surface->width, surface->bit_count)) *
                                                             size_t(surface->height)))
                << "camera " << n;
            bits[size_t(n)] = surface->bits;
        }
        for (int blends = 0; blends < 2; ++blends) {
            video_frame* out = nullptr;
            ASSERT_EQ(gdi->blend(&out), 0);
        }
        for (int n = 1; n <= count; ++n)
            if (bits[size_t(n)]) {
                const dib_surface* surface = gdi->blend_surface_of(n);
                ASSERT_NE(surface, nullptr) << "camera " << n;
                EXPECT_EQ(surface->bits, bits[size_t(n)]) << "camera " << n;
            }
        ASSERT_EQ(gdi->disable_blend(), 0);
        ASSERT_EQ(gdi->remove_camera(-1), 0);
    }
}

}  // namespace
