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
#include <string>
#include <vector>

#include "platform/ui/qt_window.h"
#include "tests/support/test_env.h"
#include "tests/ui/qt_app.h"
#include "vistrel/camera/camera_err.h"
#include "vistrel/camera/vistrel_preview_dlg.h"
#include "vistrel/camera/vistrel_video_dlg.h"
#include "vistrel/shell/camera_op_guard.h"
#include "vistrel/shell/private_messages.h"

namespace {

namespace fs = std::filesystem;

// How long a wait for frames may take: a wait ends as soon as they came, and
// a sanitizer build on a busy machine delivers them far below the rig's rate.
constexpr int kFramesBound = 30000;

// The process's threads but Qt's pooled helpers, which come and go with
// its own image work.
int ThreadCount() {
    int n = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        n += !name.starts_with("Thread (pooled)");
    }
    return n;
}

// One rig camera: its name, MJPEG sizes at 30 fps, picture and faults.
struct RigCamera {
    std::string name;
    std::string picture = R"({"kind": "quadrants"})";
    std::string faults = "{}";
    int fps = 30;
};

void WriteRig(const std::vector<RigCamera>& cameras) {
    const fs::path file = testenv::home() / "rig.json";
    const fs::path temp = testenv::home() / "rig.json.new";
    std::ofstream out(temp);
    out << R"({"cameras": [)";
    for (size_t i = 0; i < cameras.size(); ++i) {
        const RigCamera& c = cameras[i];
        out << (i ? "," : "") << R"({"name": ")" << c.name << R"(", "vid": "046d", "pid": "0825", "formats": [)"
            << R"({"format": "MJPG", "width": 640, "height": 360, "intervals": [[1, )" << c.fps << "]]},"
            << R"({"format": "MJPG", "width": 1280, "height": 720, "intervals": [[1, )" << c.fps << "]]}],"
            << R"("picture": )" << c.picture << R"(, "faults": )" << c.faults << "}";
    }
    out << "]}";
    out.close();
    fs::rename(temp, file);
    setenv("QUENLO_RIG", file.c_str(), 1);
}

std::u16string RigPath(const std::string& name) {
    void* list_handle = JDL_Create(nullptr);
    JDL_Startup(list_handle);
    int32_t count = 0;
    video_device* list = nullptr;
    std::u16string path;
    JDL_GetVideoDeviceList(list_handle, &count, &list);
    for (int32_t i = 0; i < count; ++i) {
        if (std::u16string(list[i].name) == QString::fromStdString(name).toStdU16String())
            path = list[i].path;
        JUL_Free(list[i].mjpg_list);
        JUL_Free(list[i].yuy2_list);
    }
    JUL_Free(list);
    JDL_Cleanup(list_handle);
    JDL_Delete(&list_handle);
    return path;
}

// Stands in for the main dialog: keeps every message the preview and its
// views send it, and closes a camera that failed as the main dialog does.
class Host : public platform::ui::CDialogBase {
public:
    struct Message {
        UINT msg;
        WPARAM wparam;
        LPARAM lparam;
    };

    Host() {
        for (UINT msg : {WM_MSG_FPS, WM_MSG_FIRSTFRAME, WM_MSG_SETASPECT, WM_MSG_VIEWSCHANGED, WM_MSG_GRAB})
            OnMessage(msg, [this, msg](WPARAM w, LPARAM l) { return Keep(msg, w, l); });
        OnMessage(WM_MSG_VIDEOFRAMEERR, [this](WPARAM w, LPARAM l) {
            Keep(WM_MSG_VIDEOFRAMEERR, w, l);
            if (close_failed)
                CloseCamera(int(w));
            return LRESULT(0);
        });
        OnMessage(WM_MSG_DESTROYVIEW, [this](WPARAM w, LPARAM l) {
            Keep(WM_MSG_DESTROYVIEW, w, l);
            std::unique_ptr<std::u16string> key(reinterpret_cast<std::u16string*>(w));
            preview->CloseDev(*key);
            return LRESULT(0);
        });
        OnMessage(WM_MSG_RECORD, [this](WPARAM w, LPARAM l) {
            Keep(WM_MSG_RECORD, w, l);
            // The camera still delivers while the recording stops.
            running_when_record_stopped = preview->GetViewCount() > 0 && preview->GetView(0)->view->IsRunning();
            return LRESULT(0);
        });
        resize(1280, 720);
    }

    void Attach(CVistrelPreviewDlg* p) {
        preview = p;
        preview->Create(this);
        preview->setGeometry(0, 0, 1280, 720);
        show();
        preview->show();
    }

    void CloseCamera(int id) {
        for (int i = 0; i < preview->GetViewCount(); ++i)
            if (preview->GetView(i)->cameraId == id) {
                preview->CloseDev(std::u16string(preview->GetView(i)->deviceKey));
                return;
            }
    }

    int Count(UINT msg, int wparam = -1) const {
        int n = 0;
        for (const Message& m : messages)
            n += m.msg == msg && (wparam < 0 || int(m.wparam) == wparam);
        return n;
    }

