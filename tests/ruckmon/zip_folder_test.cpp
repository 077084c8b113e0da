// The crash archive, read back with the unzip side of the library.
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "common/utf_text.h"
#include "ruckmon/zip_folder.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Entry name -> bytes ("" for folder entries).
std::map<std::string, std::string> read_archive(const fs::path& archive) {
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
        const int n = bytes.empty() ? 0 : unzReadCurrentFile(zip, bytes.data(), unsigned(bytes.size()));
        EXPECT_EQ(n, int(bytes.size())) << name;
        EXPECT_EQ(unzCloseCurrentFile(zip), UNZ_OK) << name << ": CRC";
        entries[name] = bytes;
    }
    unzClose(zip);
    return entries;
}

void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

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
    ASSERT_EQ(mkfifo((info / "pipe").c_str(), 0600), 0);
    write_file(testenv::home() / "outside/secret.txt", "not ours");
    fs::create_directory_symlink(testenv::home() / "outside", info / "linked_folder");
    fs::create_symlink(testenv::home() / "outside/secret.txt", info / "linked_file");
    const fs::path archive = testenv::home() / "VistrelCrashInfo.zip";

    compress_folder_to_zip(to_utf16(info.string()), to_utf16(archive.string()));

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

TEST(CrashArchive, SingleFileIsPackedUnderItsOwnName) {
    write_file(testenv::home() / "data/report.txt", "hello");
    const fs::path archive = testenv::home() / "one.zip";
    CompressPathToZip(to_utf16((testenv::home() / "data/report.txt").string()), to_utf16(archive.string()));
    EXPECT_EQ(read_archive(archive), (std::map<std::string, std::string>{{"report.txt", "hello"}}));
}

TEST(CrashArchive, NothingToPackMakesNoArchive) {
    const fs::path archive = testenv::home() / "none.zip";
    CompressPathToZip(u"", to_utf16(archive.string()));
    EXPECT_FALSE(fs::exists(archive));
    CompressPathToZip(to_utf16((testenv::home() / "missing").string()), to_utf16(archive.string()));
    EXPECT_FALSE(fs::exists(archive));
}
