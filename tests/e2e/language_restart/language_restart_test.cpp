// The test copy of the program is asked to choose another language in its
// settings window as a user does (the settings button, the language list, OK
// to the restart question). The program that comes back runs in the same
// process, in the new language, without the descriptors of the one before,
// and the whole run ends with the exit code of its last program.
#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_env.h"
#include "tests/vistrel_program/program_run.h"

namespace {

namespace fs = std::filesystem;

struct Start {
    long long pid = 0;
    int lang_type = -9;
    std::string audio_title;
    std::vector<std::string> descriptors;
};

std::vector<Start> ReadReport(const fs::path& file) {
    std::vector<Start> starts;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        Start start;
        fields >> start.pid >> start.lang_type;
        fields.ignore(1);
        std::getline(fields, start.audio_title, '\t');
        for (std::string target; std::getline(fields, target, '|');)
            start.descriptors.push_back(target);
        starts.push_back(start);
    }
    return starts;
}

int Holding(const Start& start, const fs::path& file) {
    return int(std::count(start.descriptors.begin(), start.descriptors.end(), file.string()));
}

}  // namespace

TEST(LanguageRestart, SettingsWindowChangeComesBackInTheSameProcessInTheNewLanguage) {
    const fs::path info = programtest::InfoFolder();
    fs::create_directories(info);
    std::ofstream(info / "config.ini") << "[Language]\nLangType=2\n";
    const fs::path report = testenv::home() / "starts.txt";
    programtest::ProgramFolder folder;
    QProcessEnvironment environment = folder.Environment();
    environment.insert("VISTREL_TEST_LANGUAGE", "3");
    environment.insert("VISTREL_TEST_REPORT", QString::fromStdString(report.string()));

    QProcess program;
    folder.Start(&program, environment);
    ASSERT_TRUE(program.waitForStarted());
    const long long pid = program.processId();
    ASSERT_TRUE(program.waitForFinished(120000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    const std::vector<Start> starts = ReadReport(report);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].pid, pid);
    EXPECT_EQ(starts[1].pid, pid);
    EXPECT_EQ(starts[0].lang_type, 2);
    EXPECT_EQ(starts[0].audio_title, "Audio Settings");
    EXPECT_EQ(starts[1].lang_type, 3);
    EXPECT_EQ(starts[1].audio_title, "Настройки звука");
    std::ifstream config(info / "config.ini");
    const std::string settings((std::istreambuf_iterator<char>(config)), std::istreambuf_iterator<char>());
    EXPECT_NE(settings.find("LangType=3"), std::string::npos) << settings;

    // Nothing the first program held reaches the second twice or at all:
    // its log and lock are opened anew, the stray descriptor is gone.
    const fs::path probe = report.string() + ".probe";
    EXPECT_EQ(Holding(starts[0], probe), 1);
    EXPECT_EQ(Holding(starts[1], probe), 0);
    for (const fs::path& file : {info / "MainAppLog.log", testenv::home() / "Vistrel.lock"})
        EXPECT_EQ(Holding(starts[1], file), 1) << file;
}