    std::vector<Message> messages;
    CVistrelPreviewDlg* preview = nullptr;
    bool close_failed = true;
    bool running_when_record_stopped = false;

private:
    LRESULT Keep(UINT msg, WPARAM w, LPARAM l) {
        messages.push_back({msg, w, l});
        return 0;
    }
};

class PreviewTest : public testing::Test {
protected:
    void SetUp() override { CVistrelVideoDlg::UseManualFpsClock(true); }
    void TearDown() override {
        delete host_;  // the preview and its views with it
        for (auto& [id, camera] : cameras_)
            JUL_Log_Delete(reinterpret_cast<JUL_LOG*>(&camera.log));
        CVistrelVideoDlg::UseManualFpsClock(false);
        unsetenv("QUENLO_RIG");
    }

    CVistrelPreviewDlg* Preview(CVistrelPreviewDlg* preview = nullptr) {
        host_ = new Host;
        host_->Attach(preview ? preview : new CVistrelPreviewDlg);
        return host_->preview;
    }

    CameraEntry& Camera(int id, const std::string& name) {
        CameraEntry& camera = cameras_[id];
        camera.id = id;
        camera.name = QString::fromStdString(name).toStdU16String();
        camera.path = RigPath(name);
        camera.log = JUL_Log_Create(LogPath(id).u16string().c_str(), 7, 0);
        return camera;
    }

    static fs::path LogPath(int id) { return testenv::home() / ("Camera_" + std::to_string(id) + ".log"); }

    int Open(int id, const std::string& name, int width = 640, int height = 360) {
        return host_->preview->OpenDev(Camera(id, name), id, FORMAT_MJPG, width, height, 30, false);
    }

    CVistrelVideoDlg* ViewOf(int id) {
        for (int i = 0; i < host_->preview->GetViewCount(); ++i)
            if (host_->preview->GetView(i)->cameraId == id)
                return host_->preview->GetView(i)->view;
        return nullptr;
    }

    static platform::ui::QtWindow* WindowOf(CVistrelVideoDlg* view) {
        return platform::ui::QtWindow::from(view->GetSafeHwnd());
    }

    bool WaitForFirstFrames(int count, int limit_ms = 3000) {
        return uitest::PumpUntil([&] { return host_->Count(WM_MSG_FIRSTFRAME) >= count; }, limit_ms);
    }

    int LogCount(int id, const std::string& line, bool prefix = false) {
        int n = 0;
        for (const std::string& m : testenv::log_messages(LogPath(id)))
            n += prefix ? m.starts_with(line) : m == line;
        return n;
    }

    Host* host_ = nullptr;
    std::map<int, CameraEntry> cameras_;
};

// Within 40 of each channel: MJPEG and scaling blur colours a little.
bool Near(QRgb pixel, QColor want) {
    return std::abs(qRed(pixel) - want.red()) < 40 && std::abs(qGreen(pixel) - want.green()) < 40 &&
           std::abs(qBlue(pixel) - want.blue()) < 40;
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
    // notice and presented once.
    WriteRig({{"Cam A", R"({"kind": "quadrants"})", R"({"stop_after_frames": 12})"}});
    Preview();
    ASSERT_EQ(Open(3, "Cam A"), CAMERA_OK);
    CVistrelVideoDlg* view = ViewOf(3);
    platform::ui::QtWindow* window = WindowOf(view);
    ASSERT_TRUE(uitest::PumpUntil([&] { return window->present_count() >= 2; }));
    view->TickFps();
    ASSERT_TRUE(uitest::PumpUntil([&] { return host_->Count(WM_MSG_FPS) == 1; }));
    int last = -1;
    ASSERT_TRUE(uitest::PumpUntil([&] {
        const int now = window->present_count();
        const bool still = now == last;
        last = now;
        uitest::PumpUntil([] { return false; }, 300);
        return still;
    }));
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
    EXPECT_GE(counts[0], 2);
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
    ASSERT_TRUE(uitest::PumpUntil([&] { return preview->GetViewCount() == 0; }, kFramesBound));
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
    ASSERT_TRUE(uitest::PumpUntil([&] { return LogCount(5, decode_error, true) >= 40; }, kFramesBound));
    ASSERT_TRUE(uitest::PumpUntil([&] { return host_->Count(WM_MSG_VIDEOFRAMEERR) >= 1; }, kFramesBound));
    EXPECT_EQ(host_->Count(WM_MSG_VIDEOFRAMEERR, 5), 0);
    EXPECT_EQ(host_->Count(WM_MSG_VIDEOFRAMEERR, 6), 1);
    EXPECT_EQ(LogCount(6, "CVistrelVideoDlg::video_callback error reach 30 times"), 1);
    // Frames the busy decoder turned down start the count afresh too, so
    // thirty or more failures came before the report.
    const int failures = LogCount(6, decode_error, true);
    EXPECT_GE(failures, 30);
    // The stopped view ignores what comes after.
    const int presented = WindowOf(ViewOf(5))->present_count();
    ASSERT_TRUE(uitest::PumpUntil([&] { return WindowOf(ViewOf(5))->present_count() >= presented + 30; }, kFramesBound));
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
}
