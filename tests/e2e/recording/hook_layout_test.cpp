// The test copy of the program records through its hooks in the layout they
// were asked for, as the benchmarks run it: each rig camera shows a colour of
// its own, and the recorded picture holds each in its half or quadrant. A
// layout the program cannot reach ends the run with an error instead.
#include <gtest/gtest.h>

#include <QProcess>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/main_road/media_check.h"
#include "tests/support/test_env.h"
#include "tests/vistrel_program/program_run.h"

namespace {

namespace fs = std::filesystem;

const uint32_t kColours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00};

// `count` cameras, each a solid colour of kColours, and a microphone.
void WriteRig(const fs::path& rig, int count) {
    std::string cameras;
    for (int i = 0; i < count; ++i) {
        const uint32_t c = kColours[i];
        cameras += (i ? "," : "") + std::string(R"({"name": "Cam )") + std::to_string(i + 1) +
                   R"(", "vid": "046d", "pid": "08)" + std::to_string(21 + i) +
                   R"(", "picture": {"kind": "solid", "color": [)" + std::to_string(c >> 16) + ", " +
                   std::to_string(c >> 8 & 255) + ", " + std::to_string(c & 255) +
                   R"(]}, "formats": [{"format": "MJPG", "width": 640, "height": 360, "intervals": [[1, 30]]}]})";
    }
    std::ofstream(rig) << R"({"cameras": [)" << cameras
                       << R"(], "microphones": [{"name": "Rig Microphone", "rate": 48000, "channels": 2, "tone": 1000}]})";
}

bool Near(uint32_t rgb, uint32_t want) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((rgb >> shift) & 255) - int((want >> shift) & 255)) > 40)
            return false;
    return true;
}

// Runs the program with the hooks asking for `count` cameras in `layout`
// and, with `seconds`, a recording that long.
void RunProgram(QProcess* program, const programtest::ProgramFolder& folder, int count, int layout, int seconds) {
    const fs::path rig = testenv::home() / "rig.json";
    WriteRig(rig, count);
    fs::create_directories(testenv::home() / "Documents");
    QProcessEnvironment environment = folder.Environment();
    environment.insert("QUENLO_RIG", QString::fromStdString(rig.string()));
    environment.insert("VISTREL_TEST_OPEN", QString::number(count) + ":640x360");
    environment.insert("VISTREL_TEST_LAYOUT", QString::number(layout));
    environment.insert("VISTREL_TEST_RECORD", "1");
    environment.insert("VISTREL_TEST_STATS", QString::fromStdString((testenv::home() / "stats").string()));
    environment.insert("VISTREL_TEST_SECONDS", QString::number(seconds));
    folder.Start(program, environment, QProcess::SeparateChannels);
    ASSERT_TRUE(program->waitForFinished(120000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
}

struct Spot {
    float x, y;
    uint32_t colour;
};

// Records `cameras` cameras asked for in `layout`; the recorded picture has
// each camera's colour at its spot.
void ExpectRecordedLayout(int cameras, int layout, const std::vector<Spot>& spots) {
    programtest::ProgramFolder folder;
    QProcess program;
    RunProgram(&program, folder, cameras, layout, 2);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    const fs::path video = programtest::FirstRecording();
    ASSERT_FALSE(video.empty());
    const road_test::Mp4Report report = road_test::read_mp4(video);
    ASSERT_TRUE(report.opened);
    ASSERT_EQ(report.picture.width, 1920);
    ASSERT_EQ(report.picture.height, 1080);
    for (const Spot& s : spots)
        EXPECT_TRUE(Near(report.picture.at_fraction(s.x, s.y), s.colour))
            << s.x << "," << s.y << ": " << std::hex << report.picture.at_fraction(s.x, s.y) << ", not " << s.colour;
}

}  // namespace

TEST(HookLayout, TwoCamerasSideBySideAreRecordedInHalves) {
    ExpectRecordedLayout(2, 1, {{0.25f, 0.5f, kColours[0]}, {0.75f, 0.5f, kColours[1]}});
}

TEST(HookLayout, FourCamerasTiledAreRecordedInQuadrants) {
    ExpectRecordedLayout(4, 2,
                         {{0.25f, 0.25f, kColours[0]},
                          {0.75f, 0.25f, kColours[1]},
                          {0.25f, 0.75f, kColours[2]},
                          {0.75f, 0.75f, kColours[3]}});
}

// One camera leaves the side-by-side button disabled, as it does for a user.
TEST(HookLayout, ALayoutThatCannotBeChosenEndsTheRunWithAnError) {
    programtest::ProgramFolder folder;
    QProcess program;
    RunProgram(&program, folder, 1, 1, 2);
    EXPECT_EQ(program.exitCode(), 3);
    EXPECT_EQ(programtest::HookLines(program.readAllStandardError().toStdString()),
              std::vector<std::string>{
                  "vistrel test hook refused: the layout 1 button is disabled with 1 camera open"});
    EXPECT_TRUE(programtest::FirstRecording().empty());
}
