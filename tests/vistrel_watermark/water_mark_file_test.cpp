// Watermark layouts: their defaults, their identity, and the file that keeps
// them across restarts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "tests/support/test_env.h"
#include "tests/vistrel_watermark/water_mark_test_util.h"
#include "vistrel/shared/app_folders.h"
#include "vistrel/watermark/gbk_text.h"
#include "vistrel/watermark/water_mark_file.h"

using namespace wmtest;
using namespace std::string_literals;

namespace {

// The language number the layouts are made for. The defaults test shows that 0 gives the Chinese
// maker's name, while 1 and 2 give "Vistrel".
constexpr int kEnglish = 2;
// The folder is supplied by the build as a macro, so the tests do not depend on the working
// directory.
const std::filesystem::path kFixture = std::filesystem::path(WATERMARK_TEST_DATA) / "VistrelWM.json";

// Text that cannot be read gives an empty list, which is how the tests recognise a refusal.
std::vector<WaterMarkItem> Parse(const std::string& text) {
    std::vector<WaterMarkItem> list;
    ParseWaterMarks(text.c_str(), kEnglish, &list);
    return list;
}

// One layout object holding the given members.
WaterMarkItem ParseOne(const std::string& members) {
    const auto list = Parse("{\"wm\": [{" + members + "}]}");
    EXPECT_EQ(list.size(), 1u) << members;
    // After a failed parse a blank item is returned, so the calling test goes on and reports its
    // own comparisons instead of reading past an empty list.
    return list.empty() ? WaterMarkItem{} : list[0];
}

// Each row's name is the layout's own.
bool OwnName(const std::vector<WaterMarkItem>& list, size_t row, std::u16string* name) {
    *name = list[row].name;
    // True means that the row has a name to write. A callback that returns false makes the writer
    // leave the "name" key out.
    return true;
}

std::u16string FilePath(const char* name) { return to_utf16((testenv::home() / name).string()); }

std::vector<WaterMarkItem> Load(const std::u16string& path) {
    std::vector<WaterMarkItem> list;
    LoadWaterMarkFile(path, kEnglish, &list);
    return list;
}

bool Save(const std::u16string& path, const std::vector<WaterMarkItem>& list) {
    // The writer asks for the names row by row through a callback instead of taking them from the
    // items; here the answer is the item's own name.
    return SaveWaterMarkFile(path, list, [&](size_t row, std::u16string* name) { return OwnName(list, row, name); });
}

}  // namespace

TEST(WaterMarkItem, NewLayoutDefaults) {
    const WaterMarkItem w = DefaultWaterMarkItem(kEnglish);
    EXPECT_FALSE(w.textCheck);
    EXPECT_FALSE(w.picCheck);
    EXPECT_TRUE(w.timeCheck);
    EXPECT_EQ(Text(w.name), "新建水印");
    EXPECT_EQ(Text(w.uuid), "");
    EXPECT_EQ(w.index, -1);

    EXPECT_EQ(w.text.kind, LABEL_TEXT);
    EXPECT_TRUE(w.text.text.keep_inside);
    EXPECT_EQ(w.text.text.size, 30);
    // The top byte is the alpha: 0x7F is 127, which the file holds as 50 percent. The other three
    // bytes are white.
    EXPECT_EQ(w.text.text.color, 0x7FFFFFFFu);
    EXPECT_EQ(Text(w.text.text.text), "Vistrel");
    EXPECT_EQ(Text(w.text.text.font), "");
    EXPECT_EQ(w.text.position, POSITION_CENTER);
    EXPECT_EQ(w.text.spacing_x + w.text.spacing_y + w.text.text.rotation + w.text.text.char_spacing, 0);

    EXPECT_EQ(w.pic.kind, LABEL_PICTURE);
    EXPECT_TRUE(w.pic.picture.keep_inside);
    EXPECT_EQ(w.pic.picture.transparency, 0);
    EXPECT_EQ(w.pic.picture.width, 200);
    EXPECT_EQ(w.pic.picture.height, 200);
    EXPECT_EQ(w.pic.picture.source, 1);
    EXPECT_EQ(Text(w.pic.picture.file), "");
    EXPECT_EQ(w.pic.position, POSITION_CENTER);

    EXPECT_EQ(w.time.kind, LABEL_TIMESTAMP);
    EXPECT_TRUE(w.time.text.keep_inside);
    EXPECT_EQ(w.time.text.size, 30);
    EXPECT_EQ(w.time.text.color, 0x7FFFFFFFu);
    EXPECT_EQ(w.time.text.format, TIMESTAMP_DASH_DATE_TIME);
    // The timestamp alone starts in a corner, and with a distance of 20 from both edges; the text
    // and the picture start in the centre.
    EXPECT_EQ(w.time.position, POSITION_BOTTOM_RIGHT);
    EXPECT_EQ(w.time.spacing_x, 20);
    EXPECT_EQ(w.time.spacing_y, 20);

    // The three frame values are joined with OR, so the result is 0 just when none of them has a
    // bit set.
    for (const label_params* p : {&w.text, &w.pic, &w.time})
        EXPECT_EQ(p->frame_width | p->frame_dash | int(p->frame_color), 0);

    // Simplified Chinese gets the maker's name in Chinese script.
    EXPECT_EQ(Text(DefaultWaterMarkItem(0).text.text.text), "维斯特尔影像科技");
    EXPECT_EQ(Text(DefaultWaterMarkItem(1).text.text.text), "Vistrel");
}

