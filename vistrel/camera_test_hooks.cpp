// The test copy's hooks for live cameras (see test_hooks.h).
#include <QAbstractButton>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/qt_window.h"
#include "vistrel/camera/vistrel_preview_dlg.h"
#include "vistrel/camera/vistrel_show_dlg.h"
#include "vistrel/camera/vistrel_video_dlg.h"
#include "vistrel/shell_core/private_messages.h"
#include "vistrel/shell/vistrel_dlg.h"
#include "vistrel/test_hook_support.h"
#include "vistrel/test_hooks.h"

namespace {

constexpr int kLargestSide = 16384;

// What the run asked of the cameras, read whole before the program starts.
struct CameraRequest {
    int count = 0;
    bool tick = false;  // ticked in the list one by one, not opened at once
    int width = 0;
    int height = 0;
    bool maximize = false;
    int layout = -1;
    bool record = false;
    bool tick_fps = false;
    int seconds = 10;
    std::string stats;
    std::string shot;
    std::string notices;
};

CameraRequest g_request;
int g_fps_notices = 0;

platform::ui::QtWindow* ViewWindow(CVistrelDlg* dlg, int index) {
    return platform::ui::QtWindow::from(dlg->PreviewHost()->GetView(index)->view->GetSafeHwnd());
}

// Every asked camera has presented a few pictures.
bool CamerasShowing(CVistrelDlg* dlg) {
    if (dlg->PreviewHost()->GetViewCount() < g_request.count)
        return false;
    for (int i = 0; i < g_request.count; ++i)
        if (ViewWindow(dlg, i)->present_count() < 5)
            return false;
    return true;
}

// "N:WxH": N cameras, as many as the preview can show at most, each at W x H.
bool ReadOpen(const std::string& value) {
    const std::string_view text(value);
    const size_t colon = text.find(':');
    const size_t by = colon == text.npos ? text.npos : text.find('x', colon);
    const auto count = WholeNumber(text.substr(0, colon), 1, CVistrelPreviewDlg::kMaxViews);
    const auto size = [&](size_t from, size_t length) {
        return by == text.npos ? std::nullopt : WholeNumber(text.substr(from, length), 1, kLargestSide);
    };
    const auto width = size(colon + 1, by - colon - 1);
    const auto height = size(by + 1, text.npos);
    if (!count || !width || !height) {
        Refuse("VISTREL_TEST_OPEN=" + value + " is not N:WxH with N from 1 to " +
               std::to_string(CVistrelPreviewDlg::kMaxViews));
        return false;
    }
    g_request.count = *count;
    g_request.width = *width;
    g_request.height = *height;
    return true;
}

// The hooks that act on opened cameras are refused without cameras to act on.
bool ReadCameraUse() {
    const bool cameras = g_request.count > 0;
    for (const char* name : {"VISTREL_TEST_MAXIMIZE", "VISTREL_TEST_LAYOUT", "VISTREL_TEST_LIVE_SCREENSHOT",
                             "VISTREL_TEST_RECORD", "VISTREL_TEST_STATS", "VISTREL_TEST_NOTICES",
                             "VISTREL_TEST_FPS_TICK"})
        if (!Needs(name, cameras, "VISTREL_TEST_OPEN or VISTREL_TEST_CHECK"))
            return false;
    g_request.stats = HookValue("VISTREL_TEST_STATS");
    g_request.shot = HookValue("VISTREL_TEST_LIVE_SCREENSHOT");
    g_request.notices = HookValue("VISTREL_TEST_NOTICES");
    return Needs("VISTREL_TEST_SECONDS", !g_request.stats.empty(), "VISTREL_TEST_STATS") &&
           ReadFlag("VISTREL_TEST_MAXIMIZE", &g_request.maximize) &&
           ReadNumber("VISTREL_TEST_LAYOUT", 0, 2, &g_request.layout) &&
           ReadFlag("VISTREL_TEST_RECORD", &g_request.record) &&
           ReadFlag("VISTREL_TEST_FPS_TICK", &g_request.tick_fps) &&
           ReadNumber("VISTREL_TEST_SECONDS", 1, 86400, &g_request.seconds);
}

// The list holds as many cameras as were asked for.
bool EnoughListed(CVistrelDlg* dlg) {
    const int listed = int(dlg->Entries().size());
    if (listed >= g_request.count)
        return true;
    Refuse("only " + Counted(listed, "camera") + " listed");
    return false;
}

// Opens the first N listed cameras through the main dialog, as ticking them
// in the list does, one right after the other; each must open at W x H.
bool OpenCameras(CVistrelDlg* dlg) {
    for (int i = 0; i < g_request.count; ++i) {
        const std::string camera = "camera " + std::to_string(i + 1);
        const std::u16string& path = dlg->Entries()[i]->path;
        if (!RunRefusingModalWindows([dlg, &path] { return dlg->OpenCamera(path) == 0; })) {
            Refuse(camera + " did not open");
            return false;
        }
        const ViewEntry* view = dlg->PreviewHost()->GetView(i);
        if (view->width != g_request.width || view->height != g_request.height) {
            Refuse(camera + " opened at " + std::to_string(view->width) + "x" + std::to_string(view->height) +
                   ", not " + std::to_string(g_request.width) + "x" + std::to_string(g_request.height));
            return false;
        }
    }
    // The list shows the opened cameras checked; they are open already, so
    // the check is not the user's open command.
    QListWidget* list = dlg->CameraList();
    const QSignalBlocker quiet(list);
    for (int i = 0; i < g_request.count; ++i)
        list->item(i)->setCheckState(Qt::Checked);
    return true;
}

// Ticks camera `index` of the list, as a user would, and once it is open
// the next, until all asked for are open.
void CheckCameras(CVistrelDlg* dlg, int index, const std::function<void()>& then) {
    if (index == g_request.count) {
        then();
        return;
    }
    RunRefusingModalWindows([dlg, index] {
        dlg->CameraList()->item(index)->setCheckState(Qt::Checked);
        return true;
    });
    WaitFor("camera " + std::to_string(index + 1) + " did not open", [dlg, index, then] {
        if (dlg->OpenCount() <= index)
            return false;
        CheckCameras(dlg, index + 1, then);
        return true;
    });
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Presented pictures of the camera with that id, or -1 once its view is closed.
int PresentCountOf(CVistrelDlg* dlg, int camera_id) {
    CVistrelPreviewDlg* preview = dlg->PreviewHost();
    for (int i = 0; i < preview->GetViewCount(); ++i)
        if (const ViewEntry* entry = preview->GetView(i); entry->cameraId == camera_id)
            return platform::ui::QtWindow::from(entry->view->GetSafeHwnd())->present_count();
    return -1;
}

struct CameraCount {
    int id;
    int presented;
};

void WriteStats(CVistrelDlg* dlg, FILE* out, const std::vector<CameraCount>& cameras, double cpu_used) {
    const int seconds = g_request.seconds;
    for (size_t n = 0; n < cameras.size(); ++n) {
        const int now = PresentCountOf(dlg, cameras[n].id);
        if (now < 0)
            std::fprintf(out, "camera %zu closed\n", n + 1);
        else
            std::fprintf(out, "camera %zu presented_per_second %.2f\n", n + 1,
                         double(now - cameras[n].presented) / seconds);
    }
    std::fprintf(out, "cpu_seconds_per_second %.3f\n", cpu_used / seconds);
}

// Asked before a recording starts, so that a statistics file that cannot be
// written is refused with nothing recorded; the file itself is made only as
// the measurement begins, which is what a watcher waits for.
bool StatsFileWritable() {
    const std::filesystem::path path(g_request.stats);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::error_code error;
    const bool writable = !std::filesystem::is_directory(path, error) && access(folder.c_str(), W_OK | X_OK) == 0 &&
                          (access(path.c_str(), F_OK) != 0 || access(path.c_str(), W_OK) == 0);
    if (!writable)
        Refuse("the statistics cannot be written to " + g_request.stats);
    return writable;
}

// Makes the statistics file empty, so a watcher knows the measurement is
// about to begin.
bool MakeStatsFile() {
    const std::string& path = g_request.stats;
    FILE* out = std::fopen(path.c_str(), "w");
    if (!out) {
        Refuse("the statistics cannot be written to " + path);
        return false;
    }
    std::fclose(out);
    MadeFile(path);
    return true;
}

// Writes each opened camera's presented pictures per second over the coming
// seconds ("camera <n> closed" for one closed meanwhile) and the process's
// CPU seconds per second into the statistics file, then closes the window.
void MeasureThenClose(CVistrelDlg* dlg) {
    std::vector<CameraCount> cameras;
    for (int i = 0; i < g_request.count; ++i) {
        const int id = dlg->PreviewHost()->GetView(i)->cameraId;
        cameras.push_back({id, PresentCountOf(dlg, id)});
    }
    const std::string path = g_request.stats;
    const double cpu = CpuSeconds();
    QTimer::singleShot(g_request.seconds * 1000, dlg, [dlg, path, cameras, cpu] {
        const double used = CpuSeconds() - cpu;
        if (FILE* out = std::fopen(path.c_str(), "w")) {
            WriteStats(dlg, out, cameras, used);
            std::fclose(out);
        }
        dlg->PrepareClose(FALSE);
    });
}

// Clicks the asked layout's button, as a user would.
bool ClickLayout(CVistrelDlg* dlg) {
    const int layout = g_request.layout;
    auto* button =
        qobject_cast<QAbstractButton*>(dlg->RecordingIndicator()->GetDlgItem(CVistrelShowDlg::IDC_PIP + layout));
    return ClickButton(button, "the layout " + std::to_string(layout) + " button",
                       " with " + Counted(g_request.count, "camera") + " open");
}

// Counts the frame-rate notices the main window gets and, with a file, writes
// one line per notice: "<ms since the cameras were opened> firstframe" or
// "<ms> fps <camera id> <frames>".
bool WatchNotices(CVistrelDlg* dlg) {
    static std::unique_ptr<FILE, int (*)(FILE*)> out(nullptr, &std::fclose);
    if (!g_request.notices.empty()) {
        out.reset(std::fopen(g_request.notices.c_str(), "w"));
        if (!out) {
            Refuse("the notices cannot be written to " + g_request.notices);
            return false;
        }
        MadeFile(g_request.notices);
    }
    const auto start = std::chrono::steady_clock::now();
    dlg->WatchMessages([start](UINT msg, WPARAM wparam, LPARAM lparam) {
        if (msg != WM_MSG_FIRSTFRAME && msg != WM_MSG_FPS)
            return;
        g_fps_notices += msg == WM_MSG_FPS;
        if (!out)
            return;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (msg == WM_MSG_FPS)
            std::fprintf(out.get(), "%lld fps %d %d\n", static_cast<long long>(ms.count()), int(wparam), int(lparam));
        else
            std::fprintf(out.get(), "%lld firstframe\n", static_cast<long long>(ms.count()));
        std::fflush(out.get());
    });
    return true;
}

// Runs act once the opened cameras show pictures. With the manual
// frame-rate clock, each view's clock ticks once first and act waits for
// every view's notice.
void WhenCamerasShow(CVistrelDlg* dlg, const std::function<void()>& act) {
    WaitFor("the cameras did not show pictures", [dlg, act] {
        if (!CamerasShowing(dlg))
            return false;
        if (g_request.tick_fps)
            for (int i = 0; i < g_request.count; ++i)
                dlg->PreviewHost()->GetView(i)->view->TickFps();
        WaitFor("the frame-rate notices did not come", [act] {
            if (g_request.tick_fps && g_fps_notices < g_request.count)
                return false;
            act();
            return true;
        });
        return true;
    });
}

// Starts a recording without a countdown, as the record button does.
bool Record(CVistrelDlg* dlg) {
    const bool started = RunRefusingModalWindows([dlg] {
        dlg->SendMessage(WM_MSG_RECORD, 1, 1);
        return dlg->PreviewHost()->IsRecording() != 0;
    });
    if (!started)
        Refuse("the recording did not start");
    return started;
}

// Once the window has settled in its layout: the screenshot, the recording
// and the measurement asked for. Whatever can be refused comes before the
// recording, which a refusal would leave behind.
void FinishRequest(CVistrelDlg* dlg) {
    const int shown = dlg->PreviewHost()->GetLayoutMode();
    if (g_request.layout >= 0 && shown != g_request.layout) {
        Refuse("the preview shows layout " + std::to_string(shown) + ", not " + std::to_string(g_request.layout));
        return;
    }
    const bool measure = !g_request.stats.empty();
    if ((!g_request.shot.empty() && !SaveScreenshot(dlg, g_request.shot)) || (measure && !StatsFileWritable()) ||
        (g_request.record && !Record(dlg)) || (measure && !MakeStatsFile()))
        return;
    if (measure)
        MeasureThenClose(dlg);
    else if (!g_request.shot.empty())
        dlg->PrepareClose(FALSE);
}

void ActOnCameras(CVistrelDlg* dlg) {
    if (g_request.maximize)
        dlg->showMaximized();
    if (g_request.layout >= 0 && !ClickLayout(dlg))
        return;
    // A new layout's pictures come with the next frames.
    const bool settling = g_request.maximize || g_request.layout >= 0;
    QTimer::singleShot(settling ? 1500 : 0, dlg, [dlg] {
        if (!Refused())
            FinishRequest(dlg);
    });
}

void RunCameraRequest(CVistrelDlg* dlg) {
    CVistrelVideoDlg::UseManualFpsClock(g_request.tick_fps);
    if (!WatchNotices(dlg) || !EnoughListed(dlg))
        return;
    const auto act = [dlg] { WhenCamerasShow(dlg, [dlg] { ActOnCameras(dlg); }); };
    if (g_request.tick)
        CheckCameras(dlg, 0, act);
    else if (OpenCameras(dlg))
        act();
}

}  // namespace

bool ReadCameraTestHooks() {
    const std::string open = HookValue("VISTREL_TEST_OPEN");
    if (!open.empty() && !ReadOpen(open))
        return false;
    if (!ReadNumber("VISTREL_TEST_CHECK", 1, CVistrelPreviewDlg::kMaxViews, &g_request.count))
        return false;
    g_request.tick = open.empty() && g_request.count > 0;
    return ReadCameraUse();
}

void InstallCameraTestHooks() {
    if (g_request.count > 0)
        WhenShown(RunCameraRequest, 300);
}
