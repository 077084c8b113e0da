// The test copy of the program killed (SIGKILL) while it records, then
// started again: the next start gives back the space the cut recording held
// for its index and leaves the recording as it was. A second copy started
// while it still records leaves the recording alone.
#include <gtest/gtest.h>

#include <QProcess>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "braidel/mp4_file.h"
#include "tests/support/test_env.h"
#include "tests/vistrel_program/program_run.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kSlack = 64 * 1024;

struct Stat {
    int64_t size = 0;
    int64_t allocated = 0;
};

Stat StatOf(const fs::path& file) {
    struct stat info {};
    if (stat(file.c_str(), &info) != 0)
        return {};
    return {int64_t(info.st_size), int64_t(info.st_blocks) * 512};
}

std::string Content(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<fs::path> Entries(const fs::path& folder) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder))
        entries.push_back(entry.path());
    return entries;
}

}  // namespace

TEST(KilledRecording, TheNextStartGivesBackWhatTheCutRecordingHeld) {
    const fs::path rig = testenv::home() / "rig.json";
    std::ofstream(rig) << R"({"cameras": [{"name": "Main", "vid": "046d", "pid": "0825", "picture": {"kind": "quadrants"},
        "formats": [{"format": "MJPG", "width": 640, "height": 360, "intervals": [[1, 30]]}]}],
        "microphones": [{"name": "Rig Microphone", "rate": 48000, "channels": 2, "tone": 1000}]})";
    fs::create_directories(testenv::home() / "Documents");
    programtest::ProgramFolder folder;
    QProcessEnvironment environment = folder.Environment();
    environment.insert("QUENLO_RIG", QString::fromStdString(rig.string()));
    environment.insert("VISTREL_TEST_OPEN", "1:640x360");
    environment.insert("VISTREL_TEST_RECORD", "1");
    environment.insert("VISTREL_TEST_STATS", QString::fromStdString((testenv::home() / "stats").string()));
    environment.insert("VISTREL_TEST_SECONDS", "600");
    QProcess recording;
    folder.Start(&recording, environment);
    // Killed once a picture is in the file and the writer holds space past it.
    fs::path video;
    while ((video = programtest::FirstRecording()).empty() || StatOf(video).size < 64 * 1024 ||
           StatOf(video).allocated < StatOf(video).size + 2 * kSlack)
        ASSERT_FALSE(recording.waitForFinished(50)) << "ended before it recorded";
    // A second copy that another runtime folder keeps from knowing of the
    // first starts and closes on the same information folder: the recording
    // under way keeps its note and the space held past its end.
    const fs::path notes = programtest::InfoFolder() / "UnfinishedRecordings";
    // The note carries the mark the writer put after the file type box,
    // which alone proves the file to be this recording where the file system
    // keeps no birth time. The note's own thread rewrites it with the mark
    // once the mark is in the file, so it may come a little after.
    Mp4Mark written;
    const int file = open(video.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(read_mp4_mark(mp4_file_reader(file), &written), Mp4MarkRead::kFound);
    close(file);
    std::string mark;
    for (uint8_t byte : written) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        mark += digits;
    }
    const auto marked = [&](const std::vector<fs::path>& noted) {
        if (noted.size() != 1)
            return false;
        const std::string note = Content(noted[0]);
        return note.substr(0, note.find('\n')).ends_with(" " + mark);
    };
    std::vector<fs::path> noted = Entries(notes);
    for (int waits = 0; !marked(noted) && waits < 600; ++waits) {
        ASSERT_FALSE(recording.waitForFinished(50)) << "ended before its note was marked";
        noted = Entries(notes);
    }
    ASSERT_EQ(noted.size(), 1u);
    EXPECT_TRUE(marked(noted)) << Content(noted[0]) << "\nmark " << mark;
    const fs::path other_runtime = testenv::home() / "other-runtime";
    fs::create_directories(other_runtime);
    QProcess second;
    QProcessEnvironment second_environment = folder.Environment();
    second_environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(other_runtime.string()));
    second_environment.insert("QUENLO_RIG", QString::fromStdString(rig.string()));
    second_environment.insert("VISTREL_TEST_CLOSE", "1");
    folder.Start(&second, second_environment);
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(Entries(notes), noted);
    EXPECT_GT(StatOf(video).allocated, StatOf(video).size + kSlack);
    ASSERT_EQ(recording.state(), QProcess::Running);

    recording.kill();
    recording.waitForFinished();
    const std::string cut = Content(video);
    const Stat held = StatOf(video);
    ASSERT_GT(held.allocated, held.size + kSlack);

    QProcess next;
    QProcessEnvironment plain = folder.Environment();
    plain.insert("QUENLO_RIG", QString::fromStdString(rig.string()));
    plain.insert("VISTREL_TEST_CLOSE", "1");
    folder.Start(&next, plain);
    ASSERT_TRUE(next.waitForFinished(30000));
    EXPECT_EQ(next.exitCode(), 0);

    const Stat after = StatOf(video);
    EXPECT_EQ(after.size, held.size);
    EXPECT_LT(after.allocated, after.size + kSlack);
    EXPECT_EQ(Content(video), cut);
    // One line, for the cut recording; the count of bytes depends on the file
    // system's blocks.
    std::vector<std::string> said;
    for (const std::string& l : testenv::log_lines_numberless(programtest::InfoFolder() / "MainAppLog.log"))
        if (l.find("left by a crash") != std::string::npos)
            said.push_back(l);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_TRUE(said[0].starts_with("I [ReleaseCrashedRecordings--#]Recording left by a crash: " + video.string() + ", "))
        << said[0];
    EXPECT_TRUE(said[0].ends_with(" bytes kept for its index given back")) << said[0];
    EXPECT_TRUE(fs::is_empty(programtest::InfoFolder() / "UnfinishedRecordings"));
}
