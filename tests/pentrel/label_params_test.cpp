/*
 * Checks how a label_params record is validated and how it is written to the log. A table of
 * records, many of them a valid base with one or two fields spoiled, goes through
 * check_label_params, and the answers also pin the order of the checks. The log tests pass records
 * to label_params_to_string and compare the captured text. Paths have to be in the path registry
 * to be accepted, so a small holder adds them and releases them again.
 */
#include <gtest/gtest.h>

#include <functional>

#include "pentrel/labels/label_params.h"
#include "pentrel/path.h"
#include "tests/pentrel/label_fixtures.h"

using namespace labels_test;

namespace {

// A registered path with `points` points, released at the end of the test.
struct Path {
    // Point i lies at (0.1 * i, 0.1). A count of 0 leaves the path registered but empty, which the
    // checks answer differently from an unregistered one.
    explicit Path(int points) : path(new CPath(-1)) {
        path_registry_add(path);
        for (int i = 0; i < points; ++i)
            path->add(0.1f * float(i), 0.1f, nullptr);
    }
    // A copy of this struct would hold the same pointer and release it a second time, so create it
    // in place.
    ~Path() { path_registry_release(path); }
    CPath* path;
};

// Source 1 makes this a file picture, whose name is checked instead of the memory fields. The box
// is 10 by 10 because a zero side is an error of its own, 58.
label_params picture_file(const std::u16string& file) {
    label_params p{};
    p.kind = LABEL_PICTURE;
    p.picture.width = p.picture.height = 10;
    p.picture.source = 1;
    set_text(p.picture.file, file);
    return p;
}

TEST(LabelParams, ChecksInOrderAndAnswersTheFirstFailure) {
    const Path none(0), one(1), two(2);
    // Added and released at once, so the pointer is non-null but no longer registered. The
    // expected answer is 17, the same as for a null path.
    CPath* deleted = new CPath(-1);
    path_registry_add(deleted);
    path_registry_release(deleted);
    const uint8_t pixels[4] = {};

    using Edit = std::function<void(label_params&)>;
    // One row: the edit runs on a copy of base, and code is the expected answer, 0 for an accepted
    // record. what only labels a failure.
    struct Case {
        const char* what;
        label_params base;
        Edit edit;
        int32_t code;
    };
    const label_params text = text_record(u"Hi");
    const label_params stamp = timestamp_record(TIMESTAMP_DASH_DATE_TIME);
    const label_params memory = memory_picture(1, 1, PICTURE_BGRA, pixels);
    // Rows that spoil two fields show which check runs first: a text with rotation -1 and position
    // 11 answers 47, not 45, and an empty font with size 0 answers 52, not 51. A new check has to
    // keep this order, because only the first failure is reported. The points needed depend on the
    // record: one is enough for a brush or an eraser, while a line with one answers 66.
    const Case cases[] = {
        {"valid text", text, [](label_params&) {}, 0},
        {"kind 5", text, [](label_params& p) { p.kind = label_kind(5); }, 44},
        {"kind -1 read unsigned", text, [](label_params& p) { p.kind = label_kind(-1); }, 44},
        {"rotation 360", text, [](label_params& p) { p.text.rotation = 360; }, 0},
        {"rotation 361", text, [](label_params& p) { p.text.rotation = 361; }, 47},
        {"rotation before position", text, [](label_params& p) { p.text.rotation = -1, p.position = label_position(11); }, 47},
        {"position 11", text, [](label_params& p) { p.position = label_position(11); }, 45},
        {"empty font before size", text, [](label_params& p) { p.text.font[0] = 0, p.text.size = 0; }, 52},
        {"size 0", text, [](label_params& p) { p.text.size = 0; }, 51},
        {"negative spacing", text, [](label_params& p) { p.text.char_spacing = -1; }, 53},
        {"empty text", text, [](label_params& p) { p.text.text[0] = 0; }, 55},
        {"time stamp format 0 (empty as text)", stamp, [](label_params&) {}, 0},
        {"time stamp format 10", stamp, [](label_params& p) { p.text.format = timestamp_format(10); }, 56},
        {"valid memory picture", memory, [](label_params&) {}, 0},
        {"picture rotation", memory, [](label_params& p) { p.picture.rotation = 400; }, 47},
        {"transparency 101", memory, [](label_params& p) { p.picture.transparency = 101; }, 50},
        {"transparency before position", memory, [](label_params& p) { p.picture.transparency = -1, p.position = label_position(-1); }, 50},
        {"picture position", memory, [](label_params& p) { p.position = label_position(-1); }, 45},
        {"picture box", memory, [](label_params& p) { p.picture.height = 0; }, 58},
        {"file picture with empty name", picture_file(u""), [](label_params&) {}, 57},
        {"file picture", picture_file(u"a.png"), [](label_params&) {}, 0},
        {"source 2 is memory", memory, [](label_params& p) { p.picture.source = 2; }, 0},
        {"memory size", memory, [](label_params& p) { p.picture.image_width = 0; }, 14},
        {"memory format 0", memory, [](label_params& p) { p.picture.image_format = picture_format(0); }, 62},
        {"memory format 7", memory, [](label_params& p) { p.picture.image_format = picture_format(7); }, 62},
        {"null data", memory, [](label_params& p) { p.picture.image_data = nullptr; }, 2},
        {"shape type 11", shape_record(SHAPE_LINE, two.path), [](label_params& p) { p.shape.shape = shape_type(11); }, 63},
        {"deleted path", shape_record(SHAPE_LINE, deleted), [](label_params&) {}, 17},
        {"null path", shape_record(SHAPE_BRUSH, nullptr), [](label_params&) {}, 17},
        {"path without points", shape_record(SHAPE_BRUSH, none.path), [](label_params&) {}, 66},
        {"brush with one point", shape_record(SHAPE_BRUSH, one.path), [](label_params&) {}, 0},
        {"line with one point", shape_record(SHAPE_LINE, one.path), [](label_params&) {}, 66},
        {"filled figure ignores width and dash", shape_record(SHAPE_FILL_ELLIPSE, two.path),
         [](label_params& p) { p.shape.width = 0, p.shape.dash = dash_style(99); }, 0},
        {"width 0", shape_record(SHAPE_LINE, two.path), [](label_params& p) { p.shape.width = 0; }, 65},
        {"dash 9", shape_record(SHAPE_LINE, two.path), [](label_params& p) { p.shape.dash = dash_style(9); }, 64},
        {"curve tension 0", shape_record(SHAPE_CURVE, two.path), [](label_params& p) { p.shape.tension = 0; }, 68},
        {"curve tension 10", shape_record(SHAPE_CURVE, two.path), [](label_params& p) { p.shape.tension = 10; }, 0},
        {"line ignores tension", shape_record(SHAPE_LINE, two.path), [](label_params& p) { p.shape.tension = 0; }, 0},
        {"eraser width before path", eraser_record(deleted, 0), [](label_params&) {}, 67},
        {"eraser deleted path", eraser_record(deleted, 3), [](label_params&) {}, 17},
        {"eraser without points", eraser_record(none.path, 3), [](label_params&) {}, 66},
        {"eraser with one point", eraser_record(one.path, 3), [](label_params&) {}, 0},
        {"frame fields unchecked", text, [](label_params& p) { p.frame_width = 5, p.frame_dash = dash_style(12); }, 0},
    };
    for (const Case& c : cases) {
        label_params p = c.base;
        c.edit(p);
        EXPECT_EQ(check_label_params(p), c.code) << c.what;
    }
}

// A value without a name gives a null pointer, so callers have to test for it before building a
// string. The log writer prints such a name as (null).
TEST(LabelParams, NameTablesKeepTheirExactTexts) {
    EXPECT_EQ(std::u16string(shape_type_name(SHAPE_FILL_ELLIPSE)), u"FillEllipse ");  // trailing blank kept
    EXPECT_EQ(std::u16string(timestamp_format_name(1)), u"yyyy年MM月dd日 HH时mm分ss秒");
    EXPECT_EQ(std::u16string(label_position_name(POSITION_TILE)), u"Tile");
    EXPECT_EQ(std::u16string(picture_format_name(PICTURE_BLACK_WHITE)), u"BlackWhite");
    EXPECT_EQ(picture_format_name(0), nullptr);  // formats start at 1
    EXPECT_EQ(dash_style_name(9), nullptr);
    EXPECT_EQ(label_kind_name(5), nullptr);
}

// One record is logged as text with a suffix, then as a time stamp without one. Within the text
// group only the last item changes, from the text itself to the pattern of the format.
TEST(LabelParams, LogLineOfATextRecord) {
    Log log;
    label_params p = text_record(u"Hi\u00e9", 24);
    p.text.keep_inside = true;
    p.text.rotation = 30;
    p.text.char_spacing = 2;
    // Stored from the high byte down as alpha, blue, green, red but logged as alpha, red, green,
    // blue: 0x80FF0000 comes out as #800000ff.
    p.text.color = 0x80FF0000;  // alpha 80, blue ff
    p.frame_width = 3;
    p.frame_dash = DASH_SHORT_DASH;
    p.frame_color = 0xFF00FF00;  // opaque green
    p.position = POSITION_BOTTOM_RIGHT;
    p.x = 0.25f;
    p.y = 0.5f;
    p.spacing_x = 10;
    p.spacing_y = 20;
    label_params_to_string(log.get(), u"prefix", p, u"suffix");
    p.kind = LABEL_TIMESTAMP;
    p.text.format = TIMESTAMP_TIME;
    label_params_to_string(log.get(), u"stamp", p);
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "T prefix, text_parameter{true, 30, DejaVu Sans, 24, 2, #800000ff, Hi\u00e9}, {3, ShortDash, #ff00ff00}, "
              "{Bottom-Right, {0.250000, 0.500000}, {10, 20}}, suffix");
    EXPECT_EQ(lines[1],
              "T stamp, text_parameter{true, 30, DejaVu Sans, 24, 2, #800000ff, HH:mm:ss}, {3, ShortDash, #ff00ff00}, "
              "{Bottom-Right, {0.250000, 0.500000}, {10, 20}}");
}

