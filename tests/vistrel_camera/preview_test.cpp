// The preview host and its camera views on rig cameras: live pictures read
// back from the views, start failures, frame failures, resolution changes and
// clean-ups that leave no thread behind.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/qt_window.h"
#include "tests/support/test_env.h"
#include "tests/ui/qt_app.h"
#include "tests/vistrel_camera/preview_fixture.h"
#include "vistrel/camera/camera_err.h"
#include "vistrel/camera/vistrel_preview_dlg.h"
#include "vistrel/camera/vistrel_video_dlg.h"
#include "vistrel/camera/camera_op_guard.h"
#include "vistrel/shell_core/private_messages.h"

namespace {

using namespace previewtest;
namespace fs = std::filesystem;

// The process's threads but those already ending. A joined thread stays
// listed until the kernel reaps it, a moment after its joiner was woken; it
// was marked as exiting (PF_EXITING in its flags) before that wake-up.
int ThreadCount() {
    constexpr unsigned long kExiting = 0x4;
    int n = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string stat;
        std::getline(std::ifstream(task.path() / "stat"), stat);
        // After the name: state, ppid, pgrp, session, tty, tpgid, flags.
        std::istringstream fields(stat.substr(stat.rfind(')') + 1));
        std::string skipped;
        unsigned long flags = 0;
        for (int i = 0; i < 6; ++i)
            fields >> skipped;
        n += (fields >> flags) && !(flags & kExiting);
    }
    return n;
}

::testing::AssertionResult ShowsQuadrants(const QImage& picture) {
    if (picture.isNull())
        return ::testing::AssertionFailure() << "nothing presented";
    const int w = picture.width(), h = picture.height();
    const struct {
        int x, y;
        QColor color;
    } spots[] = {{w / 4, h / 4, Qt::red}, {3 * w / 4, h / 4, Qt::green}, {w / 4, 3 * h / 4, Qt::blue},
                 {3 * w / 4, 3 * h / 4, Qt::white}};
    for (const auto& s : spots)
        if (!Near(picture.pixel(s.x, s.y), s.color))
            return ::testing::AssertionFailure() << "at " << s.x << "," << s.y << " " << std::hex
                                                 << picture.pixel(s.x, s.y);
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST_F(PreviewTest, OpenedCameraPresentsItsQuadrantsAndCloseLeavesNoThread) {
    WriteRig({{"Cam A"}});
    CVistrelPreviewDlg* preview = Preview();
    // A first open and close lets Qt's own helper threads start, so the
    // count below sees only what a camera adds.
    ASSERT_EQ(Open(1, "Cam A"), CAMERA_OK);
    ASSERT_TRUE(WaitForFirstFrames(1));
    ASSERT_EQ(preview->CloseDev(cameras_[1].path), CAMERA_OK);
    const int threads = ThreadCount();

    ASSERT_EQ(Open(2, "Cam A"), CAMERA_OK);
    EXPECT_GT(ThreadCount(), threads);
    ASSERT_TRUE(WaitForFirstFrames(2));
    CVistrelVideoDlg* view = ViewOf(2);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->geometry(), QRect(0, 0, 1280, 720));  // the first view fills the preview
    ASSERT_TRUE(uitest::PumpUntil([&] { return WindowOf(view)->present_count() >= 3; }));
    const QImage picture = WindowOf(view)->picture();
    EXPECT_EQ(picture.size(), QSize(1280, 720));
    EXPECT_TRUE(ShowsQuadrants(picture));

    EXPECT_EQ(preview->CloseDev(cameras_[2].path), CAMERA_OK);
    EXPECT_EQ(preview->GetViewCount(), 0);
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_EQ(preview->CloseDev(cameras_[2].path), CAMERA_ERR_FAILED);
    uitest::Pump();
    EXPECT_EQ(host_->Count(WM_MSG_VIEWSCHANGED), 3);  // every close, found or not
}

