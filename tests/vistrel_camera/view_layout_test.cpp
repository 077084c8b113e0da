// Where the preview's views go: the layouts, overlay places, drags and
// snapping.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "vistrel/camera/view_layout.h"

namespace {

// Checks the layout arithmetic on plain boxes, with no window or camera involved. The functions
// take a client size or a PipFrame, which holds the main picture, the default overlay size and the
// aspect, and return boxes whose right and bottom edges are exclusive. Most tests run a table of
// cases whose numbers sit on or next to a limit. Box takes a position and a size, whereas a braced
// ViewBox lists left, top, right and bottom.
ViewBox Box(int x, int y, int w, int h) { return ViewBox::At(x, y, w, h); }

// A 1280 x 720 preview with a 16:9 main camera: overlays 256 x 144.
PipFrame Frame720() { return {Box(0, 0, 1280, 720), 256, 144, 1280, 720}; }

}  // namespace

TEST(ViewLayout, SideBySideCentresOneWideViewAndSplitsTwoAroundADivider) {
    const SideBySidePlaces one = SideBySideLayout(1280, 720, 1);
    EXPECT_EQ(one.views[0], Box(0, 0, 1279, 720));
    EXPECT_TRUE(one.divider.IsEmpty());
    // Wider than 16:9: the picture sits in the middle.
    EXPECT_EQ(SideBySideLayout(1400, 720, 1).views[0], Box(59, 0, 1281, 720));

    // 639 + 1 + 639 makes 1279, so equal halves leave the last pixel column unused.
    const SideBySidePlaces two = SideBySideLayout(1280, 720, 2);
    EXPECT_EQ(two.views[0], Box(0, 0, 639, 720));
    EXPECT_EQ(two.divider, Box(639, 0, 1, 720));
    EXPECT_EQ(two.views[1], Box(640, 0, 639, 720));
    // Each half is 8:9.
    EXPECT_NEAR(double(two.views[1].Width()) / two.views[1].Height(), 8.0 / 9.0, 0.005);
}

TEST(ViewLayout, QuadrantsLieAroundTheDividersAndTwoViewsTakeTheDiagonal) {
    const QuadPlaces quad = QuadLayout(1280, 720);
    EXPECT_EQ(quad.quadrants[0], Box(0, 0, 639, 359));
    EXPECT_EQ(quad.quadrants[1], Box(640, 0, 639, 359));
    EXPECT_EQ(quad.quadrants[2], Box(0, 360, 639, 359));
    EXPECT_EQ(quad.quadrants[3], Box(640, 360, 639, 359));
    EXPECT_EQ(quad.horizontal, Box(0, 359, 1280, 1));
    EXPECT_EQ(quad.vertical, Box(639, 0, 1, 720));
    // Boxes that merely touch do not intersect: the first quadrant ends at 639, where the vertical
    // divider begins.
    for (const ViewBox& q : quad.quadrants) {
        EXPECT_FALSE(q.Intersects(quad.horizontal));
        EXPECT_FALSE(q.Intersects(quad.vertical));
    }

    // Row count - 1, column n: with two views the second goes to quadrant 3, not 1.
    const std::vector<std::vector<int>> slots = {{0}, {0, 3}, {0, 1, 2}, {0, 1, 2, 3}};
    for (int count = 1; count <= 4; ++count)
        for (int n = 0; n < count; ++n)
            EXPECT_EQ(QuadSlot(count, n), slots[count - 1][n]) << count << " views, view " << n;
    // A small deviation from the half, here 0.504, still counts as the quadrant. A box that spans
    // the middle belongs to none and gives -1.
    EXPECT_EQ(QuadOf({0.5, 0.504, 1, 1}), 3);
    EXPECT_EQ(QuadOf({0.3, 0, 0.8, 0.5}), -1);
}

TEST(ViewLayout, ZeroSizedClientAreasGiveEmptyPlaces) {
    EXPECT_TRUE(SideBySideLayout(0, 0, 2).views[1].IsEmpty());
    EXPECT_TRUE(QuadLayout(0, 0).quadrants[3].IsEmpty());
    // Without a client size there is nothing to divide by, so the result is the default fractions.
    EXPECT_EQ(FractionsOf(Box(0, 0, 10, 10), 0, 0), ViewFractions{});
}

