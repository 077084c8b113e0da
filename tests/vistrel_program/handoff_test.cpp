// The test copy of the program as its own process: its start, the removal of
// earlier dumps, a crash handed to a stand-in reporter, a prepared upgrade
// handed to a stand-in installer, and its end while a form is posted.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/shell/single_instance.h"
#include "tests/quenlo/rig_fixture.h"
#include "tests/support/test_env.h"
#include "tests/ui/qt_app.h"
#include "tests/vistrel_program/program_run.h"
#include "tests/vistrel_shell/https_server.h"
#include "vistrel/shell/crash_dump.h"
#include "vistrel/shell_core/md5_digest.h"

namespace fs = std::filesystem;
using programtest::InfoFolder;
using programtest::ProgramFolder;

namespace {

// Records how it was started and whether the single-instance lock was free
// while it ran. Each record is renamed into place, so a test that sees the
// file never reads it half written.
const char kStandIn[] =
    "out=\"$HOME/$(basename \"$0\")\"\n"
    "echo \"$#\" > \"$out.args.part\" && mv \"$out.args.part\" \"$out.args\"\n"
    "if flock -n \"$XDG_RUNTIME_DIR/Vistrel.lock\" true; then state=free; else state=held; fi\n"
    "echo $state > \"$out.lock.part\" && mv \"$out.lock.part\" \"$out.lock\"";

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<fs::path> Dumps() {
    std::vector<fs::path> dumps;
    for (const auto& entry : fs::directory_iterator(InfoFolder()))
        if (entry.path().extension() == ".dmp")
            dumps.push_back(entry.path());
    return dumps;
}

int CountLines(const std::string& fragment) {
    int count = 0;
    for (const std::string& line : testenv::log_messages(InfoFolder() / "MainAppLog.log"))
        count += line.find(fragment) != std::string::npos;
    return count;
}

void WriteSettings(const std::string& text) {
    fs::create_directories(InfoFolder());
    std::ofstream(InfoFolder() / "config.ini") << text;
}

// Runs the program to its end; extra names environment variables to set.
QProcess::ExitStatus RunProgram(const ProgramFolder& program, std::initializer_list<std::pair<const char*, const char*>> extra,
                         int* exit_code) {
    QProcessEnvironment environment = program.Environment();
    for (const auto& [name, value] : extra)
        environment.insert(name, value);
    QProcess process;
    program.Start(&process, environment);
    EXPECT_TRUE(process.waitForFinished(30000));
    *exit_code = process.exitCode();
    return process.exitStatus();
}

// The local time a dump's name gives. The milliseconds are not padded to
// three digits, so names do not sort by time and must be read back.
std::chrono::system_clock::time_point DumpTime(const std::string& name) {
    std::smatch m;
    if (!std::regex_match(name, m, std::regex(R"((\d{4})(\d{2})(\d{2})_(\d{2})(\d{2})(\d{2})(\d{2,3})\.dmp)")))
        return {};
    std::tm local {};
    local.tm_year = std::stoi(m[1]) - 1900, local.tm_mon = std::stoi(m[2]) - 1, local.tm_mday = std::stoi(m[3]);
    local.tm_hour = std::stoi(m[4]), local.tm_min = std::stoi(m[5]), local.tm_sec = std::stoi(m[6]);
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(std::stoi(m[7]));
}

}  // namespace

TEST(DumpFileName, LocalTimeOfTheStart) {
    std::tm t {};
    t.tm_year = 2026 - 1900, t.tm_mon = 0, t.tm_mday = 27, t.tm_hour = 9, t.tm_min = 5, t.tm_sec = 3;
    EXPECT_EQ(DumpFileName(t, 7), "20260127_09050307.dmp");
    EXPECT_EQ(DumpFileName(t, 99), "20260127_09050399.dmp");
    EXPECT_EQ(DumpFileName(t, 123), "20260127_090503123.dmp");
}