TEST(WaterMarkItem, UuidIsTheLastGuidPartAsFourDigitGroups) {
    // Eight bytes become 32 digits: each byte is written as a group of four, so 0x01 gives "0001"
    // and 0xEF gives "00ef".
    const uint8_t last[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(to_utf8(WaterMarkUuid(last)), "0001002300450067008900ab00cd00ef");

    const std::u16string a = NewWaterMarkUuid(), b = NewWaterMarkUuid();
    ASSERT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    // Walks the groups of four: two zeros from the padding, then two lower-case hex digits of the
    // byte.
    for (size_t i = 0; i < a.size(); i += 4) {
        EXPECT_EQ(a.substr(i, 2), u"00");
        for (size_t j = i + 2; j < i + 4; ++j)
            EXPECT_TRUE((a[j] >= u'0' && a[j] <= u'9') || (a[j] >= u'a' && a[j] <= u'f')) << to_utf8(a);
    }
}

TEST(WaterMarkItem, LongTextIsCutWithItsTerminatorAndWholeCharacters) {
    // Room for three units and the terminator. In the second call the third place would hold the
    // first half of a surrogate pair, so the pair is dropped and "ab" remains.
    char16_t field[4];
    CopyWaterMarkText(field, u"abcdef");
    EXPECT_EQ(std::u16string(field), u"abc");
    CopyWaterMarkText(field, u"ab\U0001F600");  // the pair would not fit whole
    EXPECT_EQ(std::u16string(field), u"ab");
    // The length is given because a view made from the bare literal would end at the NUL.
    CopyWaterMarkText(field, std::u16string_view(u"a\0bc", 4));
    EXPECT_EQ(std::u16string(field), u"a");
}

TEST(GbkText, ConvertsBothWaysAndReplacesWhatItCannotConvert) {
    EXPECT_EQ(WideToGbk(u"新建水印"), "\xD0\xC2\xBD\xA8\xCB\xAE\xD3\xA1");
    EXPECT_EQ(GbkToWide("\xD0\xC2\xBD\xA8\xCB\xAE\xD3\xA1"), u"新建水印");
    // The second byte, 0x5C, is also the ASCII backslash. It has to be taken together with its
    // lead byte, or the character would fall apart into rubbish and a backslash.
    EXPECT_EQ(GbkToWide("A\x81\x5C"), u"A乗");
    // Characters GBK lacks, and lone surrogates, become one "?" each.
    EXPECT_EQ(WideToGbk(u"a\U0001F600b"), "a?b");
    // The lone surrogate is appended as a number because a string literal may not contain one.
    EXPECT_EQ(WideToGbk(std::u16string(u"x") + char16_t(0xD800) + u"y"), "x?y");
    // Bytes that are not GBK, and a lead byte cut off at the end.
    EXPECT_EQ(GbkToWide("a\xFF" "b"), u"a\uFFFDb");
    // 0xD0 begins a two-byte character, as in the first test string; with nothing after it, it
    // gives one replacement character.
    EXPECT_EQ(GbkToWide("ab\xD0"), u"ab\uFFFD");
}

TEST(WaterMarkFile, EveryMissingKeyKeepsItsDefault) {
    // An empty object is still a layout, and it comes out equal to a new one.
    EXPECT_EQ(Describe(ParseOne("")), Describe(DefaultWaterMarkItem(kEnglish)));
}

// Members of another type than the key's are ignored.
TEST(WaterMarkFile, MembersOfTheWrongTypeKeepTheDefault) {
    const char* const cases[] = {
        "\"timeXStart\": 0",         // an integer where a number with a point belongs
        "\"picYStart\": -3",
        "\"index\": 1.5",            // a point where an integer belongs
        "\"index\": 4294967296",     // beyond 32 bits
        "\"index\": \"3\"",
        "\"timeCheck\": 1",
        "\"textCheck\": \"true\"",
        "\"name\": 5",
        "\"uuid\": {}",
        "\"picSize\": [120]",
        "\"textColorRed\": null",
        "\"textTrans\": 49.0",
        "\"timeFont\": false",
        "\"textYStart\": 1e300",     // would not survive single precision
    };
    const std::string defaults = Describe(DefaultWaterMarkItem(kEnglish));
    // The whole description is compared, so a refused member may not disturb any other field
    // either.
    for (const char* member : cases)
        EXPECT_EQ(Describe(ParseOne(member)), defaults) << member;
}

TEST(WaterMarkFile, NumericRules) {
    // Colours are alpha, blue, green, red from the top byte down, so red is the lowest byte: 300
    // is 0x12C and leaves 0x2C. Percentages become alpha as percent * 255 / 100 without rounding
    // up: 20 gives 51, which is 0x33.
    struct Case {
        const char* member;
        uint32_t text_color, time_color;
    } const colors[] = {
        {"\"textColorRed\": 300", 0x7FFFFF2C, 0x7FFFFFFF},  // cut to 8 bits
        {"\"textColorGreen\": 0", 0x7FFF00FF, 0x7FFFFFFF},
        {"\"timeColorBlue\": 16", 0x7FFFFFFF, 0x7F10FFFF},
        {"\"timeColorRed\": -1", 0x7FFFFFFF, 0x7FFFFFFF},
        {"\"textTrans\": 49", 0x7CFFFFFF, 0x7FFFFFFF},      // 124.95, truncated
        {"\"textTrans\": 100", 0xFFFFFFFF, 0x7FFFFFFF},
        {"\"timeTrans\": 0", 0x7FFFFFFF, 0x00FFFFFF},
        {"\"timeTrans\": 250", 0x7FFFFFFF, 0xFFFFFFFF},     // beyond 100 counts as 100
        {"\"timeTrans\": -5", 0x7FFFFFFF, 0x00FFFFFF},
        {"\"timeColorRed\": 1, \"timeTrans\": 20", 0x7FFFFFFF, 0x33FFFF01},
    };
    // Both colours are checked in each row, which shows that a text key leaves the timestamp alone
    // and the other way round.
    for (const Case& c : colors) {
        const WaterMarkItem w = ParseOne(c.member);
        EXPECT_EQ(w.text.text.color, c.text_color) << c.member;
        EXPECT_EQ(w.time.text.color, c.time_color) << c.member;
    }

    // One key sets both sides, so pictures from a file are square.
    const WaterMarkItem sized = ParseOne("\"picSize\": 120");
    EXPECT_EQ(sized.pic.picture.width, 120);
    EXPECT_EQ(sized.pic.picture.height, 120);

    const WaterMarkItem starts =
        ParseOne("\"timeXStart\": 0.0, \"timeYStart\": 0.1, \"textXStart\": 5e-1, \"picYStart\": -0.25");
    // Compared exactly: the decimal text has to give the same float as the literal in the code.
    EXPECT_EQ(starts.time.x, 0.0f);
    EXPECT_EQ(starts.time.y, 0.1f);
    EXPECT_EQ(starts.text.x, 0.5f);
    EXPECT_EQ(starts.pic.y, -0.25f);

}

// Every editor close saves, so a transparency must survive any number of
// save/load rounds: the default alpha 127 stays 127, every file value 0-100
// is written back as read, and any alpha settles after its first save.
TEST(WaterMarkFile, TransparencyKeepsItsValueOverSaveAndLoad) {
    const auto path = FilePath("VistrelWM.json");
    std::vector<WaterMarkItem> list{DefaultWaterMarkItem(kEnglish)};
    // The default shows why the way back must round: 127 * 100 / 255 is 49.8. Cut to 49, it would
    // be read as 124 and sink further with each save.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(Save(path, list));
        list = Load(path);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].text.text.color, 0x7FFFFFFFu) << round;
        EXPECT_EQ(list[0].time.text.color, 0x7FFFFFFFu) << round;
    }

    for (int trans = 0; trans <= 100; ++trans) {
        const std::string member = "\"textTrans\": " + std::to_string(trans);
        const std::string text = FormatWaterMarks({ParseOne(member)}, [](size_t, std::u16string*) { return false; });
        // The comma belongs to the search, or "1" would also be found in "10".
        EXPECT_NE(text.find(member + ","), std::string::npos) << trans;
    }

    // One percent is 2.55 steps of alpha, so the first save may move a value by up to 2. After
    // that it has to stay put, which the second round checks, and the colour bytes may not change
    // at all.
    for (uint32_t alpha = 0; alpha <= 255; ++alpha) {
        WaterMarkItem item = DefaultWaterMarkItem(kEnglish);
        item.time.text.color = alpha << 24 | 0x102030;
        const auto once = Parse(FormatWaterMarks({item}, [](size_t, std::u16string*) { return false; }));
        ASSERT_EQ(once.size(), 1u);
        const auto twice = Parse(FormatWaterMarks(once, [](size_t, std::u16string*) { return false; }));
        ASSERT_EQ(twice.size(), 1u);
        EXPECT_EQ(twice[0].time.text.color, once[0].time.text.color) << alpha;
        EXPECT_LE(std::abs(int(once[0].time.text.color >> 24) - int(alpha)), 2) << alpha;
        EXPECT_EQ(once[0].time.text.color & 0xFFFFFF, 0x102030u) << alpha;
    }
}

