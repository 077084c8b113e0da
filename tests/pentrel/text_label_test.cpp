/*
 * Draws text labels on in-memory surfaces and compares measured sizes, bounds and single pixels
 * with what the record asks for. A test fills a record, passes it to update, and then renders or
 * measures, since both work on the record last stored. Timestamp formatting is first tested
 * directly with a fixed time. The fixture then installs that time as the label clock, so timestamp
 * labels draw the same digits on every run.
 */
#include <gtest/gtest.h>

#include "pentrel/labels/gdi_text.h"
#include "pentrel/labels/timestamp.h"
#include "tests/pentrel/label_fixtures.h"

using namespace labels_test;

namespace {

// Every field below the year is a single digit, so missing zero padding shows, and day 5 differs
// from month 3, so swapped day and month show too.
local_time fixed_time() { return {2024, 3, 5, 7, 8, 9}; }

// The buffer starts uninitialised and is read up to its terminator, so timestamp_text must write
// one even for a format it does not know; format 10 relies on this to give an empty string.
std::u16string stamp(int format) {
    char16_t text[64];
    timestamp_text(text, 64, format, fixed_time());
    return text;
}

TEST(Timestamp, TenFormats) {
    // The position in this array is the format number, so the order of the entries matters.
    const std::u16string expected[] = {
        u"2024-03-05 07:08:09", u"2024年03月05日 07时08分09秒", u"2024/03/05 07:08:09", u"05/03/2024 07:08:09",
        u"2024年03月05日",      u"2024/03/05",                 u"2024-03-05",          u"05/03/2024",
        u"07时08分09秒",        u"07:08:09",
    };
    for (int format = 0; format < 10; ++format)
        EXPECT_EQ(stamp(format), expected[format]) << "format " << format;
    EXPECT_EQ(stamp(10), u"");
}

class TextLabel : public testing::Test {
protected:
    void SetUp() override { set_label_clock(fixed_time); }
    // The clock is set through a free function and would outlast the fixture, so it is reset here
    // to keep the fixed time out of later tests.
    void TearDown() override { set_label_clock(nullptr); }