TEST(ProgramStart, LogsItsStartWritesItsVersionAndRemovesEarlierDumps) {
    ProgramFolder program;
    WriteSettings("[Language]\nLangType=2\n");
    for (const char* name : {"20250101_10000000.dmp", "other.dmp", "notes.txt"})
        std::ofstream(InfoFolder() / name) << "x";

    int exit_code = -1;
    EXPECT_EQ(RunProgram(program, {{"VISTREL_TEST_CLOSE", "1"}}, &exit_code), QProcess::NormalExit);
    EXPECT_EQ(exit_code, 0);

    const auto messages = testenv::log_messages(InfoFolder() / "MainAppLog.log");
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(std::regex_match(messages[0], std::regex(R"(\[CVistrelDlg::OnInitDialog--\d+\]Vistrel Camera Started )"
                                                         R"(Normally, CurrentAppVer = V2\.1\.260127, OsName:.+, )"
                                                         R"(OsType = 5)")))
        << messages[0];
    EXPECT_NE(ReadFile(InfoFolder() / "config.ini").find("CurrentVersion=V2.1.260127"), std::string::npos);
    EXPECT_TRUE(Dumps().empty());
    EXPECT_TRUE(fs::exists(InfoFolder() / "notes.txt"));
}

TEST(CrashHandOff, OneDumpNamedByTheStartAndTheReporterStartedWithNoArguments) {
    ProgramFolder program;
    program.AddScript("ruckmon", kStandIn);
    // No core file from the forced crash.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    const auto before = std::chrono::system_clock::now();
    int exit_code = -1;
    EXPECT_EQ(RunProgram(program, {{"VISTREL_TEST_CRASH", "1"}}, &exit_code), QProcess::CrashExit);
    const auto after = std::chrono::system_clock::now();

    ASSERT_TRUE(uitest::PumpUntil([] { return fs::exists(testenv::home() / "ruckmon.lock"); }));
    EXPECT_EQ(ReadFile(testenv::home() / "ruckmon.args"), "0\n");
    // The lock was released before the reporter started, and not inherited.
    EXPECT_EQ(ReadFile(testenv::home() / "ruckmon.lock"), "free\n");

    const auto dumps = Dumps();
    ASSERT_EQ(dumps.size(), 1u);
    const std::string name = dumps[0].filename().string();
    // Named by the start, to the millisecond.
    const auto named = DumpTime(name);
    EXPECT_GE(named, std::chrono::time_point_cast<std::chrono::milliseconds>(before)) << name;
    EXPECT_LE(named, after) << name;
    const std::string dump = ReadFile(dumps[0]);
    EXPECT_EQ(dump.rfind("signal 11 ", 0), 0u) << dump.substr(0, 80);
    EXPECT_NE(dump.find("fault address 0x0000000000000000"), std::string::npos);
    EXPECT_NE(dump.find("backtrace"), std::string::npos);

    // A new copy starts at once.
    EXPECT_EQ(RunProgram(program, {{"VISTREL_TEST_CLOSE", "1"}}, &exit_code), QProcess::NormalExit);
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(CountLines("Vistrel Camera Started Normally"), 2);
}

