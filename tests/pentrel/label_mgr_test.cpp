/*
 * Tests the label manager directly, below the exported functions: drawing order, result codes,
 * change tracking, logging and hit tests. Labels are filled rectangles over a shared path, and the
 * order is checked by drawing to a small surface and reading which colour ends on top. The
 * registry tests follow a manager's references to the last release, and the factory test checks
 * the class made for a mode and what a failure leaves behind.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "pentrel/labels/gdi_text.h"
#include "pentrel/labels/label_mgr.h"
#include "pentrel/path.h"
#include "tests/pentrel/label_fixtures.h"

using namespace labels_test;

namespace {

// A path from corner to corner in relative coordinates, so a rectangle over it fills the surface.
// It is registered and later released, not deleted, because the registry counts its references.
struct Path {
    Path() : path(new CPath(-1)) {
        path_registry_add(path);
        path->add(0.0f, 0.0f, nullptr);
        path->add(1.0f, 1.0f, nullptr);
    }
    ~Path() { path_registry_release(path); }
    CPath* path;
};

label_params filled(path_handle path, rgba_color color) {
    label_params p = shape_record(SHAPE_FILL_RECTANGLE, path);
    p.shape.color = color;
    return p;
}

// The order of the members matters: the manager takes the log's handle, and the two records take
// the path, so both must be built first and destroyed last.
class LabelMgr : public testing::Test {
protected:
    Log log;
    CLabelMgr manager{false, log.get()};
    Path whole;
    const label_params red = filled(whole.path, 0xFF0000FF), green = filled(whole.path, 0xFF00FF00);

    // Colour on top after drawing every label, as B,G,R.
    std::vector<int> top_colour() {
        Surface surface(20, 20, 32);
        // Besides giving a colour, this draws the labels at 20 x 20, which the hit tests below
        // rely on.
        manager.render_all(0, 0, 20, 20, surface.dc(), 1.0f, false);
        const uint8_t* p = surface.pixel(10, 10);
        return {p[0], p[1], p[2]};
    }
};

// In the surface's byte order of blue, green, red, so red has its 255 last.
const std::vector<int> kRed{0, 0, 255}, kGreen{0, 255, 0};

TEST_F(LabelMgr, OrderKeepsOnlyExistingIdsOnceAndUnorderedLabelsDrawOnTop) {
    EXPECT_EQ(manager.add(5, red, false, nullptr), 0);
    // Id lists end with 0. There is no label 7 and the second 5 is a repeat, so {5, 7, 5} leaves
    // {5}.
    const int32_t ids[] = {5, 7, 5, 0};
    EXPECT_EQ(manager.add(9, green, true, ids), 0);
    EXPECT_EQ(manager.order(), std::vector<int32_t>{5});
    EXPECT_EQ(top_colour(), kGreen);  // 9 is not ordered: drawn after 5

    // Ids are drawn from first to last, so the last one, 5, covers 9 and red shows.
    const int32_t reversed[] = {9, 5, 0};
    EXPECT_EQ(manager.set_order(reversed), 0);
    EXPECT_EQ(top_colour(), kRed);

    const int32_t ignored[] = {9, 0};
    label_params third = red;
    EXPECT_EQ(manager.add(11, third, false, ignored), 0);
    EXPECT_EQ(manager.order(), (std::vector<int32_t>{9, 5}));  // reset false leaves the order

    // A null list empties the order and succeeds as long as the manager has labels.
    EXPECT_EQ(manager.set_order(nullptr), 0);
    EXPECT_TRUE(manager.order().empty());
    EXPECT_TRUE(std::none_of(manager.labels().begin(), manager.labels().end(),
                             [](const CLabel* l) { return l->get_mark(); }));  // marks cleared after drawing
}

TEST_F(LabelMgr, ResultCodes) {
    // An empty manager has nothing to order, which is an error, but removing everything from it
    // with -1 succeeds.
    EXPECT_EQ(manager.set_order(nullptr), JGL_ERR_NO_LABELS);
    EXPECT_EQ(manager.remove(-1), 0);
    EXPECT_EQ(manager.add(1, red, false, nullptr), 0);
    EXPECT_EQ(manager.add(1, red, false, nullptr), JGL_ERR_LABEL_EXISTS);
    label_params bad = text_record(u"x");
    bad.text.size = 0;
    EXPECT_EQ(manager.add(2, bad, false, nullptr), JGL_ERR_INVALID_FONT_SIZE);
    // An update cannot change a label's kind: label 1 is a shape and the record is a text.
    EXPECT_EQ(manager.update(1, text_record(u"x")), JGL_ERR_INVALID_LABEL_KIND);
    EXPECT_EQ(manager.update(3, red), JGL_ERR_LABEL_NOT_FOUND);
    label_params out;
    EXPECT_EQ(manager.get_params(3, &out, false), JGL_ERR_LABEL_EXISTS);
    EXPECT_EQ(manager.remove(3), JGL_ERR_LABEL_NOT_FOUND);
    // The refused adds left nothing behind, neither the repeated id 1 nor the invalid id 2.
    EXPECT_EQ(manager.count(), 1u);
    EXPECT_EQ(manager.remove(1), 0);
    EXPECT_FALSE(manager.is_exists(1));
}

TEST_F(LabelMgr, UpdateThatChangesNothingLeavesTheManagerClean) {
    ASSERT_EQ(manager.add(1, red, false, nullptr), 0);
    // Adding the label made the manager dirty, so that is cleared before the update under test.
    manager.clear_dirty();
    const uint64_t before = manager.change_count();
    // The same record again must not count as a change, for the flag or for the counter.
    EXPECT_EQ(manager.update(1, red), 0);
    EXPECT_FALSE(manager.dirty());
    EXPECT_EQ(manager.change_count(), before);
    EXPECT_EQ(manager.update(1, green), 0);
    EXPECT_TRUE(manager.dirty());
    EXPECT_GT(manager.change_count(), before);
    EXPECT_EQ(top_colour(), kGreen);
}

TEST_F(LabelMgr, AddSetSkipsRepeatsAndInvalidRecordsWithAWarning) {
    ASSERT_EQ(manager.add(5, red, false, nullptr), 0);
    label_params bad = red;
    bad.shape.shape = shape_type(42);
    // Two of the four can be added. The repeat asks for green under the id 5 that is already red,
    // and the invalid one has an unknown shape.
    label_set_item first{6, green}, repeat{5, green}, invalid{8, bad}, last{7, text_record(u"x")};
    label_set_item* items[] = {&first, &repeat, &invalid, &last, nullptr};
    // The result is the number of labels added, and a bad record does not stop those after it: 7
    // comes last and is still added.
    EXPECT_EQ(manager.add_set(items), 2);
    EXPECT_TRUE(manager.is_exists(6));
    EXPECT_TRUE(manager.is_exists(7));
    EXPECT_FALSE(manager.is_exists(8));

    const std::string self = pointer_text(&manager);
    const std::vector<std::string> lines = log.lines();
    // Positions in the log count from 1, so the item at index 1 is the 2th.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "W <" + self + "> CLabelMgr::add_set(): The 2th Label Id(5) Already Exists"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "W <" + self + "> CLabelMgr::add_set(): The 3th Label Parameter Invalid: 63"),
              lines.end());
    // Compares just the start of the line, up to the opening brace of the record.
    const auto logged = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.rfind("T <" + self + "> CLabelMgr::add_set(), id(4th): 7, text_parameter{", 0) == 0;
    });
    EXPECT_NE(logged, lines.end());
}

TEST_F(LabelMgr, AddLogsTheRecordWithItsStartAndEndLines) {
    const int32_t ids[] = {1, 0};
    ASSERT_EQ(manager.add(1, text_record(u"Hi"), true, ids), 0);
    const std::string self = pointer_text(&manager);
    const std::vector<std::string> messages = log.messages();
    // front() and back() need a message to read, so the test stops here if there are too few.
    ASSERT_GE(messages.size(), 2u);
    // The colour given as 0xFF0000FF is logged with alpha first and then red, hence #ffff0000.
    EXPECT_EQ(messages.front(), "<" + self + "> CLabelMgr::add() Start, id: 1, text_parameter{false, 0, DejaVu Sans, "
                                             "20, 0, #ffff0000, Hi}, {0, Solid, #00000000}, {Custom, {0.000000, "
                                             "0.000000}, {0, 0}}, reset: true, ids: " + pointer_text(ids));
    EXPECT_EQ(messages.back(), "<" + self + "> CLabelMgr::add() End, return: 0");
}

TEST_F(LabelMgr, HitTestsAndBoundsFollowTheDrawingOrder) {
    Path corner;
    // Moves the second point from (1, 1) to the middle, so on 20 x 20 pixels this rectangle
    // reaches from 0 to 10.
    corner.path->replace(0.5f, 0.5f, nullptr);  // top-left quarter
    ASSERT_EQ(manager.add(1, red, false, nullptr), 0);
    ASSERT_EQ(manager.add(2, filled(corner.path, 0xFF00FF00), false, nullptr), 0);
    // Label 1 is not in the order, so it is drawn after 2 although it was added first.
    const int32_t ids[] = {2, 0};
    manager.set_order(ids);
    // Called for its drawing, not its result. Regions and bounds below are in pixels of that
    // surface, and those calls are given no size themselves.
    top_colour();
    std::vector<label_hit_entry> hits;
    // The point (2, 2) lies in both rectangles. Hits come in drawing order, the lowest label
    // first.
    EXPECT_EQ(manager.covered_by_region(2, 2, 2, 2, 1, false, &hits), 0);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].id, 2);
    EXPECT_EQ(hits[1].id, 1);
    EXPECT_EQ(hits[1].kind, LABEL_SHAPE);
    hits.clear();
    // (15, 15) is beyond the corner rectangle's 10, which leaves the full one.
    EXPECT_EQ(manager.covered_by_region(15, 15, 15, 15, 1, false, &hits), 0);
    EXPECT_EQ(hits.size(), 1u);

    int32_t bound[6];
    EXPECT_EQ(manager.get_bound(2, bound, false), 0);
    EXPECT_EQ(bound[4], 10);  // 0 to 10 through pixel centres: 10 half lit, right edge inclusive
    EXPECT_EQ(manager.get_bound(3, bound, false), JGL_ERR_LABEL_NOT_FOUND);
    manager.remove(-1);
    EXPECT_EQ(manager.covered_by_region(0, 0, 1, 1, 1, false, &hits), JGL_ERR_NO_LABELS);
}

TEST_F(LabelMgr, TimestampsAreReported) {
    EXPECT_FALSE(manager.has_timestamp());
    ASSERT_EQ(manager.add(1, timestamp_record(TIMESTAMP_TIME), false, nullptr), 0);
    EXPECT_TRUE(manager.has_timestamp());
}

TEST(LabelRegistry, AManagerLivesUntilItsLastReferenceIsReleased) {
    auto* manager = new CLabelMgr(true, nullptr);
    // Adding gives the owner the first reference, and acquiring below makes two. The first release
    // leaves one, so the manager stays usable, and the second frees it; the test never deletes it
    // itself.
    ASSERT_TRUE(label_registry_add(manager));
    EXPECT_TRUE(label_registry_check(manager));
    CLabelMgr* drawing = label_registry_acquire(manager);  // a renderer drawing it
    EXPECT_EQ(drawing, manager);
    label_registry_release(manager);  // the owner's delete
    EXPECT_TRUE(label_registry_check(manager));
    EXPECT_TRUE(drawing->fixed_size());
    label_registry_release(drawing);
    // The pointer is now stale. The registry must answer by its address without reading the
    // object.
    EXPECT_FALSE(label_registry_check(manager));
    EXPECT_EQ(label_registry_acquire(manager), nullptr);

    int unrelated = 0;
    EXPECT_EQ(label_registry_acquire(&unrelated), nullptr);
    label_registry_release(&unrelated);  // ignored
}

TEST(LabelFactory, MakesTheClassOfTheKindAndMode) {
    CLabel* label = nullptr;
    // Mode 2 matches no label class, so nothing is made and the answer is the out-of-memory code.
    EXPECT_EQ(create_label(nullptr, text_record(u"x"), 2, &label), JGL_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(label, nullptr);
    ASSERT_EQ(create_label(nullptr, text_record(u"x"), 1, &label), 0);
    EXPECT_NE(dynamic_cast<COpenGLText*>(label), nullptr);
    delete label;
    const uint8_t pixel[4] = {};
    label_params broken = memory_picture(1, 1, PICTURE_BGRA, pixel);
    broken.picture.image_format = picture_format(9);  // loading fails: nothing is returned
    EXPECT_EQ(create_label(nullptr, broken, 0, &label), JGL_ERR_INVALID_PIXEL_FORMAT);
    // Before the call `label` still held the address of the deleted text label, so null shows that
    // create_label cleared it.
    EXPECT_EQ(label, nullptr);
}

}  // namespace