    // Renders the record at the top-left of a 32-bit surface.
    static void render(CGdiText& label, const label_params& params, Surface& surface, int w, int h) {
        // The update must come first, because render takes no record of its own.
        label.update(params);
        label.render(0, 0, w, h, surface.dc(), 1.0f, false);
    }
};

TEST_F(TextLabel, MeasuresLinesAndDrawsEachCarriageReturnAndLineFeedAsABreak) {
    CGdiText label(nullptr);
    Surface surface(200, 200, 32);
    // The pair \r\n counts as two breaks, which gives blocks on lines one and three and nothing on
    // line two.
    label_params p = text_record(u"\u2588\u2588\r\n\u2588", 20);  // full blocks: solid glyphs
    p.position = POSITION_TOP_LEFT;
    render(label, p, surface, 200, 200);
    const float line = label.line_height();
    ASSERT_GT(line, 15.0f);
    const label_placement& placed = label.slot(false).placements[0];
    EXPECT_NEAR(placed.box_bottom - placed.box_top, 3 * line, 1.0f);  // three lines, the middle one empty

    const int x = 5;  // inside the first block of each line
    // Rows are sampled at the middle of each line, at 0.5, 1.5 and 2.5 line heights, so small
    // differences in font metrics do not matter.
    EXPECT_TRUE(surface.lit(x, int(line * 0.5f)));
    EXPECT_FALSE(surface.lit(x, int(line * 1.5f)));
    EXPECT_TRUE(surface.lit(x, int(line * 2.5f)));
    const uint8_t* red = surface.pixel(x, int(line * 0.5f));
    EXPECT_EQ(red[2], 255);  // B,G,R,A premultiplied, opaque red
    EXPECT_EQ(red[0], 0);
    EXPECT_EQ(red[3], 255);
}

TEST_F(TextLabel, CharacterSpacingWidensEachLineByTheGaps) {
    CGdiText label(nullptr);
    int32_t tight_w = 0, wide_w = 0, h = 0;
    label_params p = text_record(u"abcd", 20);
    label.update(p);
    label.measure(&tight_w, &h, 1.0f, nullptr);
    p.text.char_spacing = 5;
    label.update(p);
    label.measure(&wide_w, &h, 1.0f, nullptr);
    // Spacing goes between characters only: four characters have three gaps, and 3 * 5 = 15.
    EXPECT_NEAR(wide_w - tight_w, 15, 1);  // three gaps
    int32_t scaled_w = 0;
    label.measure(&scaled_w, &h, 2.0f, nullptr);
    // Scale 2 has to double the gaps as well as the glyphs; the tolerance of 2 allows for rounding
    // in both measurements.
    EXPECT_NEAR(scaled_w, 2 * wide_w, 2);
}

TEST_F(TextLabel, RotationHalfTurnDrawsUpsideDownInTheSameBox) {
    Surface upright(200, 100, 32), turned(200, 100, 32);
    CGdiText a(nullptr), b(nullptr);
    label_params p = text_record(u"\u2580", 40);  // upper half block
    p.position = POSITION_TOP_LEFT;
    render(a, p, upright, 200, 100);
    p.text.rotation = 180;
    render(b, p, turned, 200, 100);
    int32_t box_a[6], box_b[6];
    ASSERT_TRUE(a.get_bound(box_a, false));
    ASSERT_TRUE(b.get_bound(box_b, false));
    // Elements 2 to 5 are left, top, right and bottom.
    EXPECT_EQ(std::vector<int32_t>(box_a + 2, box_a + 6), std::vector<int32_t>(box_b + 2, box_b + 6));
    // Halving the middle gives a quarter of the width only because the box starts near x = 0, as
    // the top-left position ensures.
    const int cx = (box_a[2] + box_a[4]) / 2 / 2;  // inside the glyph's left half
    const int top = box_a[3] + (box_a[5] - box_a[3]) / 6, bottom = box_a[5] - (box_a[5] - box_a[3]) / 6;
    // The half block's bar sits at the top upright and at the bottom turned.
    EXPECT_NE(upright.lit(cx, top), upright.lit(cx, bottom));
    // A half turn maps column cx to left + right - 1 - cx and swaps top with bottom. With left 0
    // and right 24, cx is 6 and its mirror is 17.
    EXPECT_EQ(upright.lit(cx, top), turned.lit(box_a[4] - 1 - cx + box_a[2], bottom));
    EXPECT_EQ(upright.lit(cx, bottom), turned.lit(box_a[4] - 1 - cx + box_a[2], top));
}

TEST_F(TextLabel, TimestampDrawsTheInjectedClock) {
    // Digits share one width, so only the drawn pixels tell the texts apart.
    auto drawn = [](const label_params& p) {
        // A new label and surface for each call keep earlier pixels out of the comparison.
        CGdiText label(nullptr);
        Surface surface(300, 40, 32);
        render(label, p, surface, 300, 40);
        std::vector<uint8_t> pixels;
        for (int y = 0; y < 40; ++y)
            pixels.insert(pixels.end(), surface.pixel(0, y), surface.pixel(0, y) + 300 * 4);
        return pixels;
    };
    const std::vector<uint8_t> stamp = drawn(timestamp_record(TIMESTAMP_DAY_FIRST_DATE_TIME));
    EXPECT_EQ(stamp, drawn(text_record(u"05/03/2024 07:08:09")));
    // One second's difference must change the pixels, which proves that the equality above can
    // fail.
    EXPECT_NE(stamp, drawn(text_record(u"05/03/2024 07:08:10")));
    EXPECT_NE(stamp, drawn(text_record(u"2024/03/05 07:08:09")));
}

TEST_F(TextLabel, UpdateReportsOnlyChangesThatMoveOrRestyleTheText) {
    CGdiText label(nullptr);
    label_params p = text_record(u"ab\ncd");
    // The expected results need truncation, not rounding: 0.501 and 0.509 both become 0.50,
    // whereas rounding would turn 0.509 into 0.51 and report a change.
    p.x = 0.501f;
    label.update(p);
    struct Case {
        const char* what;
        void (*edit)(label_params&);
        bool changed;
    };
    const Case cases[] = {
        {"same record", [](label_params&) {}, false},
        {"x within two decimals", [](label_params& q) { q.x = 0.509f; }, false},
        {"x beyond two decimals", [](label_params& q) { q.x = 0.51f; }, true},
        {"x at an anchored position", [](label_params& q) { q.position = POSITION_TOP_LEFT; }, true},
        {"text", [](label_params& q) { set_text(q.text.text, u"ab\n"); }, true},
        {"colour", [](label_params& q) { q.text.color = 0x01020304; }, true},
        {"frame", [](label_params& q) { q.frame_width = 2; }, true},
    };
    for (const Case& c : cases) {
        label_params q = p;
        c.edit(q);
        EXPECT_EQ(label.update(q), c.changed) << c.what;
        // Storing the base record again makes each case differ from p by its own edit alone, not
        // by the previous one.
        label.update(p);
    }
    label_params anchored = p;
    anchored.position = POSITION_TOP_LEFT;
    label.update(anchored);
    anchored.x = 0.9f;
    EXPECT_FALSE(label.update(anchored));  // the placement does not read x there
}

TEST_F(TextLabel, ShorterTextMeasuresItsOwnLinesOnly) {
    CGdiText label(nullptr);
    int32_t w = 0, h = 0, w1 = 0, h1 = 0;
    label.update(text_record(u"a\nwwwwwwww"));
    label.measure(&w, &h, 1.0f, nullptr);
    // The trailing break still opens an empty second line, so the height stays while the width
    // shrinks to that of the single letter.
    label.update(text_record(u"a\n"));
    label.measure(&w1, &h1, 1.0f, nullptr);
    EXPECT_LT(w1, w / 4);  // the old second line is gone
    EXPECT_EQ(h1, h);      // still two lines
}

TEST_F(TextLabel, FrameWithAnUnknownDashIsSolidAndSpacesDrawNothingElse) {
    CGdiText label(nullptr);
    Surface surface(200, 100, 32);
    label_params p = text_record(u"          ", 20);  // only spaces
    p.position = POSITION_CENTER;
    p.frame_width = 4;
    // The cast makes a style value that the frame has to accept and draw as a solid line.
    p.frame_dash = dash_style(12);
    p.frame_color = 0xFF00FF00;
    render(label, p, surface, 200, 100);
    int32_t bound[6];
    ASSERT_TRUE(label.get_bound(bound, false));
    const int left = bound[2], top = bound[3], right = bound[4], bottom = bound[5];
    ASSERT_GT(right - left, 20);  // the spaces have a width
    // Starting 2 pixels in skips the corners. A gap as long as the 4 pixel pen is wide could not
    // fall between samples 3 pixels apart.
    for (int x = left + 2; x < right - 2; x += 3)
        EXPECT_TRUE(surface.lit(x, top)) << x;  // no gaps along the top edge
    EXPECT_EQ(surface.pixel(left + 5, top)[1], 255);
    EXPECT_FALSE(surface.lit((left + right) / 2, (top + bottom) / 2));
}

// In UTF-16 the two characters are D835 DD38 and D835 DD5A. Code that looked up widths by the
// first unit alone would give both the same width.
TEST_F(TextLabel, SurrogatePairsAreMeasuredAndDrawnAsOneCharacter) {
    // Both lie past U+FFFF and share their high surrogate; their widths differ.
    const std::u16string wide = u"\U0001D538", narrow = u"\U0001D55A";  // double-struck A and i
    auto width_of = [](const std::u16string& text) {
        CGdiText label(nullptr);
        label.update(text_record(text, 40));
        int32_t w = 0, h = 0;
        label.measure(&w, &h, 1.0f, nullptr);
        return w;
    };
    const int a = width_of(wide), i = width_of(narrow);
    // The widths must differ clearly, or the sums below would also hold if one glyph were measured
    // in place of the other.
    EXPECT_GT(a, i + 5);
    // Both orders are measured, so a width wrongly carried over from the first character to the
    // second would show.
    EXPECT_NEAR(width_of(wide + narrow), a + i, 1);
    EXPECT_NEAR(width_of(narrow + wide), a + i, 1);

    CGdiText label(nullptr);
    Surface surface(100, 60, 32);
    label_params p = text_record(wide, 40);
    render(label, p, surface, 100, 60);
    int lit = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            lit += surface.alpha(x, y) == 255;
    EXPECT_GT(lit, 20);  // a glyph, not two halves that draw nothing
}

}  // namespace
