/*
 * Checks the built-in string table and the code that parses and searches it. The first test parses
 * the program's own source and looks up the ids in kUsedIds, others go through LoadLangString with
 * language types, and the rest feed small sources to a local StringTable to test fallback and
 * errors.
 */
#include <gtest/gtest.h>

#include "common/embedded_resource.h"
#include "vistrel/shell_core/lang_string.h"

extern const embedded_resource vistrel_string_resources[];

namespace {

// Every string id that the shell, the camera views and the watermark editor load.
constexpr UINT kUsedIds[] = {108, 111, 112, 113, 115, 117, 119, 120, 123, 125, 128, 130, 131, 132, 135,
                             138, 141, 144, 153, 154, 155, 157, 158, 159, 160, 165, 168, 178, 182, 184,
                             192, 194, 196, 198, 200, 202, 204, 206, 207, 209, 210, 211, 212, 214, 216,
                             219, 220};

TEST(StringTableTest, ProgramTableParsesAndHoldsEveryUsedIdInAllFourLanguages) {
    const embedded_resource* source = find_resource(vistrel_string_resources, "strings.txt");
    ASSERT_NE(source, nullptr);
    StringTable table;
    std::string error;
    ASSERT_TRUE(table.Parse(std::string_view(reinterpret_cast<const char*>(source->data), source->size), &error))
        << error;
    // The four numbers are the Windows language ids for simplified Chinese, traditional Chinese,
    // English and Russian. A missing text and an empty one both fail.
    for (UINT id : kUsedIds)
        for (LANGID lang : {2052, 1028, 1033, 1049}) {
            const std::u16string* text = table.Find(id, lang);
            EXPECT_TRUE(text && !text->empty()) << "id " << id << " language " << lang;
        }
}

TEST(StringTableTest, LanguageTypesPickTheirTables) {
    EXPECT_EQ(LoadLangString(212, 0), u"确定");
    EXPECT_EQ(LoadLangString(212, 1), u"確定");
    EXPECT_EQ(LoadLangString(212, 2), u"OK");
    EXPECT_EQ(LoadLangString(204, 3), u"Подсказка");
    EXPECT_EQ(LoadLangString(112, 5), u"Please select the camera");  // unknown types read as English
    EXPECT_EQ(LoadLangString(112, -1), u"Please select the camera");
    // An unknown id gives an empty string, not an error.
    EXPECT_EQ(LoadLangString(99999, 0), u"");
}

TEST(StringTableTest, MissingLanguageFallsBackToEnglish) {
    StringTable table;
    std::string error;
    ASSERT_TRUE(table.Parse("# fixture\n7\n  1033 Only English\n8\n  2052 只有中文\n  1033 Line one\\nback\\\\slash\n",
                            &error))
        << error;
    for (int type : {0, 1, 2, 3})
        EXPECT_EQ(LoadLangString(table, 7, type), u"Only English") << type;
    EXPECT_EQ(LoadLangString(table, 8, 0), u"只有中文");
    EXPECT_EQ(LoadLangString(table, 8, 3), u"Line one\nback\\slash");
}

// Each source breaks one rule: text before an id, a line without indent, an unknown escape, a
// missing language id, and letters after an id.
TEST(StringTableTest, MalformedSourcesAreReported) {
    for (const char* source : {"  1033 text before any id\n", "12\nnot indented\n", "12\n  1033 bad \\q escape\n",
                               "12\n  english text\n", "12x\n"}) {
        StringTable table;
        std::string error;
        EXPECT_FALSE(table.Parse(source, &error)) << source;
        EXPECT_FALSE(error.empty()) << source;
    }
}

TEST(StringTableTest, LangIdMap) {
    EXPECT_EQ(LangIdOf(0), 2052);
    EXPECT_EQ(LangIdOf(1), 1028);
    EXPECT_EQ(LangIdOf(2), 1033);
    EXPECT_EQ(LangIdOf(3), 1049);
    EXPECT_EQ(LangIdOf(5), 1033);
}

}  // namespace