TEST(WaterMarkFile, OverLongStringsAreCut) {
    // The name is built from GBK bytes, two for each character, which also shows that the limit
    // counts characters and not bytes: 300 bytes come in and 127 characters are kept.
    std::string name;
    for (int i = 0; i < 150; ++i)
        name += "\xCB\xAE";  // 水
    const WaterMarkItem w = ParseOne("\"timeFont\": \"" + std::string(40, 'F') + "\", \"uuid\": \"" +
                                     std::string(100, 'u') + "\", \"name\": \"" + name + "\"");
    // The limits leave one place for the terminator: 31 for a font, 63 for the uuid and 127 for
    // the name.
    EXPECT_EQ(Text(w.time.text.font), std::string(31, 'F'));
    EXPECT_EQ(Text(w.uuid), std::string(63, 'u'));
    // 150 characters for 127 places.
    EXPECT_EQ(std::u16string(w.name), std::u16string(127, u'水'));
}

TEST(WaterMarkFile, ListWrittenAndReadBackIsEqual) {
    WaterMarkItem first = DefaultWaterMarkItem(kEnglish);
    // 0x66 is 102, exactly 40 percent of 255, so nothing is lost in the conversion and the
    // descriptions can be compared whole.
    first.text.text.color = first.time.text.color = 0x66102030;  // an alpha the file keeps exactly
    WaterMarkItem second = first;
    second.textCheck = second.picCheck = true;
    second.timeCheck = false;
    CopyWaterMarkText(second.name, u"水印(2)");
    CopyWaterMarkText(second.uuid, NewWaterMarkUuid());
    second.index = 2;
    // Gathers what needs care in the file: line breaks, quotes, a backslash, a slash, and a
    // character whose second GBK byte is itself a backslash.
    CopyWaterMarkText(second.text.text.text, u"第一行\r\n\"quoted\" \\ 乗 /");
    CopyWaterMarkText(second.text.text.font, u"DejaVu Sans");
    CopyWaterMarkText(second.time.text.font, u"文泉驿微米黑");
    CopyWaterMarkText(second.pic.picture.file, u"/home/user/图片/logo.png");
    second.text.position = POSITION_CUSTOM;
    second.text.x = 0.1f;
    second.text.y = 0.9f;
    second.time.position = POSITION_TILE;
    second.time.text.format = TIMESTAMP_TIME;
    second.time.text.rotation = 359;
    second.time.text.char_spacing = -3;
    second.pic.picture.transparency = 35;
    second.pic.picture.rotation = 90;
    second.pic.picture.width = second.pic.picture.height = 120;
    // A third has no finite decimal form, so the writer has to give enough digits for the same
    // float to come back.
    second.pic.x = 1.0f / 3;
    second.pic.spacing_x = 200;

    const auto path = FilePath("VistrelWM.json");
    ASSERT_TRUE(Save(path, {first, second}));
    // Like everything in the information folder, the file is its user's alone.
    namespace fs = std::filesystem;
    // An exact comparison: any right for the group or for others would fail it.
    EXPECT_EQ(fs::status(testenv::home() / "VistrelWM.json").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    const auto list = Load(path);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(Describe(list[0]), Describe(first));
    EXPECT_EQ(Describe(list[1]), Describe(second));
}

TEST(WaterMarkFile, TextLayout) {
    const std::vector<WaterMarkItem> list{DefaultWaterMarkItem(kEnglish)};
    // The callback's name goes into the file in place of the item's own.
    const std::string text = FormatWaterMarks(list, [](size_t, std::u16string* name) {
        *name = u"A";
        return true;
    });
    // The text begins with the name, indented by four spaces a level; the check after the next two
    // pins the end, where no line break follows the last brace.
    EXPECT_TRUE(text.starts_with("{\n    \"wm\": [\n        {\n            \"name\": \"A\",\n            \"uuid\": \"\",\n"))
        << text;
    // The point must be written even for zero, because the reader ignores an integer in a start
    // member.
    EXPECT_NE(text.find("\n            \"timeXStart\": 0.0,\n"), std::string::npos);
    EXPECT_NE(text.find("\n            \"timeTrans\": 50,\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with(",\n            \"picSize\": 200\n        }\n    ]\n}")) << text;

    // JSON has no infinity: a start that is not finite is written as 0.0,
    // and the file stays whole.
    WaterMarkItem odd = DefaultWaterMarkItem(kEnglish);
    odd.text.x = std::numeric_limits<float>::infinity();
    odd.pic.y = std::numeric_limits<float>::quiet_NaN();
    // Reading the text back is the proof that it is still valid JSON, as a bare inf or nan would
    // make the whole list unreadable.
    const auto reread = Parse(FormatWaterMarks({odd}, [](size_t, std::u16string*) { return false; }));
    ASSERT_EQ(reread.size(), 1u);
    EXPECT_EQ(reread[0].text.x, 0.0f);
    EXPECT_EQ(reread[0].pic.y, 0.0f);

    // A row the list control does not have is written without a name.
    const std::string nameless = FormatWaterMarks(list, [](size_t, std::u16string*) { return false; });
    EXPECT_EQ(nameless.find("\"name\""), std::string::npos);
    // With the name left out the uuid comes first, and no stray comma may stand before it.
    EXPECT_TRUE(nameless.starts_with("{\n    \"wm\": [\n        {\n            \"uuid\": \"\",\n")) << nameless;
}

TEST(WaterMarkFile, SavedFileIsReadAndWrittenBackByteForByte) {
    const std::string saved = ReadBytes(kFixture);
    const auto path = FilePath("VistrelWM.json");
    // Works on a copy in the test's home, so the fixture itself is never overwritten.
    WriteBytes(testenv::home() / "VistrelWM.json", saved);
    const auto list = Load(path);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(Text(list[0].name), "新建水印");
    EXPECT_EQ(Text(list[0].time.text.font), "微软雅黑");
    // 40 percent in the file: 0x66 is 102. The second layout's 0x99 is 153, which is 60 percent.
    EXPECT_EQ(list[0].time.text.color, 0x66FFFFFFu);
    EXPECT_EQ(Text(list[1].text.text.text), "Vistrel \"乗\" C:\\水印\n2026");
    EXPECT_EQ(Text(list[1].pic.picture.file), "/home/user/图片/logo.png");
    EXPECT_EQ(list[1].time.text.color, 0x991080F0u);
    EXPECT_EQ(list[1].time.y, 0.1f);
    EXPECT_EQ(list[1].pic.picture.height, 120);

    ASSERT_TRUE(Save(path, list));
    // Pins key order, indentation, escapes, number format and encoding together, so a change to
    // any of them in the writer shows here.
    EXPECT_EQ(ReadBytes(testenv::home() / "VistrelWM.json"), saved);
}

TEST(WaterMarkFile, EmptyListLeavesAnEmptyFileThatHoldsNoLayouts) {
    const auto path = FilePath("VistrelWM.json");
    // Starts from a file with layouts in it, so saving the empty list has to replace them and not
    // just skip the write.
    WriteBytes(testenv::home() / "VistrelWM.json", ReadBytes(kFixture));
    ASSERT_TRUE(Save(path, {}));
    // Zero bytes, not an object with an empty list. The reader has to take such a file as holding
    // no layouts.
    EXPECT_EQ(std::filesystem::file_size(testenv::home() / "VistrelWM.json"), 0u);
    EXPECT_TRUE(Load(path).empty());
}

TEST(WaterMarkFile, UnwritablePlaceLeavesNothingBehind) {
    // An empty path, then a folder that does not exist: the save fails in both cases, and the
    // missing folder is not created on the way.
    EXPECT_FALSE(Save(u"", {DefaultWaterMarkItem(kEnglish)}));
    EXPECT_FALSE(Save(FilePath("missing/VistrelWM.json"), {DefaultWaterMarkItem(kEnglish)}));
    EXPECT_FALSE(std::filesystem::exists(testenv::home() / "missing"));
    EXPECT_TRUE(Load(FilePath("missing/VistrelWM.json")).empty());
    // A folder where the file belongs is neither read nor replaced.
    std::filesystem::create_directory(testenv::home() / "VistrelWM.json");
    EXPECT_TRUE(Load(FilePath("VistrelWM.json")).empty());
    EXPECT_FALSE(Save(FilePath("VistrelWM.json"), {DefaultWaterMarkItem(kEnglish)}));
    // Looks for anything left beside the target under its name plus a dot and an ending. The
    // folder made above has no such dot and does not match.
    for (const auto& entry : std::filesystem::directory_iterator(testenv::home()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("VistrelWM.json.")) << entry.path();
}

TEST(WaterMarkFile, LivesInTheInformationFolder) {
    // Set up first, because the path asked for below lies under one of these folders.
    ASSERT_EQ(InitKnownFolders(), 0);
    EXPECT_EQ(to_utf8(WaterMarkFilePath()), (testenv::home() / ".local/share/VistrelInfo/VistrelWM.json").string());
}

// Files of another program's shape give no layouts, or only their objects.
TEST(WaterMarkFile, OtherShapesGiveNoLayoutsAndNeverCrash) {
    const std::string fixture = ReadBytes(kFixture);
    // A row gives the text and the number of layouts expected. Objects standing directly in "wm"
    // count: the mixed list holds one, and the object inside its inner array is passed over. A
    // syntax error anywhere, such as trailing text or a lone surrogate escape, loses the entire
    // list, while bytes in no known encoding do not.
    struct Case {
        std::string text;
        size_t layouts;
    } const cases[] = {
        {"", 0},
        {"[]", 0},
        {"[{\"wm\": []}]", 0},
        {"\"wm\"", 0},
        {"{\"wm\": {}}", 0},
        {"{\"wm\": 5}", 0},
        {"{\"other\": [{}]}", 0},
        {"{\"wm\": [1, \"a\", null, [], true, {}, [{}]]}", 1},
        {"{\"wm\": [{}]} trailing", 0},
        {"{\"wm\": [{}]}\0trailing"s, 1},  // read up to the first NUL
        {fixture.substr(0, fixture.size() / 2), 0},
        {fixture.substr(0, fixture.size() - 1), 0},
        {"{\"wm\": [{\"name\": \"\xFF\xFE\xC0\x80\"}]}", 1},  // not UTF-8, not GBK
        {"{\"wm\": [{\"name\": \"a\\u0000b\"}]}", 1},
        {"{\"wm\": [{\"name\": \"a\\uD800\"}]}", 0},
        {std::string(200000, '[') + std::string(200000, ']'), 0},
        {"{\"wm\": " + std::string(100000, '[') + "{}" + std::string(100000, ']') + "}", 0},
    };
    // The message shows the first 60 characters, since some rows are hundreds of thousands long.
    for (const Case& c : cases)
        EXPECT_EQ(Parse(c.text).size(), c.layouts) << c.text.substr(0, 60);

    // Builds 501 empty layouts, more than are kept; the surplus is dropped and the list is still
    // read.
    std::string many = "{\"wm\": [{}";
    for (int i = 0; i < 500; ++i)
        many += ",{}";
    EXPECT_EQ(Parse(many + "]}").size(), kMaxWaterMarkLayouts);

    // A file far beyond any the editor writes is not read at all.
    std::string huge = "{\"wm\": [{}" + std::string(kMaxWaterMarkFileBytes, ' ') + "]}";
    // The padding is plain space inside the list, so the JSON is valid and its size alone is the
    // reason for refusing it.
    WriteBytes(testenv::home() / "VistrelWM.json", huge);
    EXPECT_TRUE(Load(FilePath("VistrelWM.json")).empty());
}
