/*
 * Checks the private-profile calls that read and write INI files, using one config.ini in the test
 * home. The helpers widen ASCII arguments to UTF-16 and aim each call at that file, while the
 * tests write its raw bytes beforehand and compare values or raw bytes afterwards. Tables cover
 * parsing and line edits, and single tests cover defaults, number ranges, refused input, file mode
 * and replacement. The last two run threads against the same file. Some cases need config.ini to
 * be absent when they start.
 */
#include "platform/profile/private_profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/test_env.h"

namespace {

std::filesystem::path ini_path() { return testenv::home() / "config.ini"; }

// Copies char by char, which is right for ASCII alone. Text such as 照片 therefore goes into the
// file as raw bytes and is compared with a UTF-16 literal.
std::u16string wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Binary mode keeps CR and LF exactly as given, and the temporary stream closes at the end of the
// statement, so the next call sees the whole text.
void write_text(const std::string& text) { std::ofstream(ini_path(), std::ios::binary) << text; }

std::string read_text() {
    std::ifstream in(ini_path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::u16string get_string(const char* section, const char* key, const char16_t* def = u"<default>",
                          DWORD size = 256) {
    // Filled with '#' so that the check below proves the call wrote the terminator itself; a
    // zeroed buffer would hide a missing one.
    std::u16string buffer(size, u'#');
    const DWORD n = GetPrivateProfileStringW(wide(section).c_str(), wide(key).c_str(), def, buffer.data(), size,
                                             wide(ini_path()).c_str());
    EXPECT_EQ(buffer[n], u'\0');
    return buffer.substr(0, n);
}

// The default -99 differs from the 0 that a value without digits gives, so the two outcomes can be
// told apart.
int get_int(const char* section, const char* key, int def = -99) {
    return GetPrivateProfileIntW(wide(section).c_str(), wide(key).c_str(), def, wide(ini_path()).c_str());
}

BOOL write(const char* section, const char* key, const std::u16string& value) {
    return WritePrivateProfileStringW(wide(section).c_str(), wide(key).c_str(), value.c_str(),
                                      wide(ini_path()).c_str());
}

struct ReadCase {
    const char* file;
    const char* section;
    const char* key;
    const char16_t* expected;
};

class ProfileRead : public testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, FindsTheValueAsWindowsDoes) {
    write_text(GetParam().file);
    EXPECT_EQ(get_string(GetParam().section, GetParam().key), GetParam().expected) << GetParam().file;
}

// The cases fix these rules: names ignore case, blanks around them and the value are dropped, and
// one matching pair of quotes is removed while blanks inside it stay. A semicolon starts a comment
// at the start of a line but not after a value. The first of two equal keys wins, yet a later
// section of the same name is still searched if the earlier one lacks the key. A lone CR ends a
// line too.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileRead,
    testing::Values(ReadCase{"[settinginfo]\n photoformat = 2 \n", "SettingInfo", "PhotoFormat", u"2"},
                    ReadCase{"[ A ]\r\nk\t=\tv w \r\n", "a", "K", u"v w"},
                    ReadCase{"[A]\nk=\"  quoted  \"\n", "A", "k", u"  quoted  "},
                    ReadCase{"[A]\nk='single'\n", "A", "k", u"single"},
                    ReadCase{"[A]\nk=\"mixed'\n", "A", "k", u"\"mixed'"},
                    ReadCase{"[A]\nk=\"\"\n", "A", "k", u""},
                    ReadCase{"[A]\nk=a=b\n", "A", "k", u"a=b"},
                    ReadCase{"[A]\n;k=comment\nk=1 ; kept\n", "A", "k", u"1 ; kept"},
                    ReadCase{"[A]\nk=first\nK=second\n[a]\nk=third\n", "A", "k", u"first"},
                    ReadCase{"[A]\nx=1\n[B]\nk=2\n[A]\nk=3\n", "A", "k", u"3"},
                    ReadCase{"k=outside\n[A]\n", "A", "k", u"<default>"},
                    ReadCase{"[B]\nk=other section\n", "A", "k", u"<default>"},
                    ReadCase{"[A]\nk=照片\n", "A", "k", u"照片"},
                    ReadCase{"[B]\rx=1\r[A]\rk=cr only\r", "A", "k", u"cr only"},
                    ReadCase{"[B]\r\nk=1\r[A]\nx=2\r\r\nk=mixed", "A", "k", u"mixed"}));

TEST(ProfileReadTest, DefaultsAndTruncation) {
    // Runs before the file is written, so the default has to come back for a missing file as well.
    EXPECT_EQ(get_string("A", "k", u"absent file"), u"absent file");
    write_text("[A]\nk=abcdef\n");
    // Trailing blanks and tabs are cut from the default, and a null default reads as empty.
    EXPECT_EQ(get_string("A", "missing", u"trailing  \t"), u"trailing");
    EXPECT_EQ(get_string("A", "missing", nullptr), u"");
    // The size includes the terminator, so 4 leaves room for "abc".
    EXPECT_EQ(get_string("A", "k", u"", 4), u"abc");
}

TEST(ProfileReadTest, IntegersTakeTheLeadingNumberWithinAnIntsRange) {
    const struct {
        const char* value;  // null: no key
        int expected;       // with the default -99
    } cases[] = {
        {" 2 ", 2},
        {"abc", 0},
        {"-1", -1},
        {" 12ab", 12},
        {"+7", 7},
        {"", -99},
        {nullptr, -99},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"0000000000002147483647", 2147483647},
        // Out of range: the default, never a wrapped value such as 3.
        {"2147483648", -99},
        {"-2147483649", -99},
        {"4294967299", -99},
        {"99999999999999999999999", -99},
    };
    for (const auto& c : cases) {
        // A null value writes the section without the key and "" writes "k=" with nothing after
        // it; both must give the default.
        write_text(c.value ? std::string("[A]\nk=") + c.value + "\n" : "[A]\n");
        EXPECT_EQ(get_int("A", "k"), c.expected) << (c.value ? c.value : "no key");
    }
}

