// The test copy of the program opens two rig cameras in its preview; the
// main window, saved once both show pictures, holds each camera's own
// picture in its place, each camera's first-frame and frame-rate notices
// reached the main window, and the program then ends cleanly.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_env.h"
#include "tests/vistrel_program/program_run.h"

namespace {

bool Near(QRgb pixel, QColor want) {
    return std::abs(qRed(pixel) - want.red()) < 40 && std::abs(qGreen(pixel) - want.green()) < 40 &&
           std::abs(qBlue(pixel) - want.blue()) < 40;
}

// The main window's frame around the preview: caption, side panel, bottom bar.
constexpr int kCaption = 30;
constexpr int kSidePanel = 215;
constexpr int kBottomBar = 40;

const char kMainCamera[] = R"({"name": "Main", "vid": "046d", "pid": "0825", "picture": {"kind": "quadrants"},
    "formats": [{"format": "MJPG", "width": 640, "height": 360, "intervals": [[1, 30]]}]})";
const char kSecondCamera[] = R"({"name": "Second", "vid": "046d", "pid": "0826",
    "picture": {"kind": "solid", "color": [255, 255, 0]},
    "formats": [{"format": "MJPG", "width": 640, "height": 360, "intervals": [[1, 30]]}]})";

// Replaces the rig file whole, as plugging and unplugging does.
void WriteRig(const std::filesystem::path& rig, const std::string& cameras) {
    const auto next = rig.string() + ".new";
    std::ofstream(next) << R"({"cameras": [)" << cameras << "]}";
    std::filesystem::rename(next, rig);
}

// The program's environment with both rig cameras plugged in.
QProcessEnvironment TwoCameraEnvironment(const programtest::ProgramFolder& folder,
                                         const std::filesystem::path& rig) {
    WriteRig(rig, std::string(kMainCamera) + "," + kSecondCamera);
    QProcessEnvironment environment = folder.Environment();
    environment.insert("QUENLO_RIG", QString::fromStdString(rig.string()));
    return environment;
}

std::vector<std::string> Lines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace

TEST(LivePreview, TwoCamerasShowTheirPicturesInTheMainWindow) {
    const auto shot = testenv::home() / "live.png";
    programtest::ProgramFolder folder;
    QProcessEnvironment environment = TwoCameraEnvironment(folder, testenv::home() / "rig.json");
    environment.insert("VISTREL_TEST_OPEN", "2:640x360");
    environment.insert("VISTREL_TEST_LIVE_SCREENSHOT", QString::fromStdString(shot.string()));
    const auto notices = testenv::home() / "notices.txt";
    environment.insert("VISTREL_TEST_NOTICES", QString::fromStdString(notices.string()));
    environment.insert("VISTREL_TEST_FPS_TICK", "1");
    QProcess program;
    folder.Start(&program, environment);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    const QImage window(QString::fromStdString(shot.string()));
    ASSERT_FALSE(window.isNull());
    const int left = 0, top = kCaption;
    const int width = window.width() - kSidePanel, height = window.height() - kCaption - kBottomBar;
    // The main camera fills the preview: its quadrants in their places.
    const struct {
        double x, y;
        QColor color;
    } spots[] = {{0.25, 0.25, Qt::red}, {0.6, 0.25, Qt::green}, {0.25, 0.75, Qt::blue}, {0.75, 0.75, Qt::white}};
    for (const auto& s : spots) {
        const QRgb pixel = window.pixel(left + int(s.x * width), top + int(s.y * height));
        EXPECT_TRUE(Near(pixel, s.color)) << s.x << "," << s.y << " " << std::hex << pixel;
    }
    // The second camera is an overlay at the preview's top right, its name
    // logo 8 pixels in from that corner.
    EXPECT_TRUE(Near(window.pixel(left + width - 3, top + 20), Qt::yellow));

    // One first-frame notice per camera, both before the frame-rate notices
    // of the one tick, which name each camera once and count its frames.
    std::ifstream lines(notices);
    std::string line;
    int first_frames = 0;
    std::map<int, int> frames;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        long long ms = 0;
        std::string kind;
        fields >> ms >> kind;
        if (kind == "firstframe") {
            EXPECT_TRUE(frames.empty()) << line;
            ++first_frames;
        } else {
            int id = 0, count = 0;
            ASSERT_EQ(kind, "fps") << line;
            ASSERT_TRUE(fields >> id >> count) << line;
            EXPECT_EQ(frames.count(id), 0u) << line;
            frames[id] = count;
        }
    }
    EXPECT_EQ(first_frames, 2);
    ASSERT_EQ(frames.size(), 2u);
    for (const auto& [id, count] : frames) {
        EXPECT_TRUE(id == 1 || id == 2) << id;
        EXPECT_GT(count, 0) << id;
    }
}

TEST(LivePreview, ACameraUnpluggedWhileTheRatesAreMeasuredIsCountedAsClosed) {
    const auto rig = testenv::home() / "rig.json";
    const auto stats = testenv::home() / "stats.txt";
    programtest::ProgramFolder folder;
    QProcessEnvironment environment = TwoCameraEnvironment(folder, rig);
    environment.insert("VISTREL_TEST_CHECK", "2");
    environment.insert("VISTREL_TEST_STATS", QString::fromStdString(stats.string()));
    environment.insert("VISTREL_TEST_SECONDS", "10");
    QProcess program;
    folder.Start(&program, environment);
    while (!std::filesystem::exists(stats))
        ASSERT_FALSE(program.waitForFinished(50)) << "ended before measuring";
    WriteRig(rig, kMainCamera);
    // The lost camera's message box may still be up when the measurement
    // ends; the figures are written all the same.
    while (Lines(stats).size() < 3 && !program.waitForFinished(50)) {
    }
    EXPECT_NE(program.exitStatus(), QProcess::CrashExit);
    program.kill();
    program.waitForFinished();
    const std::vector<std::string> lines = Lines(stats);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with("camera 1 presented_per_second ")) << lines[0];
    EXPECT_EQ(lines[1], "camera 2 closed");
}
