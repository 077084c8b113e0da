/*
 * Exercises the program's folder lookup and its INI settings on real files under testenv::home().
 * The tests of the roots set XDG environment variables and then call InitKnownFolders before they
 * read a root or ask for a folder below it, because the roots are kept between calls. The INI
 * tests use two folders, one for the shipped default and one for the user's copy, and compare what
 * CIniFile returns with what is on disk.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "harnet.h"
#include "tests/support/test_env.h"
#include "vistrel/shared/app_folders.h"
#include "vistrel/shared/ini_file.h"
#include "vistrel/shared/main_log.h"

namespace {

namespace fs = std::filesystem;

// Converts unit by unit without decoding, so it is right for ASCII only; the test home's path must
// therefore be ASCII too.
std::u16string wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }
std::string narrow(const std::u16string& ascii) { return std::string(ascii.begin(), ascii.end()); }

// Binary mode keeps the bytes exact for comparison. A file that cannot be opened reads as an empty
// string.
std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Directory iteration has no defined order, so the names are sorted to make comparisons stable. A
// missing folder throws.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AppFoldersTest, FoldersAreMadeUnderTheXdgRoots) {
    ASSERT_EQ(InitKnownFolders(), FOLDER_OK);
    EXPECT_EQ(narrow(AppDataRoot()), (testenv::home() / ".local/share").string());
    EXPECT_EQ(narrow(DocumentsRoot()), (testenv::home() / "Documents").string());

    std::u16string info, storage;
    EXPECT_EQ(GetAppInfoPath(&info), FOLDER_OK);
    EXPECT_EQ(GetDefaultStoragePath(&storage), FOLDER_OK);
    // Both paths end in a slash, so a file name can be appended directly.
    EXPECT_EQ(narrow(info), (testenv::home() / ".local/share/VistrelInfo/").string());
    EXPECT_EQ(narrow(storage), (testenv::home() / "Documents/VistrelDoc/").string());
    EXPECT_TRUE(fs::is_directory(narrow(info)));
    EXPECT_TRUE(fs::is_directory(narrow(storage)));
}

// Logs, dumps and settings live in the information folder: the user's alone,
// also when an earlier run left it open to others.
TEST(AppFoldersTest, InformationFolderIsTheUsersAlone) {
    ASSERT_EQ(InitKnownFolders(), FOLDER_OK);
    const fs::path info = testenv::home() / ".local/share/VistrelInfo";
    std::u16string path;
    ASSERT_EQ(GetAppInfoPath(&path), FOLDER_OK);
    EXPECT_EQ(fs::status(info).permissions(), fs::perms::owner_all);
    // The folder exists by now, so the next call has to reset the mode of a folder it did not
    // create: 0777 back to 0700.
    fs::permissions(info, fs::perms::all);
    ASSERT_EQ(GetAppInfoPath(&path), FOLDER_OK);
    EXPECT_EQ(fs::status(info).permissions(), fs::perms::owner_all);
}

TEST(AppFoldersTest, RootsFallBackToHomeAndUserDirs) {
    const fs::path home = testenv::home();
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_DOCUMENTS_DIR");
    // The config folder does not exist yet, so there is no user-dirs.dirs to read and the
    // documents root falls back to Documents in the home folder.
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ASSERT_EQ(InitKnownFolders(), FOLDER_OK);
    EXPECT_EQ(narrow(AppDataRoot()), (home / ".local/share").string());
    EXPECT_EQ(narrow(DocumentsRoot()), (home / "Documents").string());

    fs::create_directories(home / "config");
    std::ofstream(home / "config/user-dirs.dirs") << "# xdg-user-dirs\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    // The XDG rules have relative paths ignored, so the data root stays at its fallback while the
    // documents root now follows user-dirs.dirs, with $HOME expanded.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    ASSERT_EQ(InitKnownFolders(), FOLDER_OK);
    EXPECT_EQ(narrow(DocumentsRoot()), (home / "Dokumente").string());
    EXPECT_EQ(narrow(AppDataRoot()), (home / ".local/share").string());
    unsetenv("XDG_CONFIG_HOME");
}

TEST(AppFoldersTest, MissingParentsAreMadeAndBlockedFoldersFail) {
    const fs::path home = testenv::home();
    // Neither "fresh" nor "fresh/data" exists, so the whole chain has to be made. The trailing
    // slash must not be doubled in the result.
    setenv("XDG_DATA_HOME", (home / "fresh/data/").c_str(), 1);
    ASSERT_EQ(InitKnownFolders(), FOLDER_OK);
    std::u16string info;
    EXPECT_EQ(GetAppInfoPath(&info), FOLDER_OK);
    EXPECT_EQ(narrow(info), (home / "fresh/data/VistrelInfo/").string());

    // A regular file stands where the root should be. InitKnownFolders still succeeds; the failure
    // shows when a folder is to be made below it.
    std::ofstream(home / "plainfile") << "x";
    setenv("XDG_DATA_HOME", (home / "plainfile").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (home / "plainfile").c_str(), 1);
    ASSERT_EQ(InitKnownFolders(), FOLDER_OK);
    JUL_LOG log = JUL_Log_Create(testenv::log_path("main.log").c_str(), 15, 0);
    SetMainLog(log);
    // A value left from before must be cleared on failure, so that a caller ignoring the result
    // does not go on using an old path.
    std::u16string storage = u"stale";
    EXPECT_EQ(GetAppInfoPath(&info), FOLDER_CREATE_FAILED);
    EXPECT_EQ(GetDefaultStoragePath(&storage), FOLDER_CREATE_FAILED);
    EXPECT_EQ(storage, u"");
    // The main log is detached before its handle is deleted, so nothing can write through a dead
    // handle.
    SetMainLog(nullptr);
    JUL_Log_Delete(&log);
    const auto lines = testenv::log_lines_with_level(home / "main.log");
    // Two calls failed, but only the storage folder's failure leaves a line here. Its GLE is
    // errno, 20 being ENOTDIR on Linux; the source line number is matched loosely so that edits do
    // not break the test.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex(R"(E \[GetDefaultStoragePath--\d+\]CreateDirectory For VistrelDoc Failed,GLE = 20)")))
        << lines[0];
}

TEST(AppFoldersTest, ModuleDirHoldsTheRunningProgram) {
    std::u16string dir;
    EXPECT_EQ(GetModuleDir(&dir), 0);
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), u'/');
    // Tied to the test executable's name: renaming that target breaks this check.
    EXPECT_TRUE(fs::exists(narrow(dir) + "vistrel_shell_tests"));
}

TEST(AppFoldersTest, FolderOfPath) {
    EXPECT_EQ(GetFolderOfPath(u"/a/b/c.txt", true), u"/a/b/");
    EXPECT_EQ(GetFolderOfPath(u"/a/b/c.txt", false), u"/a/b");
    // A path ending in a slash already names a folder and comes back whole, while a bare file name
    // gives an empty string rather than "." or "/".
    EXPECT_EQ(GetFolderOfPath(u"/a/b/", true), u"/a/b/");
    EXPECT_EQ(GetFolderOfPath(u"c.txt", true), u"");
    EXPECT_EQ(GetFolderOfPath(u"c.txt", false), u"");
}

TEST(AppFoldersTest, WritabilityProbeLeavesNothingAndTouchesNoUserFile) {
    const fs::path folder = testenv::home() / "Photos";
    fs::create_directories(folder);
    // The user's file bears the very name handed to the probe, so a probe that created, truncated
    // or removed that path would be caught by the listing or the content.
    std::ofstream(folder / "tempFileforTest.tmp") << "the user's own file";
    EXPECT_TRUE(IsPathWritable(wide((folder / "tempFileforTest.tmp").string())));
    EXPECT_EQ(entries(folder), std::vector<std::string>{"tempFileforTest.tmp"});
    EXPECT_EQ(read_text(folder / "tempFileforTest.tmp"), "the user's own file");

    std::ofstream(testenv::home() / "plainfile") << "x";
    EXPECT_FALSE(IsPathWritable(wide((testenv::home() / "missing/tempFileforTest.tmp").string())));
    EXPECT_FALSE(IsPathWritable(wide((testenv::home() / "plainfile/tempFileforTest.tmp").string())));
}

// Gives each test an empty default folder and an empty user folder. SetUp leaves Init to the test,
// which can first place the files that Init is to find.
class IniFileTest : public testing::Test {
protected:
    void SetUp() override {
        exe_dir_ = testenv::home() / "exe/";
        info_dir_ = testenv::home() / "info/";
        fs::create_directories(exe_dir_);
        fs::create_directories(info_dir_);
    }
    void init() { ini_.Init(wide(exe_dir_.string()), wide(info_dir_.string()), u"config.ini"); }

    fs::path exe_dir_, info_dir_;
    CIniFile ini_;
};

TEST_F(IniFileTest, DefaultIsCopiedOnceAndNeverOverwritten) {
    std::ofstream(exe_dir_ / "config.ini") << "[Language]\nLangType=3\n";
    init();
    EXPECT_EQ(ini_.path(), wide((info_dir_ / "config.ini").string()));
    EXPECT_EQ(ini_.GetInt(u"Language", u"LangType", -1), 3);

    // The new value differs from the default's 3, so a second Init that copied again would be
    // noticed. The shipped file must not receive the write either.
    ASSERT_TRUE(ini_.WriteInt(u"Language", u"LangType", 1));
    init();
    EXPECT_EQ(ini_.GetInt(u"Language", u"LangType", -1), 1);
    EXPECT_EQ(read_text(exe_dir_ / "config.ini"), "[Language]\nLangType=3\n");
}

TEST_F(IniFileTest, CopiedDefaultIsReadableByItsOwnerOnly) {
    std::ofstream(exe_dir_ / "config.ini") << "[Language]\nLangType=3\n";
    // The source is 0644 and the copy must be 0600, so the mode is not simply carried over.
    fs::permissions(exe_dir_ / "config.ini", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                  fs::perms::others_read);
    init();
    EXPECT_EQ(fs::status(info_dir_ / "config.ini").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(IniFileTest, KeysReadWithTheProfileMeaning) {
    // Section and key differ in case from the lookups below, and spaces surround the key and
    // value; neither may matter.
    std::ofstream(info_dir_ / "config.ini") << "[settinginfo]\n photoformat = 2 \n purchasechannel = abc\n";
    init();
    EXPECT_EQ(ini_.GetInt(u"SettingInfo", u"PhotoFormat", -1), 2);
    // A key that is present but not numeric reads as 0; the caller's default of 9 is for a missing
    // key.
    EXPECT_EQ(ini_.GetInt(u"SettingInfo", u"PurchaseChannel", 9), 0);
    EXPECT_EQ(ini_.GetInt(u"SettingInfo", u"UpdateTrainning", 9), 9);
}

TEST_F(IniFileTest, ShippedDefaultHoldsTheDocumentedDefaults) {
    std::u16string module_dir;
    GetModuleDir(&module_dir);
    // Needs the shipped config.ini beside the test program. The fallback 7 matches no expected
    // number, so each passing check shows that the key is really in the file.
    ini_.Init(module_dir, wide(info_dir_.string()), u"config.ini");
    EXPECT_EQ(read_text(info_dir_ / "config.ini"), read_text(narrow(module_dir) + "config.ini"));
    EXPECT_EQ(ini_.GetInt(u"Language", u"LangType", 7), -1);
    EXPECT_EQ(ini_.GetInt(u"Codec", u"CodecMode", 7), 0);
    EXPECT_EQ(ini_.GetInt(u"SettingInfo", u"UpdateTrainning", 7), 0);
    EXPECT_EQ(ini_.GetInt(u"Softboot", u"upkg_ready", 7), 0);
    // A key present with an empty value gives the empty string, not the fallback.
    EXPECT_EQ(ini_.GetString(u"SettingInfo", u"PhotoStoragePath", u"unset"), u"");
}

TEST_F(IniFileTest, WithoutAFileReadsGiveDefaultsAndTheFirstWriteCreatesIt) {
    init();  // no default to copy
    EXPECT_EQ(ini_.GetString(u"SettingInfo", u"PhotoStoragePath", u"dflt"), u"dflt");
    EXPECT_EQ(ini_.GetInt(u"SettingInfo", u"PhotoFormat", -1), -1);
    // Neither Init nor a read may create the file.
    EXPECT_TRUE(entries(info_dir_).empty());

    ASSERT_TRUE(ini_.WriteInt(u"Language", u"LangType", -1));
    EXPECT_EQ(read_text(info_dir_ / "config.ini"), "[Language]\nLangType=-1\n");
    EXPECT_EQ(ini_.GetInt(u"Language", u"LangType", 5), -1);
}

TEST_F(IniFileTest, StringsRoundTripAndFolderNamesWithLineBreaksAreRefused) {
    init();
    const std::u16string folder = u"/home/user/照片 2026/";
    ASSERT_TRUE(ini_.WriteString(u"SettingInfo", u"PhotoStoragePath", folder));
    EXPECT_EQ(ini_.GetString(u"SettingInfo", u"PhotoStoragePath", u""), folder);
    // Written as it is, the line breaks would open a [Softboot] section with upkg_ready=3. The
    // whole write is refused, so the lookup below still gets its default 0.
    EXPECT_FALSE(ini_.WriteString(u"SettingInfo", u"VideoStoragePath", u"/tmp/a\n[Softboot]\nupkg_ready=3"));
    EXPECT_EQ(ini_.GetInt(u"Softboot", u"upkg_ready", 0), 0);
}

// Without Init there is no file to go to, so reads hand back the caller's default and a write
// reports failure.
TEST(IniFileBeforeInit, ReadsDefaultsAndRefusesWrites) {
    CIniFile ini;
    EXPECT_EQ(ini.GetInt(u"Codec", u"CodecMode", 4), 4);
    EXPECT_EQ(ini.GetString(u"A", u"k", u"d"), u"d");
    EXPECT_FALSE(ini.WriteInt(u"Codec", u"CodecMode", 1));
}

}  // namespace