// The line ends with the frame group. The shape is dashed and the frame left solid, so mixing up
// the two dash fields would show.
TEST(LabelParams, LogLineOfAShapeHasNoPositionGroup) {
    Log log;
    const Path two(2);
    label_params p = shape_record(SHAPE_FILL_ELLIPSE, two.path, 4);
    p.shape.color = 0xFF0000FF;  // opaque red
    p.shape.dash = DASH_DASH;
    // Four different bytes show where each one goes: 12 stays first, and 34, 56, 78 come out
    // reversed as 785634.
    p.frame_color = 0x12345678;
    label_params_to_string(log.get(), u"P", p);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"P, shape_parameter{FillEllipse , #ffff0000, " +
                                                      pointer_text(two.path) +
                                                      ", {Dash, 4, {5}}}, {0, Solid, #12785634}"});
}

// Whole vectors are compared, so an extra or missing line fails too. A memory picture lists its
// size, format and data pointer where a file picture has its name.
TEST(LabelParams, LogLinesOfPicturesErasersAndUnknownKinds) {
    Log log;
    const Path two(2);
    const uint8_t pixels[4] = {};
    label_params memory = memory_picture(3, 2, PICTURE_RGBA, pixels);
    memory.picture.transparency = 40;
    memory.picture.rotation = 90;
    memory.position = POSITION_TILE;
    memory.x = 0.125f;
    memory.spacing_x = -1;  // printed as given
    label_params file = picture_file(u"C:/logo.png");
    file.picture.keep_inside = true;
    file.frame_width = 2;
    file.frame_dash = dash_style(12);  // no name
    label_params eraser = eraser_record(two.path, 9);
    eraser.frame_color = 0xFF0000FF;
    label_params unknown = eraser;
    // Still carries the eraser's path and width, yet the log must print neither: with an unknown
    // kind there is no telling which fields are in use.
    unknown.kind = label_kind(7);
    label_params_to_string(log.get(), u"M", memory, u"S");
    label_params_to_string(log.get(), u"F", file);
    label_params_to_string(log.get(), u"E", eraser);
    label_params_to_string(log.get(), u"U", unknown);
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  "M, picture_parameter{false, 40, 90, [3, 2], {3, 2, RGBA, " + pointer_text(pixels) +
                      "}}, {0, Solid, #00000000}, {Tile, {0.125000, 0.000000}, {-1, 0}}, S",
                  "F, picture_parameter{true, 0, 0, [10, 10], {C:/logo.png}}, {2, (null), #00000000}, "
                  "{Custom, {0.000000, 0.000000}, {0, 0}}",
                  "E, eraser_parameter{9, " + pointer_text(two.path) + "}, {0, Solid, #ffff0000}",
                  "U, label_params{(null), ... }",
              }));
}

// Both fields are filled to the last element with no terminator. Reading has to stop at the
// capacity, 32 characters for the font and 1024 for the text, and such a full field is still
// valid.
TEST(LabelParams, TextFieldsAreNeverReadPastTheirCapacity) {
    Log log;
    label_params p = text_record(u"");
    for (char16_t& c : p.text.font)
        c = u'F';
    for (char16_t& c : p.text.text)
        c = u'x';
    // Not zero, so a read that ran on would put a stray character between the last x and the
    // closing brace, and the search for that text would fail.
    p.frame_width = 7;  // the word right after the text
    label_params_to_string(log.get(), u"P", p);
    const std::vector<std::string> messages = log.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(std::string(32, 'F') + ", 20"), std::string::npos);
    EXPECT_NE(messages[0].find(std::string(1024, 'x') + "}, {7, "), std::string::npos);
    EXPECT_EQ(check_label_params(p), 0);
}

}  // namespace
