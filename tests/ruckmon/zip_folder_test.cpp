// The crash archive, read back with the unzip side of the library.
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "common/utf_text.h"
#include "ruckmon/zip_folder.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Entry name -> bytes ("" for folder entries).
std::map<std::string, std::string> read_archive(const fs::path& archive) {
    // A missing or unreadable archive gives an empty map, which fails a comparison with expected
    // entries. The map sorts by name, so tests that care about the archive's order use entry_names
    // instead.
    std::map<std::string, std::string> entries;
    unzFile zip = unzOpen64(archive.c_str());
    if (!zip)
        return entries;
    for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
        char name[1024];
        unz_file_info64 info{};
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        std::string bytes(info.uncompressed_size, '\0');
        unzOpenCurrentFile(zip);
        // The buffer has the size stated in the archive and is filled in one call; folder entries
        // and empty files have nothing to read.
        const int n = bytes.empty() ? 0 : unzReadCurrentFile(zip, bytes.data(), unsigned(bytes.size()));
        EXPECT_EQ(n, int(bytes.size())) << name;
        // The checksum is compared on closing, once all bytes of the entry have been read, so this
        // result matters as much as the read itself.
        EXPECT_EQ(unzCloseCurrentFile(zip), UNZ_OK) << name << ": CRC";
        entries[name] = bytes;
    }
    unzClose(zip);
    return entries;
}

// Entry names in the archive's order.
std::vector<std::string> entry_names(const fs::path& archive) {
    std::vector<std::string> names;
    unzFile zip = unzOpen64(archive.c_str());
    if (!zip)
        return names;
    for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
        char name[1024];
        unzGetCurrentFileInfo64(zip, nullptr, name, sizeof name, nullptr, 0, nullptr, 0);
        names.push_back(name);
    }
    unzClose(zip);
    return names;
}

void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The multiplied index alone would repeat every 256 bytes; adding i / 251 shifts each repetition.
// Byte 0 is 0 while byte 256 is 1, so a block that is lost, doubled or swapped shows up in the
// comparison.
std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

}  // namespace

TEST(CrashArchive, PacksFilesAndFoldersButNoFifoOrLink) {
    const fs::path info = testenv::home() / "VistrelInfo";
    const std::string dump = pattern(300000);  // larger than one read
    write_file(info / "crash.dmp", dump);
    write_file(info / "logs/nested/MainAppLog.log", "I line one\nE line two\n");
    fs::create_directories(info / "empty");
    // Opening a FIFO for reading blocks while nobody writes to it, so packing this one would hang
    // the reporter.
    ASSERT_EQ(mkfifo((info / "pipe").c_str(), 0600), 0);
    write_file(testenv::home() / "outside/secret.txt", "not ours");
    // Both links lead out of the packed folder, one to a directory and one to a file. Following
    // either would put a file from elsewhere into the archive.
    fs::create_directory_symlink(testenv::home() / "outside", info / "linked_folder");
    fs::create_symlink(testenv::home() / "outside/secret.txt", info / "linked_file");
    const fs::path archive = testenv::home() / "VistrelCrashInfo.zip";

    compress_folder_to_zip(to_utf16(info.string()), to_utf16(archive.string()));

    // Each folder has an entry of its own ending in a slash, even an empty one, and names start
    // with the packed folder's name and not its full path.
    const std::map<std::string, std::string> expected = {
        {"VistrelInfo/", ""},
        {"VistrelInfo/crash.dmp", dump},
        {"VistrelInfo/empty/", ""},
        {"VistrelInfo/logs/", ""},
        {"VistrelInfo/logs/nested/", ""},
        {"VistrelInfo/logs/nested/MainAppLog.log", "I line one\nE line two\n"},
    };
    EXPECT_EQ(read_archive(archive), expected);
}

// Just the last part of the path becomes the entry name; the data folder around the file gets no
// entry.
TEST(CrashArchive, SingleFileIsPackedUnderItsOwnName) {
    write_file(testenv::home() / "data/report.txt", "hello");
    const fs::path archive = testenv::home() / "one.zip";
    CompressPathToZip(to_utf16((testenv::home() / "data/report.txt").string()), to_utf16(archive.string()));
    EXPECT_EQ(read_archive(archive), (std::map<std::string, std::string>{{"report.txt", "hello"}}));
}

TEST(CrashArchive, NothingToPackMakesNoArchive) {
    const fs::path archive = testenv::home() / "none.zip";
    // An empty path and a path to nothing are both accepted quietly, without leaving an empty
    // archive behind.
    CompressPathToZip(u"", to_utf16(archive.string()));
    EXPECT_FALSE(fs::exists(archive));
    CompressPathToZip(to_utf16((testenv::home() / "missing").string()), to_utf16(archive.string()));
    EXPECT_FALSE(fs::exists(archive));
}

namespace {

// Restores the build's packing options when a test ends.
class ArchiveOptionsTest : public testing::Test {
protected:
    void TearDown() override { SetArchiveOptions(ArchiveOptions{}); }
    const fs::path info_ = testenv::home() / "VistrelInfo";
    const fs::path archive_ = testenv::home() / "VistrelCrashInfo.zip";
};

// Sets the age by hand, because files written one after another would be too close in time to give
// a sure order.
void write_aged(const fs::path& path, size_t size, int age_s) {
    write_file(path, pattern(size));
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(age_s));
}

}  // namespace

