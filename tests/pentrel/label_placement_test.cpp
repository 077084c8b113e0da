/*
 * Checks where a label lands in its area and what the bound and region queries answer afterwards.
 * A label of fixed size takes its parameters in update and lays itself out in render, and the
 * tests then read the placements of the rendered slot. The order matters, since render works from
 * the parameters of the last update. Inputs range from plain anchors and tile grids to rotations
 * and to starts that are huge or not numbers at all.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "pentrel/labels/label.h"
#include "tests/pentrel/label_fixtures.h"

using namespace labels_test;

namespace {

// A label of a fixed unrotated size, laid out by the base class alone.
class Box : public CLabel {
public:
    Box(int w, int h) : CLabel(nullptr), w_(w), h_(h) {}
    bool update(const label_params& params) override {
        params_ = params;
        return true;
    }
    // The area and scale have to be stored first, because generate_item is given only the size and
    // the slot. Nothing is drawn, so the tests can pass a null device context.
    void render(int32_t left, int32_t top, int32_t right, int32_t bottom, HDC, float scale, bool slot) override {
        store_area(left, top, right, bottom, scale, slot);
        generate_item(w_, h_, slot);
    }
    // Holds a result only once slot 0 was rendered and its count is above 0.
    const label_placement& first() const { return slot(false).placements[0]; }

private:
    int w_, h_;
};

label_params placed(label_position position, bool keep_inside = false, int rotation = 0) {
    label_params p = text_record(u"x");
    p.position = position;
    p.text.keep_inside = keep_inside;
    p.text.rotation = rotation;
    return p;
}

// Right and bottom lie just past the label: 100 by 20 at the origin is (0,0)-(100,20).
struct Bound {
    int left, top, right, bottom;
    bool operator==(const Bound&) const = default;
};

Bound box_of(const label_placement& p) { return {p.box_left, p.box_top, p.box_right, p.box_bottom}; }

void PrintTo(const Bound& b, std::ostream* os) {
    *os << "(" << b.left << "," << b.top << ")-(" << b.right << "," << b.bottom << ")";
}

TEST(LabelPlacement, AnchoredPositionsInA640x480Area) {
    struct Case {
        label_position position;
        bool keep_inside;
        float scale;
        Bound box;
    };
    // With keep-inside the spacing is a margin, multiplied by the scale: at bottom right and scale
    // 2 the right edge is 640 - 10 * 2 = 620 and the bottom 480 - 20 * 2 = 440. A centred axis
    // takes no margin, so at top centre the left edge is (640 - 100) / 2 = 270.
    const Case cases[] = {
        {POSITION_BOTTOM_RIGHT, false, 1, {540, 460, 640, 480}},
        {POSITION_BOTTOM_RIGHT, true, 2, {520, 420, 620, 440}},  // spacings 10, 20 times 2
        {POSITION_TOP_LEFT, true, 1, {10, 20, 110, 40}},
        {POSITION_TOP_LEFT, false, 1, {0, 0, 100, 20}},  // no margins without keep-inside
        {POSITION_TOP_CENTER, true, 1, {270, 20, 370, 40}},
        {POSITION_LEFT_CENTER, true, 1, {10, 230, 110, 250}},
        {POSITION_CENTER, true, 1, {270, 230, 370, 250}},
        {POSITION_RIGHT_CENTER, true, 1, {530, 230, 630, 250}},
        {POSITION_BOTTOM_LEFT, true, 1, {10, 440, 110, 460}},
        {POSITION_BOTTOM_CENTER, true, 1, {270, 440, 370, 460}},
        {POSITION_TOP_RIGHT, true, 1, {530, 20, 630, 40}},
    };
    for (const Case& c : cases) {
        Box label(100, 20);
        label_params p = placed(c.position, c.keep_inside);
        p.spacing_x = 10;
        p.spacing_y = 20;
        label.update(p);
        label.render(0, 0, 640, 480, nullptr, c.scale, false);
        ASSERT_EQ(label.slot(false).count, 1u);
        EXPECT_EQ(box_of(label.first()), c.box) << "position " << c.position << " scale " << c.scale;
    }
}

TEST(LabelPlacement, CustomPositionIsAFractionOfTheAreaAndKeepInsidePullsItBack) {
    Box label(100, 20);
    label_params p = placed(POSITION_CUSTOM);
    p.x = 0.5f;
    p.y = 0.25f;
    label.update(p);
    label.render(20, 10, 220, 110, nullptr, 1, false);  // area offset from the surface's corner
    // The area is 200 by 100, so the left edge is 20 + 0.5 * 200 = 120 and the top 10 + 0.25 * 100
    // = 35.
    EXPECT_EQ(box_of(label.first()), (Bound{120, 35, 220, 55}));

    p.x = 0.9f;  // would cross the right edge
    p.text.keep_inside = true;
    label.update(p);
    label.render(20, 10, 220, 110, nullptr, 1, false);
    // Left would be 20 + 0.9 * 200 = 200 and right 300; pulling the right edge back to 220 puts
    // the left at 120 again.
    EXPECT_EQ(box_of(label.first()), (Bound{120, 35, 220, 55}));
    EXPECT_FLOAT_EQ(label.first().x, 120.0f);
}

TEST(LabelPlacement, RotationTurnsTheBoxAndMovesTheAnchor) {
    Box label(100, 20);
    label.update(placed(POSITION_TOP_LEFT, false, 90));
    label.render(0, 0, 640, 480, nullptr, 1, false);
    const label_placement& p = label.first();
    // A quarter turn swaps the sides. The tolerance leaves room for rounding to whole pixels.
    EXPECT_NEAR(p.box_width, 20, 1);
    EXPECT_NEAR(p.box_height, 100, 1);
    // The label's own top-left ends at the box's top-right corner.
    EXPECT_NEAR(p.anchor_x, float(p.box_left + 20), 1.0f);
    EXPECT_NEAR(p.anchor_y, float(p.box_top), 1.0f);
    EXPECT_FLOAT_EQ(p.origin_x, p.anchor_x);

    label.update(placed(POSITION_TOP_LEFT, false, 180));
    label.render(0, 0, 640, 480, nullptr, 1, false);
    EXPECT_EQ(box_of(label.first()), (Bound{0, 0, 100, 20}));  // same box as rotation 0
    EXPECT_NEAR(label.first().anchor_x, 100, 0.01);
    EXPECT_NEAR(label.first().anchor_y, 20, 0.01);

    label.update(placed(POSITION_TOP_LEFT, false, 360));  // 360 lays out as 0
    label.render(0, 0, 640, 480, nullptr, 1, false);
    EXPECT_EQ(box_of(label.first()), (Bound{0, 0, 100, 20}));
    EXPECT_NEAR(label.first().anchor_x, 0, 0.01);
}

TEST(LabelPlacement, CornersInEveryQuarterAreTheLabelTurnedAboutItsAnchor) {
    // What is drawn (the label rotated clockwise about its anchor) and what the
    // exact hit test fills (the corners) must be the same quadrilateral.
    const float w = 100, h = 20;
    for (int r : {30, 90, 120, 210, 270, 300}) {
        Box label{int(w), int(h)};
        label_params p = placed(POSITION_CENTER, false, r);
        label.update(p);
        label.render(0, 0, 640, 480, nullptr, 1, false);
        const label_placement& placed_at = label.first();
        const float a = float(r) * float(M_PI) / 180, c = std::cos(a), s = std::sin(a);
        const float ax = placed_at.anchor_x, ay = placed_at.anchor_y;
        // With y pointing down this is a clockwise turn: at 90 degrees the top-right corner goes
        // to (ax, ay + 100) and the bottom-left to (ax - 20, ay). The fourth corner is the sum of
        // these two minus the anchor.
        const float top_right[2] = {ax + w * c, ay + w * s}, bottom_left[2] = {ax - h * s, ay + h * c};
        const float turned[4][2] = {{ax, ay}, {top_right[0], top_right[1]}, {bottom_left[0], bottom_left[1]},
                                    {top_right[0] + bottom_left[0] - ax, top_right[1] + bottom_left[1] - ay}};
        for (const auto& corner : turned) {
            // Searched without regard to order, since which corner comes first depends on the
            // angle. The 1.5 pixels cover the whole-number coordinates of POINT.
            bool found = false;
            for (const POINT& q : placed_at.corners)
                found = found || (std::fabs(float(q.x) - corner[0]) <= 1.5f && std::fabs(float(q.y) - corner[1]) <= 1.5f);
            EXPECT_TRUE(found) << "rotation " << r << ": corner (" << corner[0] << ", " << corner[1] << ")";
        }
        // Clockwise from the top-most: top, right-most, bottom-most, left-most.
        const POINT* q = placed_at.corners;
        // At 90 and 270 two corners share each side of the box, so only the coordinate that
        // defines the side is compared.
        EXPECT_EQ(q[0].y, placed_at.box_top) << r;
        EXPECT_NEAR(q[1].x, placed_at.box_right, 1) << r;
        EXPECT_NEAR(q[2].y, placed_at.box_bottom, 1) << r;
        EXPECT_EQ(q[3].x, placed_at.box_left) << r;
    }
}

TEST(LabelPlacement, TileRepeatsOverTheArea) {
    Box label(50, 50);
    label.update(placed(POSITION_TILE));
    label.render(0, 0, 120, 120, nullptr, 1, false);
    const label_slot& slot = label.slot(false);
    ASSERT_EQ(slot.count, 9u);  // columns and rows at 0, 50, 100
    std::vector<std::pair<float, float>> anchors;
    for (uint32_t i = 0; i < slot.count; ++i)
        anchors.emplace_back(slot.placements[i].anchor_x, slot.placements[i].anchor_y);
    // Row by row, with x moving fastest. A tile that starts before 120 is kept whole, so the last
    // ones reach to 150.
    EXPECT_EQ(anchors, (std::vector<std::pair<float, float>>{
                           {0, 0}, {50, 0}, {100, 0}, {0, 50}, {50, 50}, {100, 50}, {0, 100}, {50, 100}, {100, 100}}));
    EXPECT_EQ(box_of(label.first()), (Bound{0, 0, 150, 150}));  // the whole grid

    label_params gaps = placed(POSITION_TILE);
    gaps.spacing_x = 10;  // gaps apply to Tile even without keep-inside
    label.update(gaps);
    label.render(0, 0, 120, 120, nullptr, 1, false);
    EXPECT_EQ(label.slot(false).count, 6u);  // columns at 0 and 60
}

TEST(LabelPlacement, TileWithoutAUsefulStepPlacesTheLabelOnce) {
    Box empty(0, 0);  // a text of only a line break measures 0 wide
    // A step of 0 would never advance across the area, so one copy is placed instead of a grid.
    empty.update(placed(POSITION_TILE));
    empty.render(0, 0, 120, 120, nullptr, 1, false);
    EXPECT_EQ(empty.slot(false).count, 1u);

    Box far(10, 10);  // starts far left of the area with a gap wider than it
    label_params p = placed(POSITION_TILE);
    // The first column starts at -3 * 120 = -360 and ends at -350, and the next one lies far
    // beyond the right edge, so no copy touches the area.
    p.x = -3.0f;
    p.spacing_x = -1;  // read as unsigned: a huge gap
    far.update(p);
    far.render(0, 0, 120, 120, nullptr, 1, false);
    EXPECT_EQ(far.slot(false).count, 0u);
    int32_t bound[6] = {1, 1, 1, 1, 1, 1};
    EXPECT_FALSE(far.get_bound(bound, false));
    EXPECT_FALSE(far.covered_by_region(0, 0, 119, 119, 1, false));
}

TEST(LabelPlacement, TileStartingFarOutsideTheAreaKeepsItsGridAndEnds) {
    Box label(50, 50);
    label_params p = placed(POSITION_TILE);
    // That is -120000 / 50 = -2400 steps exactly, so skipping the columns before the area must
    // still leave one at 0.
    p.x = p.y = -1000.0f;  // start at -120000, a whole number of steps before the area
    label.update(p);
    label.render(0, 0, 120, 120, nullptr, 1, false);
    ASSERT_EQ(label.slot(false).count, 16u);  // columns and rows at -50, 0, 50, 100
    EXPECT_EQ(label.slot(false).placements[0].anchor_x, -50);
    EXPECT_EQ(label.slot(false).placements[5].anchor_x, 0);
    EXPECT_EQ(label.slot(false).placements[5].anchor_y, 0);

    // Steps far below a float's precision used to loop for ever.
    p.x = p.y = -1e30f;
    label.update(p);
    label.render(0, 0, 120, 120, nullptr, 1, false);
    const label_slot& far = label.slot(false);
    // Where the grid falls within a step is left open at this size. Three or four columns and rows
    // can fit: from 0 there are three, from -40 there are four.
    ASSERT_GE(far.count, 9u);
    EXPECT_LE(far.count, 16u);
    EXPECT_GT(far.placements[0].anchor_x, -50.0f);
    EXPECT_LE(far.placements[0].anchor_x, 0.0f);
    // The start is far outside the range of int32_t, so the box edge is held at -1073741824.
    EXPECT_EQ(far.placements[0].box_left, -(1 << 30));  // the grid's box reaches back to the start
    EXPECT_EQ(far.placements[0].box_top, -(1 << 30));
    EXPECT_GE(far.placements[0].box_right, 120);

    for (float start : {-INFINITY, INFINITY, NAN}) {
        p.x = start;
        label.update(p);
        label.render(0, 0, 120, 120, nullptr, 1, false);
        EXPECT_EQ(label.slot(false).count, 0u) << start;
    }
}

TEST(LabelPlacement, CustomPlaceThatIsNotANumberOrTooFarPlacesNothing) {
    Box label(100, 20);
    label_params p = placed(POSITION_CUSTOM);
    for (float x : {NAN, INFINITY, -1e30f}) {
        p.x = x;
        label.update(p);
        label.render(0, 0, 640, 480, nullptr, 1, false);
        EXPECT_EQ(label.slot(false).count, 0u) << x;
        int32_t bound[6];
        EXPECT_FALSE(label.get_bound(bound, false)) << x;
    }
    // Unlike NaN, minus infinity still compares as less than the area's left edge, so it can be
    // moved to 0.
    p.x = -INFINITY;
    p.text.keep_inside = true;  // pulled back to the left edge
    label.update(p);
    label.render(0, 0, 640, 480, nullptr, 1, false);
    ASSERT_EQ(label.slot(false).count, 1u);
    EXPECT_EQ(box_of(label.first()), (Bound{0, 0, 100, 20}));
}

TEST(LabelPlacement, BoundAndRegionTests) {
    Box label(100, 20);
    // Filled with ones so that the zeros checked below must have been written by the failing call.
    int32_t bound[6] = {1, 1, 1, 1, 1, 1};
    EXPECT_FALSE(label.get_bound(bound, false));  // nothing laid out yet
    EXPECT_EQ(std::vector<int32_t>(bound, bound + 6), std::vector<int32_t>(6, 0));
    EXPECT_FALSE(label.covered_by_region(0, 0, 640, 480, 2, false));

    label.update(placed(POSITION_BOTTOM_RIGHT));
    label.render(0, 0, 640, 480, nullptr, 1, true);
    EXPECT_FALSE(label.get_bound(bound, false));  // slot 0 still empty
    ASSERT_TRUE(label.get_bound(bound, true));
    EXPECT_EQ(std::vector<int32_t>(bound, bound + 6), (std::vector<int32_t>{540, 460, 540, 460, 640, 480}));

    // A region with equal edges acts as a point. The label takes in its left and top edge but not
    // its right and bottom.
    EXPECT_TRUE(label.covered_by_region(540, 460, 540, 460, 2, true));   // top-left corner inside
    EXPECT_FALSE(label.covered_by_region(640, 470, 640, 470, 2, true));  // right edge outside
    EXPECT_FALSE(label.covered_by_region(600, 480, 600, 480, 2, true));  // bottom edge outside
    EXPECT_TRUE(label.covered_by_region(0, 0, 541, 461, 2, true));
    EXPECT_FALSE(label.covered_by_region(0, 0, 540, 460, 2, true));      // touching is no overlap
    EXPECT_TRUE(label.covered_by_region(600, 470, 700, 700, 1, true));   // exact test, clipped to the area
    EXPECT_FALSE(label.covered_by_region(0, 0, 500, 450, 1, true));
    // This region holds the whole label, so the false answer comes from the mode and not from the
    // position.
    EXPECT_FALSE(label.covered_by_region(0, 0, 640, 480, 3, true));      // unknown mode
}

}  // namespace
