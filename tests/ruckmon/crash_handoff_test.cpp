// The whole hand-off: the test copy of the program crashes, its crash handler
// starts the real reporter beside it, and the reporter packs the dump.
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/test_env.h"
#include "tests/ui/qt_app.h"
#include "tests/vistrel_program/program_run.h"

namespace fs = std::filesystem;
using programtest::InfoFolder;
using programtest::ProgramFolder;

namespace {

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The bytes of one entry of a finished archive; false while the archive is
// missing, still being written, or lacks the entry.
bool ReadEntry(const fs::path& archive, const std::string& name, std::string* bytes) {
    unzFile zip = unzOpen64(archive.c_str());
    if (!zip)
        return false;
    bool found = false;
    unz_file_info64 info{};
    if (unzLocateFile(zip, name.c_str(), 1) == UNZ_OK &&
        unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
        unzOpenCurrentFile(zip) == UNZ_OK) {
        bytes->assign(info.uncompressed_size, '\0');
        found = bytes->empty() || unzReadCurrentFile(zip, bytes->data(), unsigned(bytes->size())) == int(bytes->size());
        found = unzCloseCurrentFile(zip) == UNZ_OK && found;
    }
    unzClose(zip);
    return found;
}

// The running processes started from this executable file.
std::vector<pid_t> ProcessesOf(const fs::path& executable) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::error_code ec;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", ec);
        if (!ec && exe == executable)
            found.push_back(pid_t(std::stoi(entry.path().filename().string())));
    }
    return found;
}

}  // namespace

TEST(CrashReportHandOff, ForcedCrashStartsTheReporterWhoseArchiveHoldsTheDump) {
    ProgramFolder program;
    const fs::path reporter = program.path() / "ruckmon";
    fs::copy_file(fs::path(QCoreApplication::applicationDirPath().toStdString()) / "ruckmon", reporter);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);

    QProcess process;
    QProcessEnvironment environment = program.Environment();
    environment.insert("VISTREL_TEST_CRASH", "1");
    program.Start(&process, environment);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);

    fs::path dump;
    for (const auto& entry : fs::directory_iterator(InfoFolder()))
        if (entry.path().extension() == ".dmp")
            dump = entry.path();
    ASSERT_FALSE(dump.empty());
    const fs::path archive = InfoFolder().parent_path() / "VistrelCrashInfo.zip";
    std::string packed;
    const bool read = uitest::PumpUntil(
        [&] { return ReadEntry(archive, "VistrelInfo/" + dump.filename().string(), &packed); }, 30000);
    const std::vector<pid_t> reporters = ProcessesOf(fs::canonical(reporter));
    for (pid_t pid : reporters)
        kill(pid, SIGTERM);
    ASSERT_TRUE(read);
    EXPECT_EQ(packed, ReadFile(dump));
    EXPECT_EQ(reporters.size(), 1u);  // still waiting for its user
}