TEST_F(PreviewTest, FpsNoticesCountEveryRenderedFrameOnce) {
    // The camera falls silent after twelve frames; a busy decoder may turn
    // some of them down, but every frame rendered is counted in exactly one
    // notice and presented once. A slow rate leaves a sanitizer build's
    // decoder time for most of them. Frames that come while the view is still
    // starting are dropped as not open, on a busy machine several of them.
    WriteRig({{"Cam A", R"({"kind": "quadrants"})", R"({"stop_after_frames": 12})", 10}});
    log_levels_ = 15;
    Preview();
    // A slow machine may let the silent camera's watchdog report it lost
    // before the last notice; the view must stay open for that notice.
    host_->close_failed = false;
    ASSERT_EQ(Open(3, "Cam A"), CAMERA_OK);
    CVistrelVideoDlg* view = ViewOf(3);
    platform::ui::QtWindow* window = WindowOf(view);
    // Only the first frame the running view takes is sure to find the decoder idle.
    ASSERT_TRUE(uitest::PumpUntil([&] { return window->present_count() >= 1; }));
    view->TickFps();
    ASSERT_TRUE(uitest::PumpUntil([&] { return host_->Count(WM_MSG_FPS) == 1; }));
    // The camera is done once all twelve frames were delivered, dropped or
    // taken, and every one the decoder took has come back from it; what those
    // posted is handled next.
    ASSERT_TRUE(uitest::PumpUntil([&] {
        return LogCount(3, "CVistrelVideoDlg::video_callback end") +
                       LogCount(3, "CVistrelVideoDlg::video_callback device not open") ==
                   12 &&
               LogCountEndingWith(3, "CVideoDecodeImpl::post_frame() End, return: 0") ==
                   LogCount(3, "CVistrelVideoDlg::dec_callback device end");
    }));
    uitest::Pump();
    for (int tick = 2; tick <= 3; ++tick) {
        view->TickFps();
        ASSERT_TRUE(uitest::PumpUntil([&] { return host_->Count(WM_MSG_FPS) == tick; }));
    }
    std::vector<int> counts;
    for (const auto& m : host_->messages)
        if (m.msg == WM_MSG_FPS) {
            EXPECT_EQ(int(m.wparam), 3);
            counts.push_back(int(m.lparam));
        }
    ASSERT_EQ(counts.size(), 3u);
    EXPECT_GE(counts[0], 1);
    EXPECT_EQ(counts[0] + counts[1], window->present_count());
    EXPECT_LE(window->present_count(), 12);
    EXPECT_EQ(counts[2], 0);
    EXPECT_EQ(host_->Count(WM_MSG_FIRSTFRAME), 1);
}