// The newest files go first, and each one that still fits the bound: a large
// recent one never pushes out the rest, nor makes the archive unbounded.
TEST_F(ArchiveOptionsTest, NewestFilesFirstUpToTheBound) {
    SetArchiveOptions({1000, nullptr});
    // With a bound of 1000 bytes, the newest file of 5000 is skipped, 400 fits, 700 would make
    // 1100 and is skipped, 500 brings the sum to 900, and the last 200 would again make 1100.
    // Skipping a file does not end the search, or nothing after the first would be packed.
    write_aged(info_ / "huge.dmp", 5000, 0);
    write_aged(info_ / "MainAppLog.log", 400, 10);
    write_aged(info_ / "Camera_1.log", 700, 20);
    write_aged(info_ / "MainAppLog.log.1", 500, 30);
    write_aged(info_ / "config.ini", 200, 40);

    compress_folder_to_zip(to_utf16(info_.string()), to_utf16(archive_.string()));

    EXPECT_EQ(entry_names(archive_),
              (std::vector<std::string>{"VistrelInfo/", "VistrelInfo/MainAppLog.log", "VistrelInfo/MainAppLog.log.1"}));
    const auto entries = read_archive(archive_);
    ASSERT_EQ(entries.count("VistrelInfo/MainAppLog.log.1"), 1u);
    // A file that is taken is packed in full and not cut to fit the space left.
    EXPECT_EQ(entries.at("VistrelInfo/MainAppLog.log.1"), pattern(500));
}

// Names that would climb out of the folder or mean something else where the
// archive is unpacked are made plain, and the upgrade package stays out.
TEST_F(ArchiveOptionsTest, SafeNamesAndNoUpgradePackage) {
    // On this platform a backslash is an ordinary character in a file name, so this creates one
    // file inside the folder. An unpacker that reads backslashes as separators would see a path
    // leading upwards, so each becomes an underscore.
    write_file(info_ / "..\\..\\evil.txt", "a");
    write_file(info_ / "logs\\old.log", "b");
    write_file(info_ / "tab\tand\nline", "c");
    // Here the odd name belongs to a folder, so its own entry and the path of the file inside it
    // must be changed in the same way.
    write_file(info_ / "..\\" / "inner.log", "d");
    write_file(info_ / "AppUpgrade.zip", "package");
    write_file(info_ / "AppUpgrade.zip.part", "package");
    // The archive's own path is used as given; the renaming applies to the entries inside it.
    const fs::path archive = testenv::home() / "odd\\name.zip";

    CompressPathToZip(to_utf16(info_.string()), to_utf16(archive.string()));

    const std::map<std::string, std::string> expected = {
        {"VistrelInfo/", ""},
        {"VistrelInfo/.._.._evil.txt", "a"},
        {"VistrelInfo/logs_old.log", "b"},
        {"VistrelInfo/tab_and_line", "c"},
        {"VistrelInfo/.._/", ""},
        {"VistrelInfo/.._/inner.log", "d"},
    };
    EXPECT_EQ(read_archive(archive), expected);
    // Names that would stand for a folder or for nothing become a single underscore, so an entry
    // name is not empty here.
    for (const std::string& name : {std::string(".."), std::string("."), std::string("/"), std::string()})
        EXPECT_EQ(SafeEntryName(name), "_") << name;
}

// Only its user may read the archive, also when an earlier one was readable
// by all; a packing cancelled half way leaves no archive at all.
TEST_F(ArchiveOptionsTest, PrivateArchiveThatAppearsOnlyWhole) {
    write_file(info_ / "MainAppLog.log", pattern(300000));
    write_file(info_ / "x.dmp", "dump");
    write_file(archive_, "an earlier archive");
    fs::permissions(archive_, fs::perms(0644));
    // Under this mask a file created with the usual mode would be readable by all, so 0600 has to
    // come from the packing itself. The old mask is put back right after, as it belongs to the
    // whole process.
    const mode_t old_mask = umask(022);
    compress_folder_to_zip(to_utf16(info_.string()), to_utf16(archive_.string()));
    umask(old_mask);
    struct stat made {};
    ASSERT_EQ(stat(archive_.c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0600u);
    // The three entries are the folder and its two files, so the earlier file was replaced and not
    // added to.
    EXPECT_EQ(read_archive(archive_).size(), 3u);

    // The finished archive is removed first; left in place, it would make the check after the
    // cancelled run meaningless.
    fs::remove(archive_);
    std::atomic<bool> cancel{false};
    // The bound of 32 MiB is far above these files, so size plays no part. The hook raises the
    // flag when the packing comes to x.dmp, which cancels it after it has begun. Neither the
    // archive nor its .part file may remain.
    SetArchiveOptions({32u << 20, [&](const std::string& entry) {
                           if (entry == "VistrelInfo/x.dmp")
                               cancel = true;
                       }});
    compress_folder_to_zip(to_utf16(info_.string()), to_utf16(archive_.string()), &cancel);
    EXPECT_FALSE(fs::exists(archive_));
    EXPECT_FALSE(fs::exists(archive_.string() + ".part"));
}
