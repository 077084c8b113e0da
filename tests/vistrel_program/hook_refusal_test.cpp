// The test copy of the program refuses what its hooks are asked but cannot
// do: a value it cannot read whole or an empty one, a name it does not know,
// a hook without the one it needs, two hooks that would each end the run,
// more cameras than are listed, a message box in the way, a window that
// never comes, a control that is not there, a file it cannot write. Each run
// ends soon with exit code 3, says why on standard error, records nothing
// and leaves none of the files the hooks name.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/quenlo/rig_fixture.h"
#include "tests/support/test_env.h"
#include "tests/vistrel_program/program_run.h"

namespace fs = std::filesystem;

namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

const char kFormat[] = R"({"format": "MJPG", "width": 640, "height": 360, "intervals": [[1, 30]]})";

// `cameras` plain rig cameras and the settings in English.
void PrepareRun(int cameras) {
    std::vector<std::string> list;
    for (int i = 0; i < cameras; ++i)
        list.push_back(quenlo_test::camera_json("Cam " + std::to_string(i + 1), kFormat, "", "046d",
                                                "082" + std::to_string(i + 1)));
    std::ofstream(testenv::home() / "rig.json") << quenlo_test::rig_json(list);
    fs::create_directories(programtest::InfoFolder());
    std::ofstream(programtest::InfoFolder() / "config.ini") << "[Language]\nLangType=2\n";
}

// Runs the program with the hooks asked in `extra` and expects it to refuse
// with `why`, record nothing and leave no file a hook names under $HOME.
void ExpectRefusal(const programtest::ProgramFolder& folder, const Environment& extra, const std::string& why) {
    QProcessEnvironment environment = folder.Environment();
    environment.insert("QUENLO_RIG", QString::fromStdString((testenv::home() / "rig.json").string()));
    const QString home = QString::fromStdString(testenv::home().string());
    std::vector<fs::path> named;
    for (const auto& [name, value] : extra) {
        const QString given = QString::fromStdString(value).replace("$HOME", home);
        environment.insert(QString::fromStdString(name), given);
        if (value.find("$HOME") != std::string::npos)
            named.push_back(given.toStdString());
    }
    QProcess program;
    folder.Start(&program, environment, QProcess::SeparateChannels);
    // A sanitizer build on a busy machine takes tens of seconds to come up
    // and refuse; the bound only keeps a program that never ends from
    // holding the suite up to its own time limit.
    if (!program.waitForFinished(240000)) {
        program.kill();
        program.waitForFinished();
        ADD_FAILURE() << "still running after 240 s";
    }
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 3);
    EXPECT_EQ(programtest::HookLines(program.readAllStandardError().toStdString()),
              std::vector<std::string>{"vistrel test hook refused: " + why});
    EXPECT_TRUE(programtest::FirstRecording().empty()) << programtest::FirstRecording();
    for (const fs::path& file : named)
        EXPECT_FALSE(fs::exists(file)) << file;
}

struct Misuse {
    const char* name;
    int cameras;
    const char* settings;  // after the language, or ""
    Environment hooks;
    std::string why;
};

void PrintTo(const Misuse& misuse, std::ostream* out) { *out << misuse.name; }

// The hooks, and a measurement of a second that ends a run that goes on.
Environment Measured(Environment hooks) {
    hooks.insert(hooks.end(), {{"VISTREL_TEST_STATS", "$HOME/stats"}, {"VISTREL_TEST_SECONDS", "1"}});
    return hooks;
}

// One camera recorded and measured for a second, with the hook `name` set to `value`.
Environment RecordedWith(const std::string& name, const std::string& value) {
    return Measured({{"VISTREL_TEST_OPEN", "1:640x360"}, {"VISTREL_TEST_RECORD", "1"}, {name, value}});
}

const char kStorageMissing[] = "[SettingInfo]\nVideoStoragePath=/nonexistent/videos\n";
const char kStorageMessageBox[] = "a modal window came up: Tips / The video saving path does not exist, please reset";

class HookRefusal : public testing::TestWithParam<Misuse> {};

TEST_P(HookRefusal, EndsTheRunWithExitCode3AndSaysWhy) {
    const Misuse& misuse = GetParam();
    PrepareRun(misuse.cameras);
    std::ofstream(programtest::InfoFolder() / "config.ini", std::ios::app) << misuse.settings;
    programtest::ProgramFolder folder;
    ExpectRefusal(folder, misuse.hooks, misuse.why);
}