TEST_F(PreviewTest, FailedStartsGiveTheirCodesAndLeaveNothingOpen) {
    WriteRig({{"Busy", R"({"kind": "quadrants"})", R"({"busy": true})"}, {"Fine"}});
    CVistrelPreviewDlg* preview = Preview();
    ASSERT_EQ(preview->Startup(nullptr, false), CAMERA_OK);
    const int threads = ThreadCount();
    struct Case {
        int id;
        const char* camera;
        int width, height;
        int result;
        const char* view_end;  // the view's own end line keeps its code
    } cases[] = {
        {10, "Busy", 640, 360, CAMERA_ERR_DEVICE_BUSY, "CVistrelVideoDlg::Startup end : 20"},
        // A size the camera does not offer.
        {11, "Fine", 800, 600, CAMERA_ERR_FAILED, "CVistrelVideoDlg::Startup end : 4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Open(c.id, c.camera, c.width, c.height), c.result) << c.camera;
        EXPECT_EQ(preview->GetViewCount(), 0);
        EXPECT_EQ(ThreadCount(), threads) << c.camera;
        EXPECT_EQ(LogCount(c.id, c.view_end), 1) << c.camera;
    }
}

TEST_F(PreviewTest, UnpluggedCameraIsReportedOnceAndClosed) {
    WriteRig({{"Cam A"}});
    CVistrelPreviewDlg* preview = Preview();
    ASSERT_EQ(Open(4, "Cam A"), CAMERA_OK);
    ASSERT_TRUE(WaitForFirstFrames(1));
    const int threads_open = ThreadCount();
    WriteRig({});
    ASSERT_TRUE(uitest::PumpUntil([&] { return preview->GetViewCount() == 0; }));
    uitest::Pump();
    EXPECT_EQ(host_->Count(WM_MSG_VIDEOFRAMEERR, 4), 1);
    EXPECT_EQ(LogCount(4, "CVistrelVideoDlg::video_callback frame error"), 1);
    EXPECT_LT(ThreadCount(), threads_open);
}

TEST_F(PreviewTest, CorruptFramesStopTheViewOnlyAfterThirtyInARow) {
    WriteRig({{"Every other", R"({"kind": "quadrants"})", R"({"corrupt_every": 2})", 120},
              {"Every one", R"({"kind": "quadrants"})", R"({"corrupt_every": 1})", 120}});
    CVistrelPreviewDlg* preview = Preview();
    host_->close_failed = false;
    ASSERT_EQ(Open(5, "Every other"), CAMERA_OK);
    ASSERT_EQ(Open(6, "Every one"), CAMERA_OK);
    // Each good frame between bad ones starts the count afresh: well over
    // thirty bad frames pass without a report.
    const std::string decode_error = "CVistrelVideoDlg::dec_callback decode error : 32";
    ASSERT_TRUE(uitest::PumpUntil([&] { return LogCount(5, decode_error, true) >= 40; }));
    ASSERT_TRUE(uitest::PumpUntil([&] { return host_->Count(WM_MSG_VIDEOFRAMEERR) >= 1; }));
    EXPECT_EQ(host_->Count(WM_MSG_VIDEOFRAMEERR, 5), 0);
    EXPECT_EQ(host_->Count(WM_MSG_VIDEOFRAMEERR, 6), 1);
    EXPECT_EQ(LogCount(6, "CVistrelVideoDlg::video_callback error reach 30 times"), 1);
    // Frames the busy decoder turned down start the count afresh too, so
    // thirty or more failures came before the report.
    const int failures = LogCount(6, decode_error, true);
    EXPECT_GE(failures, 30);
    // The stopped view ignores what comes after.
    const int presented = WindowOf(ViewOf(5))->present_count();
    ASSERT_TRUE(uitest::PumpUntil([&] { return WindowOf(ViewOf(5))->present_count() >= presented + 30; }));
    EXPECT_EQ(LogCount(6, decode_error, true), failures);
    EXPECT_EQ(host_->Count(WM_MSG_VIDEOFRAMEERR, 6), 1);
    EXPECT_EQ(host_->Count(WM_MSG_FIRSTFRAME), 1);  // only the camera with good frames
    EXPECT_EQ(preview->CloseDev(cameras_[6].path), CAMERA_OK);
}

TEST_F(PreviewTest, FourCamerasPresentTheirOwnPicturesAndAFifthIsRefused) {
    const char* colors[] = {"[255, 0, 0]", "[0, 255, 0]", "[0, 0, 255]", "[255, 255, 0]", "[255, 255, 255]"};
    std::vector<RigCamera> rig;
    for (int i = 0; i < 5; ++i)
        rig.push_back({"Cam " + std::to_string(i + 1), std::string(R"({"kind": "solid", "color": )") + colors[i] + "}"});
    WriteRig(rig);
    CVistrelPreviewDlg* preview = Preview();
    ASSERT_EQ(preview->Startup(nullptr, false), CAMERA_OK);
    const int threads = ThreadCount();
    for (int id = 1; id <= 4; ++id)
        ASSERT_EQ(Open(id, "Cam " + std::to_string(id)), CAMERA_OK) << id;
    EXPECT_EQ(Open(5, "Cam 5"), CAMERA_ERR_FOUR_CAMERAS);
    EXPECT_EQ(preview->GetViewCount(), 4);
    ASSERT_TRUE(WaitForFirstFrames(4));
    const QColor want[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    for (int id = 1; id <= 4; ++id) {
        platform::ui::QtWindow* window = WindowOf(ViewOf(id));
        ASSERT_TRUE(uitest::PumpUntil([&] { return window->present_count() >= 2; }));
        const QImage picture = window->picture();
        EXPECT_EQ(picture.size(), ViewOf(id)->size()) << id;
        EXPECT_TRUE(Near(picture.pixel(picture.width() / 2, picture.height() / 2), want[id - 1])) << id;
    }
    // Overlays go down the right edge of the main view.
    EXPECT_EQ(ViewOf(2)->geometry().right(), 1279);
    EXPECT_EQ(ViewOf(3)->geometry().top(), ViewOf(2)->geometry().bottom() + 1);
    for (int id = 4; id >= 1; --id)
        EXPECT_EQ(preview->CloseDev(cameras_[id].path), CAMERA_OK);
    EXPECT_EQ(ThreadCount(), threads);
}

TEST_F(PreviewTest, ResolutionChangeRestartsTheViewOrLeavesOnlyClose) {
    WriteRig({{"Cam A"}});
    CVistrelPreviewDlg* preview = Preview();
    ASSERT_EQ(Open(7, "Cam A"), CAMERA_OK);
    ASSERT_TRUE(WaitForFirstFrames(1));
    CameraEntry& camera = cameras_[7];
    auto change = [&](int width, int height) {
        return preview->ChangeRes(JUL_LOG(camera.log), camera.path, 7, FORMAT_MJPG, width, height, 30, &camera.focus,
                                  &camera.exposure, &camera.white_balance, &camera.autofocus, false);
    };
    const int threads = ThreadCount();
    ASSERT_EQ(change(1280, 720), CAMERA_OK);
    EXPECT_TRUE(CameraOpGuard.IsFree());
    ASSERT_TRUE(WaitForFirstFrames(2));
    EXPECT_EQ(ThreadCount(), threads);
    CVistrelVideoDlg* view = ViewOf(7);
    const int presented = WindowOf(view)->present_count();
    ASSERT_TRUE(uitest::PumpUntil([&] { return WindowOf(view)->present_count() >= presented + 2; }));
    EXPECT_TRUE(ShowsQuadrants(WindowOf(view)->picture()));

    // A change that fails closes the camera, but only once the call is over.
    EXPECT_EQ(change(800, 600), 4);
    EXPECT_TRUE(CameraOpGuard.IsFree());
    EXPECT_EQ(preview->GetViewCount(), 1);
    EXPECT_FALSE(preview->IsViewRunning(7));
    ASSERT_TRUE(uitest::PumpUntil([&] { return preview->GetViewCount() == 0; }));
    EXPECT_EQ(host_->Count(WM_MSG_DESTROYVIEW), 1);
}

TEST_F(PreviewTest, ClosesAskedForDuringAResolutionChangeLeaveNoThread) {
    // Closes reach the preview as messages, so one asked for while a change
    // runs is handled once the change is over: after a change that worked,
    // and after one that failed because the camera went away as it began
    // (that change asks for its own close too; the second finds nothing).
    const struct {
        bool unplug;
        int result;
        int closes;
    } cases[] = {{false, CAMERA_OK, 1}, {true, CAMERA_ERR_OPEN, 2}};
    int id = 20;
    for (const auto& c : cases) {
        WriteRig({{"Cam A"}});
        CVistrelPreviewDlg* preview = Preview();
        ASSERT_EQ(preview->Startup(nullptr, false), CAMERA_OK);
        const int threads = ThreadCount();
        ASSERT_EQ(Open(++id, "Cam A"), CAMERA_OK);
        ASSERT_TRUE(WaitForFirstFrames(1));
        CameraEntry& camera = cameras_[id];
        host_->close_failed = false;
        host_->PostMessage(WM_MSG_DESTROYVIEW, WPARAM(new std::u16string(camera.path)), 0);
        if (c.unplug)
            WriteRig({});
        EXPECT_EQ(preview->ChangeRes(JUL_LOG(camera.log), camera.path, id, FORMAT_MJPG, 1280, 720, 30, nullptr,
                                     nullptr, nullptr, nullptr, false),
                  c.result);
        EXPECT_TRUE(CameraOpGuard.IsFree());
        ASSERT_TRUE(uitest::PumpUntil([&] { return host_->Count(WM_MSG_DESTROYVIEW) == c.closes; }));
        uitest::Pump();
        EXPECT_EQ(preview->GetViewCount(), 0) << c.unplug;
        EXPECT_EQ(ThreadCount(), threads) << c.unplug;
        delete host_;
        host_ = nullptr;
    }
}

TEST_F(PreviewTest, ResolutionChangeWaitsForTheGuardWithABound) {
    WriteRig({{"Cam A"}});
    CVistrelPreviewDlg* preview = Preview();
    ASSERT_EQ(Open(8, "Cam A"), CAMERA_OK);
    CameraEntry& camera = cameras_[8];
    ASSERT_TRUE(CameraOpGuard.TryTake());  // the hot-plug thread is closing a camera
    EXPECT_EQ(preview->ChangeRes(JUL_LOG(camera.log), camera.path, 8, FORMAT_MJPG, 1280, 720, 30, nullptr, nullptr,
                                 nullptr, nullptr, false),
              CAMERA_ERR_FAILED);
    EXPECT_FALSE(CameraOpGuard.IsFree());  // still the hot-plug thread's to give back
    EXPECT_TRUE(preview->IsViewRunning(8));
    CameraOpGuard.Release();
}

namespace {

class RecordingPreview : public CVistrelPreviewDlg {
public:
    int IsRecording() const override { return 1; }
};

}  // namespace

TEST_F(PreviewTest, ClosingARecordingCameraStopsTheRecordingFirst) {
    WriteRig({{"Cam A"}});
    CVistrelPreviewDlg* preview = Preview(new RecordingPreview);
    ASSERT_EQ(preview->Startup(nullptr, false), CAMERA_OK);
    const int threads = ThreadCount();
    ASSERT_EQ(Open(9, "Cam A"), CAMERA_OK);
    ASSERT_TRUE(WaitForFirstFrames(1));
    // Answers the "Device video exception" box that follows.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    closer.start(50);
    EXPECT_EQ(preview->CloseDev(cameras_[9].path), CAMERA_OK);
    EXPECT_EQ(host_->Count(WM_MSG_RECORD), 1);
    EXPECT_TRUE(host_->running_when_record_stopped);
    EXPECT_EQ(preview->GetViewCount(), 0);
    EXPECT_EQ(ThreadCount(), threads);
}