TEST(UpgradeHandOff, OnlyAReadyStateWithItsCheckedPackageStartsTheInstaller) {
    // The package as its download left it, and the digest kept for it.
    const std::string package = "package bytes";
    Md5Digest md5;
    md5.Update(package.data(), package.size());
    const std::string digest = "upkg_md5=" + md5.ToString() + "\n";
    enum Package { none, checked, damaged };
    struct Case {
        const char* stored;
        Package package;
        bool installer;
        const char* after;  // upkg_ready afterwards
        bool installer_started;
    } cases[] = {
        {"1", checked, true, "upkg_ready=0", false},
        {"4", checked, true, "upkg_ready=0", false},
        {"3", checked, true, "upkg_ready=3", true},
        // An installer that cannot start: marked failed, the program runs on.
        {"3", checked, false, "upkg_ready=4", false},
        // 2^32 + 3 is no state at all, whatever its low bits say: it reads as
        // the default, nothing pending.
        {"4294967299", checked, true, "upkg_ready=4294967299", false},
        {"3", none, true, "upkg_ready=0", false},
        {"3", damaged, true, "upkg_ready=0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " package " + std::to_string(c.package) +
                     (c.installer ? " with installer" : " without installer"));
        fs::remove_all(testenv::home());
        fs::create_directories(testenv::home() / "Documents");
        ProgramFolder program;
        if (c.installer)
            program.AddScript("kestrun", kStandIn);
        WriteSettings(std::string("[Softboot]\n") + digest + "upkg_ready=" + c.stored + "\n");
        if (c.package != none)
            std::ofstream(InfoFolder() / "AppUpgrade.zip") << package << (c.package == damaged ? "!" : "");

        int exit_code = -1;
        EXPECT_EQ(RunProgram(program, {{"VISTREL_TEST_CLOSE", "1"}}, &exit_code), QProcess::NormalExit);
        EXPECT_EQ(exit_code, 0);
        EXPECT_NE(ReadFile(InfoFolder() / "config.ini").find(c.after), std::string::npos);
        const bool handed_off = c.installer_started;
        EXPECT_EQ(CountLines("Post URL And Field"), handed_off ? 0 : 1);
        EXPECT_EQ(CountLines("App Upgrade Is Ready,Now Kestrun.exe Will be Executed"),
                  c.stored == std::string("3") && c.package == checked ? 1 : 0);
        EXPECT_EQ(CountLines("App Upgrade Package Missing Or Damaged"),
                  c.stored == std::string("3") && c.package != checked ? 1 : 0);
        if (handed_off) {
            ASSERT_TRUE(uitest::PumpUntil([] { return fs::exists(testenv::home() / "kestrun.lock"); }));
            EXPECT_EQ(ReadFile(testenv::home() / "kestrun.args"), "0\n");
            EXPECT_EQ(ReadFile(testenv::home() / "kestrun.lock"), "free\n");
        } else {
            EXPECT_FALSE(fs::exists(testenv::home() / "kestrun.args"));
        }
    }
}

TEST(Restart, EndsThisCopyAndStartsTheProgramAgain) {
    ProgramFolder program;
    int exit_code = -1;
    EXPECT_EQ(RunProgram(program, {{"VISTREL_TEST_RESTART", "1"}}, &exit_code), QProcess::NormalExit);
    EXPECT_EQ(exit_code, 0);
    // The new copy starts, closes itself and frees the lock.
    ASSERT_TRUE(uitest::PumpUntil([] { return CountLines("Vistrel Camera Started Normally") == 2; }));
    const std::string lock = (testenv::home() / "Vistrel.lock").string();
    EXPECT_TRUE(uitest::PumpUntil(
        [&] { return platform::SingleInstance().acquire(lock) == platform::SingleInstance::Result::acquired; }));
    const auto messages = testenv::log_messages(InfoFolder() / "MainAppLog.log");
    const std::regex restart(R"(\[CVistrelDlg::RestartSelf--\d+Call CreateProcess To Restart:.*/program/vistrel_test_program)");
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [&](const std::string& line) { return std::regex_match(line, restart); }),
              1);
}

// The user goes back from the questionnaire's e-mail step while its post
// waits for a service that never answers, and closes the program: the post
// is cancelled and ends, with its failure logged, before the program does.
TEST(ProgramEnd, AFormPostUnderWayEndsBeforeTheProgram) {
    ProgramFolder program;
    WriteSettings("[Language]\nLangType=2\n[SettingInfo]\nUpdateTrainning=0\n");
    const fs::path rig = testenv::home() / "rig.json";
    std::ofstream(rig) << quenlo_test::rig_json({quenlo_test::camera_json(
        "Survey", R"({"format": "MJPG", "width": 640, "height": 480, "intervals": [[1, 30]]})", "", "2e7e", "0d01")});
    testhttps::Server service;
    service.stall();
    const fs::path ca = testenv::home() / "test-ca.pem";
    testhttps::write_ca_file(ca);
    const std::string url = service.url("");
    int exit_code = -1;
    EXPECT_EQ(RunProgram(program,
                         {{"VISTREL_TEST_FORM_QUIT", "1"}, {"QUENLO_RIG", rig.c_str()},
                          {"VISTREL_SERVICE_URL", url.c_str()}, {"VISTREL_CA_FILE", ca.c_str()}},
                         &exit_code),
              QProcess::NormalExit);
    EXPECT_EQ(exit_code, 0);
    const auto messages = testenv::log_messages(InfoFolder() / "MainAppLog.log");
    const std::regex cancelled(R"(\[post_user_email_input--\d+\]curl_easy_perform Failed, retCode = 42)");
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [&](const std::string& line) { return std::regex_match(line, cancelled); }),
              1);
}