INSTANTIATE_TEST_SUITE_P(
    Misuses, HookRefusal,
    testing::Values(
        Misuse{"LayoutNotANumber", 1, "",
               Measured({{"VISTREL_TEST_OPEN", "1:640x360"}, {"VISTREL_TEST_LAYOUT", "x"},
                         {"VISTREL_TEST_RECORD", "1"}}),
               "VISTREL_TEST_LAYOUT=x is not a number from 0 to 2"},
        Misuse{"LayoutBelowRange", 1, "",
               Measured({{"VISTREL_TEST_OPEN", "1:640x360"}, {"VISTREL_TEST_LAYOUT", "-1"},
                         {"VISTREL_TEST_RECORD", "1"}}),
               "VISTREL_TEST_LAYOUT=-1 is not a number from 0 to 2"},
        Misuse{"OpenNotCamerasAndSize", 2, "",
               Measured({{"VISTREL_TEST_OPEN", "abc"}, {"VISTREL_TEST_RECORD", "1"}}),
               "VISTREL_TEST_OPEN=abc is not N:WxH with N from 1 to 4"},
        Misuse{"OpenWithTrailingText", 1, "",
               Measured({{"VISTREL_TEST_OPEN", "1:640x360p"}}),
               "VISTREL_TEST_OPEN=1:640x360p is not N:WxH with N from 1 to 4"},
        Misuse{"OpenAndCheckTogether", 1, "",
               Measured({{"VISTREL_TEST_OPEN", "1:640x360"}, {"VISTREL_TEST_CHECK", "1"}}),
               "VISTREL_TEST_OPEN and VISTREL_TEST_CHECK exclude each other"},
        Misuse{"CheckMoreThanListed", 2, "",
               Measured({{"VISTREL_TEST_CHECK", "4"}}),
               "only 2 cameras listed"},
        Misuse{"FlagNeitherZeroNorOne", 0, "",
               {{"VISTREL_TEST_CLOSE", "yes"}},
               "VISTREL_TEST_CLOSE=yes is not 0 or 1"},
        Misuse{"CameraHookWithoutCameras", 0, "",
               {{"VISTREL_TEST_LAYOUT", "1"}, {"VISTREL_TEST_CLOSE", "1"}},
               "VISTREL_TEST_LAYOUT needs VISTREL_TEST_OPEN or VISTREL_TEST_CHECK"},
        Misuse{"RecordingBehindAMessageBox", 1, kStorageMissing,
               Measured({{"VISTREL_TEST_OPEN", "1:640x360"}, {"VISTREL_TEST_RECORD", "1"}}), kStorageMessageBox},
        // Each of these ends the run by itself, so the other is never done.
        Misuse{"CloseWithRecording", 1, "", RecordedWith("VISTREL_TEST_CLOSE", "1"),
               "VISTREL_TEST_OPEN and VISTREL_TEST_CLOSE exclude each other"},
        Misuse{"ScreenshotWithRecording", 1, "", RecordedWith("VISTREL_TEST_SCREENSHOT", "$HOME/shot.png"),
               "VISTREL_TEST_OPEN and VISTREL_TEST_SCREENSHOT exclude each other"},
        Misuse{"RestartWithRecording", 1, "", RecordedWith("VISTREL_TEST_RESTART", "1"),
               "VISTREL_TEST_OPEN and VISTREL_TEST_RESTART exclude each other"},
        Misuse{"CrashWithRecording", 1, "", RecordedWith("VISTREL_TEST_CRASH", "1"),
               "VISTREL_TEST_OPEN and VISTREL_TEST_CRASH exclude each other"},
        Misuse{"FormQuitWithRecording", 1, "", RecordedWith("VISTREL_TEST_FORM_QUIT", "1"),
               "VISTREL_TEST_OPEN and VISTREL_TEST_FORM_QUIT exclude each other"},
        Misuse{"LanguageWithRecording", 1, "",
               [] {
                   Environment hooks = RecordedWith("VISTREL_TEST_LANGUAGE", "2");
                   hooks.push_back({"VISTREL_TEST_REPORT", "$HOME/report"});
                   return hooks;
               }(),
               "VISTREL_TEST_OPEN and VISTREL_TEST_LANGUAGE exclude each other"},
        Misuse{"CheckAndClose", 1, "", {{"VISTREL_TEST_CHECK", "1"}, {"VISTREL_TEST_CLOSE", "1"}},
               "VISTREL_TEST_CHECK and VISTREL_TEST_CLOSE exclude each other"},
        Misuse{"ScreenshotAndClose", 0, "",
               {{"VISTREL_TEST_SCREENSHOT", "$HOME/shot.png"}, {"VISTREL_TEST_CLOSE", "1"}},
               "VISTREL_TEST_SCREENSHOT and VISTREL_TEST_CLOSE exclude each other"},
        // An empty value is refused, not taken for an unset one.
        Misuse{"LayoutEmpty", 2, "",
               Measured({{"VISTREL_TEST_OPEN", "2:640x360"}, {"VISTREL_TEST_LAYOUT", ""}, {"VISTREL_TEST_RECORD", "1"}}),
               "VISTREL_TEST_LAYOUT is empty"},
        Misuse{"StatsEmpty", 1, "",
               {{"VISTREL_TEST_OPEN", "1:640x360"}, {"VISTREL_TEST_RECORD", "1"}, {"VISTREL_TEST_STATS", ""},
                {"VISTREL_TEST_SECONDS", "1"}},
               "VISTREL_TEST_STATS is empty"},
        Misuse{"ScreenshotEmpty", 0, "", {{"VISTREL_TEST_SCREENSHOT", ""}, {"VISTREL_TEST_CLOSE", "1"}},
               "VISTREL_TEST_SCREENSHOT is empty"},
        Misuse{"UnknownHook", 1, "", Measured({{"VISTREL_TEST_OPEN", "1:640x360"}, {"VISTREL_TEST_RECROD", "1"}}),
               "VISTREL_TEST_RECROD is not a test hook"},
        // A refusal once the program has written some of what was asked
        // takes back what it wrote.
        Misuse{"StatisticsUnwritableWithRecording", 1, "",
               {{"VISTREL_TEST_OPEN", "1:640x360"}, {"VISTREL_TEST_RECORD", "1"},
                {"VISTREL_TEST_STATS", "/nonexistent/x/stats"}, {"VISTREL_TEST_SECONDS", "1"}},
               "the statistics cannot be written to /nonexistent/x/stats"},
        Misuse{"LiveScreenshotThenRecordingBehindAMessageBox", 1, kStorageMissing,
               RecordedWith("VISTREL_TEST_LIVE_SCREENSHOT", "$HOME/live.png"), kStorageMessageBox},
        Misuse{"NoticesThenTooFewCameras", 2, "",
               Measured({{"VISTREL_TEST_CHECK", "4"}, {"VISTREL_TEST_NOTICES", "$HOME/notices"}}),
               "only 2 cameras listed"},
        Misuse{"LanguageNotANumber", 0, "",
               {{"VISTREL_TEST_LANGUAGE", "abc"}, {"VISTREL_TEST_REPORT", "$HOME/report"}},
               "VISTREL_TEST_LANGUAGE=abc is not a number from 0 to 3"},
        Misuse{"LanguageWithoutReport", 0, "",
               {{"VISTREL_TEST_LANGUAGE", "3"}, {"VISTREL_TEST_CLOSE", "1"}},
               "VISTREL_TEST_LANGUAGE needs VISTREL_TEST_REPORT"},
        Misuse{"QuestionnaireThatNeverComes", 1, "",
               {{"VISTREL_TEST_FORM_QUIT", "1"}, {"VISTREL_TEST_WAIT_SECONDS", "1"}},
               "no questionnaire came up within 1 second"}),
    [](const testing::TestParamInfo<Misuse>& info) { return std::string(info.param.name); });

// A settings window whose layout lacks the language list: the language hook
// cannot pick a row in it.
TEST(HookRefusal, AControlTheWindowLacksIsNotClicked) {
    PrepareRun(0);
    programtest::ProgramFolder folder;
    const fs::path skin = folder.path() / "skin";
    fs::remove(skin);
    fs::copy(QCoreApplication::applicationDirPath().toStdString() + "/skin", skin, fs::copy_options::recursive);
    const fs::path layout = skin / "layout/SettingsWindow.xml";
    std::stringstream text;
    text << std::ifstream(layout).rdbuf();
    std::string xml = text.str();
    const std::string name = "name=\"combo_language\"";
    ASSERT_NE(xml.find(name), std::string::npos);
    xml.replace(xml.find(name), name.size(), "name=\"combo_gone\"");
    std::ofstream(layout) << xml;
    ExpectRefusal(folder, {{"VISTREL_TEST_LANGUAGE", "3"}, {"VISTREL_TEST_REPORT", "$HOME/report"}},
                  "the settings window's combo_language is missing");
}

}  // namespace