// A null before means that no file is made first; after is the exact content expected, line
// endings included.
struct WriteCase {
    const char* before;
    const char* section;
    const char* key;
    const char* after;
};

class ProfileWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWrite, ChangesOnlyTheKeyLine) {
    if (GetParam().before)
        write_text(GetParam().before);
    ASSERT_TRUE(write(GetParam().section, GetParam().key, u"v"));
    EXPECT_EQ(read_text(), GetParam().after);
}

// A replaced line takes the caller's spelling of the key. A new key goes after the section's last
// line that is not blank, so "; note" stays above it and the empty line below. New lines copy the
// file's own ending, and a last line without one gets it first. A key found in a second [A] is
// changed there, not added to the first.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWrite,
    testing::Values(
        WriteCase{"; top\n[A]\nk = 1\nother=2\n", "a", "K", "; top\n[A]\nK=v\nother=2\n"},
        WriteCase{"[A]\nx=1\n; note\n\n[B]\ny=2\n", "A", "k", "[A]\nx=1\n; note\nk=v\n\n[B]\ny=2\n"},
        WriteCase{"[A]\nx=1\n", "B", "k", "[A]\nx=1\n[B]\nk=v\n"},
        WriteCase{"[A]\nx=1", "A", "k", "[A]\nx=1\nk=v\n"},
        WriteCase{"[A]\r\nx=1\r\n", "A", "k", "[A]\r\nx=1\r\nk=v\r\n"},
        WriteCase{"[A]\n", "A", "k", "[A]\nk=v\n"},
        WriteCase{"[A]\rx=1\r[B]\ry=2\r", "A", "k", "[A]\rx=1\rk=v\r[B]\ry=2\r"},
        WriteCase{"[A]\rk=1\r", "A", "k", "[A]\rk=v\r"},
        WriteCase{"[A]\rx=1", "B", "k", "[A]\rx=1\r[B]\rk=v\r"},
        WriteCase{"[A]\nx=1\n[B]\n[A]\nk=old\n", "A", "k", "[A]\nx=1\n[B]\n[A]\nk=v\n"},
        WriteCase{nullptr, "S", "k", "[S]\nk=v\n"}));

TEST(ProfileWriteTest, RefusesLineBreaksAndLeavesTheFile) {
    write_text("[A]\nk=1\n");
    // If this value were written as it is, "[Injected]" would stand on a line of its own and read
    // back as a section.
    EXPECT_FALSE(write("A", "k", u"D:/Photos\n[Injected]"));
    EXPECT_FALSE(write("A\nB", "k", u"v"));
    EXPECT_FALSE(write("A", "k\r", u"v"));
    EXPECT_EQ(read_text(), "[A]\nk=1\n");
}

// Settings belong to the user alone.
TEST(ProfileWriteTest, ANewFileIsReadableByItsOwnerOnly) {
    ASSERT_TRUE(write("A", "k", u"v"));
    struct stat made {};
    ASSERT_EQ(stat(ini_path().c_str(), &made), 0);
    // The mask drops the file-type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(made.st_mode & 07777, 0600u);
}

TEST(ProfileWriteTest, ReplacesTheFileByRenameKeepingItsMode) {
    write_text("[A]\nk=1\n");
    // 0640 differs from the 0600 of a newly made file, so a lost mode would show.
    chmod(ini_path().c_str(), 0640);
    struct stat before {};
    stat(ini_path().c_str(), &before);
    ASSERT_TRUE(write("A", "k", u"2"));
    struct stat after {};
    stat(ini_path().c_str(), &after);
    EXPECT_NE(before.st_ino, after.st_ino);  // a new file took the name
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    for (const auto& entry : std::filesystem::directory_iterator(testenv::home()))
        EXPECT_EQ(entry.path().filename().string().rfind("config.ini.", 0), std::string::npos)
            << "temporary file left: " << entry.path();
}

// One thread alternates between a short and a long value while the other reads. Anything else,
// even an empty result from a file that is briefly missing, counts as torn; 8192 characters leave
// room for the 4000, so truncation cannot cause it.
TEST(ProfileWriteTest, ReadersNeverSeeAHalfWrittenFile) {
    const std::u16string long_value(4000, u'x');
    write_text("[A]\nk=short\n");
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i)
            write("A", "k", i % 2 ? u"short" : long_value);
        done = true;
    });
    int torn = 0;
    while (!done) {
        const std::u16string value = get_string("A", "k", u"", 8192);
        torn += value != u"short" && value != long_value;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
}

// Each write has to keep the rest of the file, so two overlapping ones could each start from the
// same old content and the later would drop the other's key. A lost key reads as -99 below.
TEST(ProfileWriteTest, ConcurrentWritersKeepEachOthersKeys) {
    std::thread a([] {
        for (int i = 0; i < 50; ++i)
            write("A", ("a" + std::to_string(i)).c_str(), u"1");
    });
    std::thread b([] {
        for (int i = 0; i < 50; ++i)
            write("B", ("b" + std::to_string(i)).c_str(), u"2");
    });
    a.join();
    b.join();
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(get_int("A", ("a" + std::to_string(i)).c_str()), 1);
        EXPECT_EQ(get_int("B", ("b" + std::to_string(i)).c_str()), 2);
    }
}

}  // namespace
