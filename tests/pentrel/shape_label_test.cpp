#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "pentrel/labels/gdi_eraser.h"
#include "pentrel/labels/gdi_shape.h"
#include "pentrel/path.h"
#include "tests/pentrel/label_fixtures.h"

using namespace labels_test;

namespace {

// A registered path of the given points, released at the end of the test.
struct Path {
    Path(std::initializer_list<std::pair<float, float>> points, const path_marker* marker = nullptr)
        : path(new CPath(-1)) {
        path_registry_add(path);
        for (const auto& [x, y] : points)
            path->add(x, y, marker);
    }
    ~Path() { path_registry_release(path); }
    CPath* path;
};

std::vector<int32_t> bound_of(CGdiShape& shape, bool slot = false) {
    int32_t out[6];
    shape.get_bound(out, slot);
    return {out, out + 6};
}

// Lit pixels of a mask as a string of rows, for comparing masks.
std::string mask_text(CGdiShape& shape) {
    const auto mask = shape.draw_mask(false);
    std::string text;
    for (int y = 0; y < mask->GetHeight(); ++y)
        for (int x = 0; x < mask->GetWidth(); ++x)
            text += mask->GetScan0()[y * mask->GetStride() + 3 * x] ? '#' : '.';
    return text;
}

TEST(ShapeLabel, RectangleDraggedEitherWayCoversTheSameBox) {
    const Path forward({{0.1f, 0.2f}, {0.6f, 0.7f}}), backward({{0.6f, 0.7f}, {0.1f, 0.2f}});
    Surface surface(100, 100, 32);
    CGdiShape a(nullptr), b(nullptr);
    a.update(shape_record(SHAPE_RECTANGLE, forward.path, 4));
    b.update(shape_record(SHAPE_RECTANGLE, backward.path, 4));
    a.render(0, 0, 100, 100, surface.dc(), 1.0f, false);
    b.render(0, 0, 100, 100, surface.dc(), 1.0f, false);
    EXPECT_EQ(mask_text(a), mask_text(b));
    // Outline from (10,20) to (60,70), pen 4 centred on it: from 8 to 12
    // round the pixel centre 10, the outer pixels half covered.
    EXPECT_EQ(bound_of(a), (std::vector<int32_t>{8, 18, 8, 18, 62, 72}));
    EXPECT_TRUE(surface.lit(10, 40));    // on the left edge
    EXPECT_FALSE(surface.lit(35, 45));   // hollow inside
    EXPECT_EQ(surface.alpha(35, 20), 255);
}

TEST(ShapeLabel, FilledTriangleHasItsApexAtTheTopWhicheverWayItWasDragged) {
    const Path upward({{0.9f, 0.9f}, {0.1f, 0.1f}});
    Surface surface(100, 100, 32);
    CGdiShape triangle(nullptr);
    triangle.update(shape_record(SHAPE_FILL_TRIANGLE, upward.path));
    triangle.render(0, 0, 100, 100, surface.dc(), 1.0f, false);
    EXPECT_TRUE(surface.lit(50, 15));   // just under the apex
    EXPECT_FALSE(surface.lit(15, 15));  // top corners are empty
    EXPECT_FALSE(surface.lit(85, 15));
    EXPECT_TRUE(surface.lit(15, 85));   // the base spans the bottom
    EXPECT_TRUE(surface.lit(85, 85));
}

TEST(ShapeLabel, ShortDashLeavesItsGapsUnlit) {
    // Width 10 along y = 50: ShortDash is 20 on, 10 off.
    const Path line({{0.0f, 0.5f}, {1.0f, 0.5f}});
    Surface surface(200, 100, 32);
    CGdiShape shape(nullptr);
    label_params p = shape_record(SHAPE_LINE, line.path, 10);
    p.shape.dash = DASH_SHORT_DASH;
    shape.update(p);
    shape.render(0, 0, 200, 100, surface.dc(), 1.0f, false);
    for (int dash = 0; dash < 6; ++dash) {
        EXPECT_TRUE(surface.lit(dash * 30 + 10, 50)) << "dash " << dash;
        EXPECT_FALSE(surface.lit(dash * 30 + 25, 50)) << "gap " << dash;
    }
    // The mask is solid, so the bound and hit tests see the whole line.
    EXPECT_TRUE(shape.covered_by_region(25, 50, 25, 50, 1, false));
}

TEST(ShapeLabel, BoundIsInclusiveAndThePointTestHalfOpen) {
    const Path box({{0.1f, 0.2f}, {0.3f, 0.25f}});
    CGdiShape shape(nullptr);
    Surface surface(100, 100, 32);
    EXPECT_EQ(bound_of(shape), std::vector<int32_t>(6, 0));  // nothing drawn yet: empty
    EXPECT_FALSE(shape.covered_by_region(0, 0, 99, 99, 2, false));

    shape.update(shape_record(SHAPE_FILL_RECTANGLE, box.path));
    shape.render(0, 0, 100, 100, surface.dc(), 1.0f, false);
    // From the centre of pixel 10 to that of pixel 30: both end pixels half lit.
    EXPECT_EQ(bound_of(shape), (std::vector<int32_t>{10, 20, 10, 20, 30, 25}));
    EXPECT_TRUE(shape.covered_by_region(10, 20, 10, 20, 2, false));
    EXPECT_FALSE(shape.covered_by_region(30, 22, 30, 22, 2, false));  // on the bound's right edge
    EXPECT_TRUE(shape.covered_by_region(0, 0, 11, 21, 2, false));
    EXPECT_TRUE(shape.covered_by_region(30, 25, 40, 40, 1, false));   // the last lit pixel
    EXPECT_FALSE(shape.covered_by_region(31, 26, 40, 40, 1, false));
    EXPECT_EQ(bound_of(shape, true), std::vector<int32_t>(6, 0));      // slot 1 never drawn
}

TEST(ShapeLabel, ArrowHeadOpensAwayFromTheTipAndCoincidingEndsDrawNothing) {
    // Pointing left: tail at 150, tip at 50; width 3 at scale 2 gives a 30 pixel head.
    const Path left({{0.75f, 0.5f}, {0.25f, 0.5f}});
    Surface surface(200, 100, 32);
    CGdiShape arrow(nullptr);
    arrow.update(shape_record(SHAPE_ARROW, left.path, 3));
    arrow.render(0, 0, 200, 100, surface.dc(), 2.0f, false);
    EXPECT_TRUE(surface.lit(75, 55));   // inside the head, off the shaft
    EXPECT_FALSE(surface.lit(45, 55));  // nothing beyond the tip
    EXPECT_FALSE(surface.lit(85, 60));  // the head ends about 30 pixels behind the tip

    const Path point({{0.5f, 0.5f}, {0.5f, 0.5f}});
    CGdiShape dot(nullptr);
    dot.update(shape_record(SHAPE_ARROW, point.path, 3));
    Surface empty(100, 100, 32);
    dot.render(0, 0, 100, 100, empty.dc(), 1.0f, false);
    EXPECT_FALSE(empty.lit(50, 50));
    EXPECT_EQ(bound_of(dot), std::vector<int32_t>(6, 0));
}

TEST(ShapeLabel, TranslucentArrowLaysItsRoundTailOnce) {
    // Tail at 10, tip at 90, 10 wide: the round tail reaches x = 5 and the
    // shaft ends near the head's base at about 45.
    const Path right({{0.1f, 0.5f}, {0.9f, 0.5f}});
    Surface layer(100, 100, 32);
    CGdiShape arrow(nullptr);
    label_params p = shape_record(SHAPE_ARROW, right.path, 10);
    p.shape.color = 0x80FFFFFF;  // white at alpha 128
    arrow.update(p);
    arrow.render(0, 0, 100, 100, layer.dc(), 1.0f, false);
    EXPECT_NEAR(layer.alpha(30, 50), 128, 1);  // the shaft
    EXPECT_NEAR(layer.alpha(7, 50), 128, 1);   // the round tail beyond the point
    EXPECT_NEAR(layer.alpha(12, 50), 128, 1);  // where tail and shaft meet
}

TEST(ShapeLabel, BrushWithOnePointDrawsNothing) {
    const Path one({{0.5f, 0.5f}});
    Surface surface(100, 100, 32);
    CGdiShape brush(nullptr);
    brush.update(shape_record(SHAPE_BRUSH, one.path, 10));
    brush.render(0, 0, 100, 100, surface.dc(), 1.0f, false);
    EXPECT_FALSE(surface.lit(50, 50));
}

TEST(ShapeLabel, PolylineMarkersFillTheirQuadrants) {
    path_marker marker{1, 0xFF00FF00, 0x1 | 0x8, {10, 10, 0, 0, 0, 0, 10, 10}};  // diagonal: no marker
    path_marker top{1, 0xFF00FF00, 0x1 | 0x2, {10, 10, 10, 10, 0, 0, 0, 0}};
    const Path diagonal({{0.2f, 0.5f}, {0.2f, 0.5f}}, &marker), upper({{0.7f, 0.5f}, {0.7f, 0.5f}}, &top);
    Surface surface(100, 100, 32);
    CGdiShape a(nullptr), b(nullptr);
    a.update(shape_record(SHAPE_POLYLINE, diagonal.path, 1));
    b.update(shape_record(SHAPE_POLYLINE, upper.path, 1));
    a.render(0, 0, 100, 100, surface.dc(), 1.0f, false);
    b.render(0, 0, 100, 100, surface.dc(), 1.0f, false);
    EXPECT_FALSE(surface.lit(15, 45));
    EXPECT_TRUE(surface.lit(65, 45));   // top-left quadrant
    EXPECT_TRUE(surface.lit(75, 45));   // top-right quadrant
    EXPECT_FALSE(surface.lit(65, 55));  // nothing below
    EXPECT_EQ(surface.pixel(65, 45)[1], 255);  // the marker's own green
}

TEST(ShapeLabel, CurvePassesThroughItsPoints) {
    const Path wave({{0.1f, 0.5f}, {0.5f, 0.2f}, {0.9f, 0.5f}});
    Surface surface(100, 100, 32);
    CGdiShape curve(nullptr);
    curve.update(shape_record(SHAPE_CURVE, wave.path, 4));
    curve.render(0, 0, 100, 100, surface.dc(), 1.0f, false);
    EXPECT_TRUE(surface.lit(50, 20));
    EXPECT_FALSE(surface.lit(50, 50));
    EXPECT_FALSE(surface.lit(30, 20));  // smooth, not a polyline's corner region
}

TEST(ShapeLabel, CurveTensionIsATenth) {
    // Rising to (50,20) and leaving it downwards, the spline overshoots above
    // y = 20 before the point: to 19.44 at tension 0.5 and to 17.99 at 1.0.
    const Path hook({{0.1f, 0.5f}, {0.5f, 0.2f}, {0.6f, 0.8f}});
    Surface surface(100, 100, 32);
    auto top_at = [&](int tension) {
        CGdiShape curve(nullptr);
        label_params p = shape_record(SHAPE_CURVE, hook.path, 2);
        p.shape.tension = tension;
        curve.update(p);
        curve.render(0, 0, 100, 100, surface.dc(), 1.0f, false);
        return bound_of(curve)[3];
    };
    // 19.44 less half the pen grazes pixel 18 (17.5 to 18.5) by a sliver.
    const int32_t loose = top_at(5);
    EXPECT_GE(loose, 18);
    EXPECT_LE(loose, 19);
    const int32_t taut = top_at(10);  // 17.99 less half the pen: an edge row
    EXPECT_GE(taut, 16);
    EXPECT_LE(taut, 17);
}

TEST(ShapeLabel, UpdateComparesWhatTheFigureUses) {
    const Path base({{0.121f, 0.5f}, {0.8f, 0.5f}}), near({{0.128f, 0.5f}, {0.8f, 0.5f}}),
        far({{0.131f, 0.5f}, {0.8f, 0.5f}});
    CGdiShape fill(nullptr), line(nullptr);
    label_params filled = shape_record(SHAPE_FILL_RECTANGLE, base.path);
    fill.update(filled);
    filled.shape.dash = DASH_DOT;
    EXPECT_FALSE(fill.update(filled));  // a filled figure has no line
    filled.shape.color = 0xFF0000FF;
    EXPECT_TRUE(fill.update(filled));

    line.update(shape_record(SHAPE_LINE, base.path));
    EXPECT_FALSE(line.update(shape_record(SHAPE_LINE, near.path)));  // 0.121 and 0.128 agree to two decimals
    EXPECT_TRUE(line.update(shape_record(SHAPE_LINE, far.path)));

    label_params out;
    ASSERT_EQ(line.get_params(&out, true), 0);  // the caller's own clone
    EXPECT_NE(out.shape.path, far.path);
    EXPECT_EQ(static_cast<CPath*>(out.shape.path)->points()[0].x, 0.131f);
    path_registry_release(static_cast<CPath*>(out.shape.path));
}

TEST(ShapeLabel, TheLabelDrawsItsOwnCloneOfThePath) {
    Surface surface(100, 100, 32);
    CGdiShape line(nullptr);
    {
        const Path owner({{0.0f, 0.5f}, {1.0f, 0.5f}});
        line.update(shape_record(SHAPE_LINE, owner.path, 6));
        owner.path->clear();  // the caller edits or deletes its path afterwards
    }
    line.render(0, 0, 100, 100, surface.dc(), 1.0f, false);
    EXPECT_TRUE(surface.lit(50, 50));
}

TEST(EraserLabel, StrokeLeavesTheLayerTransparentAndItsMaskWhite) {
    const Path fill({{0.0f, 0.0f}, {1.0f, 1.0f}}), stroke({{0.0f, 0.5f}, {1.0f, 0.5f}});
    Surface layer(100, 100, 32);
    CGdiShape shape(nullptr);
    shape.update(shape_record(SHAPE_FILL_RECTANGLE, fill.path));
    shape.render(0, 0, 100, 100, layer.dc(), 1.0f, false);
    ASSERT_EQ(layer.alpha(50, 50), 255);

    CGdiEraser eraser(nullptr);
    eraser.update(eraser_record(stroke.path, 10));
    eraser.render(0, 0, 100, 100, layer.dc(), 1.0f, false);
    for (int x : {5, 50, 95}) {
        EXPECT_EQ(layer.alpha(x, 50), 0) << x;
        EXPECT_EQ(layer.pixel(x, 50)[0], 0) << "premultiplied: no colour without alpha";
    }
    EXPECT_EQ(layer.alpha(50, 40), 255);  // outside the stroke
    EXPECT_EQ(bound_of(eraser), (std::vector<int32_t>{0, 45, 0, 45, 99, 55}));  // 45 to 55 round pixel 50

    const auto drawn = eraser.draw_mask(false);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->GetScan0()[50 * drawn->GetStride() + 3 * 50], 255);
    EXPECT_EQ(drawn->GetScan0()[10 * drawn->GetStride() + 3 * 50], 0);
}

TEST(EraserLabel, UpdateComparesWidthAndEveryPoint) {
    const Path a({{0.121f, 0.5f}, {0.5f, 0.5f}, {0.7f, 0.5f}}), b({{0.128f, 0.5f}, {0.5f, 0.5f}, {0.7f, 0.5f}}),
        c({{0.121f, 0.5f}, {0.5f, 0.5f}, {0.71f, 0.5f}});
    CGdiEraser eraser(nullptr);
    eraser.update(eraser_record(a.path, 5));
    EXPECT_FALSE(eraser.update(eraser_record(b.path, 5)));
    EXPECT_TRUE(eraser.update(eraser_record(c.path, 5)));  // the third point moved
    EXPECT_TRUE(eraser.update(eraser_record(c.path, 6)));
}

}  // namespace