TEST(ViewLayout, NewOverlaysTakeTheFirstFreePlaceRightThenLeftFromTheBottom) {
    const PipFrame frame = Frame720();
    EXPECT_EQ(StackedOverlay(frame, 0), Box(1024, 0, 256, 144));
    struct Case {
        const char* what;
        std::vector<ViewBox> overlays;
        std::optional<ViewBox> slot;
    };
    // Two larger overlays that leave no 144-pixel gap in the right column.
    const ViewBox high = Box(900, 140, 380, 214);
    // The gaps left are 0 to 140, 354 to 480 and 694 to 720, that is 140, 126 and 26 pixels.
    const ViewBox low = Box(900, 480, 380, 214);
    // The right column is searched from the top: an overlay at 50 leaves too little above it, so
    // the next goes below at 50 + 144 = 194. The left column fills from the bottom: 720 - 144 =
    // 576, or 600 - 144 = 456 above an overlay that starts at 600.
    const Case cases[] = {
        {"second camera", {}, Box(1024, 0, 256, 144)},
        {"third, overlay at the top", {Box(1024, 0, 256, 144)}, Box(1024, 144, 256, 144)},
        {"third, overlay moved down a little", {Box(1024, 50, 256, 144)}, Box(1024, 194, 256, 144)},
        // One overlay alone never sends the search to the left column.
        {"third, one overlay fills the right column", {Box(900, 0, 380, 720)}, std::nullopt},
        {"fourth, right column full", {high, low}, Box(0, 576, 256, 144)},
        {"bottom of the left column taken", {high, low, Box(0, 600, 300, 120)}, Box(0, 456, 256, 144)},
        {"no place", {high, low, Box(0, 0, 400, 720)}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindOverlaySlot(frame, c.overlays), c.slot) << c.what;
}

TEST(ViewLayout, GrabZonesAreTheCornersThenTheRest) {
    const ViewBox overlay = Box(1024, 0, 256, 144);
    const struct {
        // Zones 0 to 3 are top left, top right, bottom left and bottom right, each 20 pixels
        // square: x 1043 is still in the corner and 1044 is not. The right edge, 1280, is already
        // outside and gives -1.
        int x, y, zone;
    } cases[] = {{1030, 5, 0},  {1043, 19, 0},       {1044, 5, kMoveZone}, {1275, 5, 1}, {1030, 140, 2},
                 {1275, 140, 3}, {1100, 70, kMoveZone}, {1000, 70, -1},      {1280, 70, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(OverlayZone(overlay, c.x, c.y), c.zone) << c.x << "," << c.y;
}

TEST(ViewLayout, ResizingKeepsTheAspectTheMinimumAndTheMainPicture) {
    const PipFrame frame = Frame720();
    const ViewBox overlay = Box(1024, 0, 256, 144);
    struct Case {
        const char* what;
        int corner, dx, dy;
        std::vector<ViewBox> others;
        std::optional<ViewBox> result;
    };
    // Height decides the width: 144 + 56 = 200 rows need 200 * 16 / 9 = 355 columns, and the
    // opposite corner stays put, so left becomes 1280 - 355 = 925. A drag that cannot be honoured
    // gives nullopt, not a clamped box.
    const Case cases[] = {
        {"larger from the bottom-left", 2, -100, 56, {}, ViewBox{925, 0, 1280, 200}},
        {"below the default size", 2, 10, -10, {}, std::nullopt},
        {"past the main picture's right edge", 1, 10, 0, {}, std::nullopt},
        {"past the top", 0, -10, -10, {}, std::nullopt},
        // The bottom edge stops at the overlay below; the width follows.
        {"into another overlay", 2, -200, 200, {Box(1024, 200, 256, 144)}, ViewBox{925, 0, 1280, 200}},
        {"another overlay leaves too little", 2, -200, 200, {Box(1000, 150, 50, 50)}, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<ViewBox> result = ResizeOverlay(frame, overlay, c.corner, c.dx, c.dy, c.others);
        EXPECT_EQ(result, c.result) << c.what;
        if (result) {
            // Integer division: 355 * 100 / 200 is 177, the cut-off form of 16:9.
            EXPECT_EQ(result->Width() * 100 / result->Height(), 177) << c.what;
        }
    }
}

TEST(ViewLayout, MovesStayInTheMainPictureAndOutOfOtherOverlays) {
    const PipFrame frame = Frame720();
    const ViewBox overlay = Box(1024, 0, 256, 144);
    struct Case {
        const char* what;
        int dx, dy;
        std::vector<ViewBox> others;
        ViewBox result;
    };
    // Unlike resizing, a move always yields a box. Onto the overlay at 300 it stops at 300 - 144 =
    // 156. The main picture's edge has the last word: in the final case 100 - 144 = -44 is raised
    // to 0.
    const Case cases[] = {
        {"free move", -500, 100, {}, Box(524, 100, 256, 144)},
        {"past the left edge", -2000, 0, {}, Box(0, 0, 256, 144)},
        {"past the bottom", 0, 1000, {}, Box(1024, 576, 256, 144)},
        {"onto an overlay below", 0, 200, {Box(1024, 300, 256, 144)}, Box(1024, 156, 256, 144)},
        {"onto an overlay to the left", -100, 0, {Box(700, 0, 256, 144)}, Box(956, 0, 256, 144)},
        // Pulled back above the top edge: kept inside the main picture.
        {"pulled back off the picture", 0, 50, {Box(1024, 100, 256, 144)}, Box(1024, 0, 256, 144)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MoveOverlay(frame, overlay, c.dx, c.dy, c.others), c.result) << c.what;
}

TEST(ViewLayout, SnappingWithinFiftyPixelsOfAnEdge) {
    const PipFrame frame = Frame720();
    // The limit is inclusive and counts for each axis by itself: a gap of 50 snaps, 51 does not.
    // At the bottom, 526 + 144 leaves exactly 50 below it, and 525 leaves 51.
    const struct {
        ViewBox overlay, snapped;
    } cases[] = {
        {Box(20, 30, 256, 144), Box(0, 0, 256, 144)},
        {Box(50, 300, 256, 144), Box(0, 300, 256, 144)},
        {Box(51, 300, 256, 144), Box(51, 300, 256, 144)},
        {Box(1000, 500, 256, 144), Box(1024, 500, 256, 144)},
        {Box(600, 526, 256, 144), Box(600, 576, 256, 144)},
        {Box(600, 525, 256, 144), Box(600, 525, 256, 144)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SnapOverlay(frame, c.overlay), c.snapped) << c.overlay.left << "," << c.overlay.top;
}

TEST(ViewLayout, OverlaysFollowTheirFractionsIntoAnotherSizeOrAspect) {
    const PipFrame half = {Box(0, 0, 640, 360), 128, 72, 16, 9};
    // 0.8 of 640 is 512, and a fifth of each side is 128 x 72, just the default size.
    EXPECT_EQ(OverlayFromFractions(half, {0.8, 0, 1, 0.2}, false), Box(512, 0, 128, 72));
    // Too small becomes the default size; past the edges is pulled back.
    EXPECT_EQ(OverlayFromFractions(half, {0.5, 0.5, 0.55, 0.55}, false), Box(320, 180, 128, 72));
    // 0.9 would start at 576 and 324; the overlay is pulled back to 640 - 128 and 360 - 72.
    EXPECT_EQ(OverlayFromFractions(half, {0.9, 0.9, 1.1, 1.1}, false), Box(512, 288, 128, 72));
    // A 4:3 main camera: the overlay takes 4:3, no narrower than the default.
    const PipFrame four_three = {Box(0, 0, 1280, 720), 256, 144, 4, 3};
    // The last argument makes the overlay take the camera's aspect: the width of 256 stays and the
    // height becomes 256 * 3 / 4 = 192.
    EXPECT_EQ(OverlayFromFractions(four_three, {0.8, 0, 1, 0.2}, true), Box(1024, 0, 256, 192));
}
