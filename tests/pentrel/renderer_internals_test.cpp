// Renderer internals that the exports do not show: the logo picture's
// geometry and the label-layer cache.
#include <gtest/gtest.h>

#include "harnet.h"
#include "pentrel/camera_record.h"
#include "pentrel/gdi.h"
#include "pentrel/labels/gdi_text.h"
#include "pentrel/labels/label_mgr.h"
#include "tests/pentrel/label_fixtures.h"
#include "tests/pentrel/renderer_fixture.h"

namespace {

class InternalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        log = JUL_Log_Create(testenv::log_path("internals.log").c_str(), 15, 0);
        gdi = std::make_unique<CGdi>(log);
        ASSERT_EQ(gdi->initialize(), 0);
    }
    void TearDown() override {
        gdi.reset();
        JUL_Log_Delete(&log);
    }
    JUL_LOG log = nullptr;
    std::unique_ptr<CGdi> gdi;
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
    JUL_Free(logo.pixels);

    // Neither text nor a readable icon: no logo.
    camera_logo_params empty{};
    labels_test::set_text(empty.icon_file, u"/nonexistent/icon.png");
    EXPECT_FALSE(gdi->create_camera_logo(&empty, &logo));
}

// The label layer of a target is drawn once and reused until its manager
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
        camera_record* camera = gdi->find_camera(number, true);
        dib_surface& layer = camera->layers[TARGET_CAPTURE].surface;
        uint8_t* pixel = layer.bits + size_t(20) * dib_stride(layer.width, 32) + 20 * 4;
        pixel[0] = pixel[1] = 0, pixel[2] = pixel[3] = 255;  // opaque red
        CGdi::release_camera(camera);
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

}  // namespace
