// The test copy's hooks for live cameras (see test_hooks.h).
#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTimer>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/qt_window.h"
#include "vistrel/camera/vistrel_preview_dlg.h"
#include "vistrel/camera/vistrel_show_dlg.h"
#include "vistrel/camera/vistrel_video_dlg.h"
#include "vistrel/shell_core/private_messages.h"
#include "vistrel/shell/vistrel_dlg.h"
#include "vistrel/test_hooks.h"

namespace {

constexpr int kRefusedExitCode = 3;

int g_opened = 0;
int g_fps_notices = 0;
bool g_refused = false;

platform::ui::QtWindow* ViewWindow(CVistrelDlg* dlg, int index) {
    return platform::ui::QtWindow::from(dlg->PreviewHost()->GetView(index)->view->GetSafeHwnd());
}

// Every opened camera has presented a few pictures.
bool CamerasShowing(CVistrelDlg* dlg) {
    if (dlg->PreviewHost()->GetViewCount() < g_opened)
        return false;
    for (int i = 0; i < g_opened; ++i)
        if (ViewWindow(dlg, i)->present_count() < 5)
            return false;
    return true;
}

// Ends the run as a hook that cannot do what it was asked: the reason on
// standard error, the main window closed, and the program's exit code
// kRefusedExitCode, rather than going on with something else.
void Refuse(CVistrelDlg* dlg, const std::string& why) {
    std::fprintf(stderr, "vistrel test hook refused: %s\n", why.c_str());
    g_refused = true;
    dlg->PrepareClose(FALSE);
}

std::string CamerasText(int count) { return std::to_string(count) + (count == 1 ? " camera" : " cameras"); }

// Opens the first N listed cameras through the main dialog, as ticking them
// in the list does, one right after the other; each must open at W x H.
bool OpenCameras(CVistrelDlg* dlg, const char* spec) {
    int count = 0, width = 640, height = 480;
    std::sscanf(spec, "%d:%dx%d", &count, &width, &height);
    std::vector<std::u16string> paths;
    for (const auto& entry : dlg->Entries())
        if (int(paths.size()) < count)
            paths.push_back(entry->path);
    for (const std::u16string& path : paths) {
        if (dlg->OpenCamera(path) != 0) {
            Refuse(dlg, "camera " + std::to_string(g_opened + 1) + " did not open");
            return false;
        }
        const ViewEntry* view = dlg->PreviewHost()->GetView(g_opened++);
        if (view->width != width || view->height != height) {
            Refuse(dlg, "camera " + std::to_string(g_opened) + " opened at " + std::to_string(view->width) + "x" +
                            std::to_string(view->height) + ", not " + std::to_string(width) + "x" +
                            std::to_string(height));
            return false;
        }
    }
    if (g_opened < count) {
        Refuse(dlg, "only " + CamerasText(g_opened) + " listed");
        return false;
    }
    // The list shows the opened cameras checked; they are open already, so
    // the check is not the user's open command.
    QListWidget* list = dlg->CameraList();
    const QSignalBlocker quiet(list);
    for (int i = 0; i < list->count() && i < g_opened; ++i)
        list->item(i)->setCheckState(Qt::Checked);
    return true;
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

// Writes each opened camera's presented pictures per second over the coming
// seconds ("camera <n> closed" for one closed meanwhile) and the process's
// CPU seconds per second, then closes the window. The file is made empty at
// the start, so a watcher knows when the measurement began.
void MeasureThenClose(CVistrelDlg* dlg, const QString& file, int seconds) {
    struct Camera {
        int id;
        int presented;
    };
    auto cameras = std::make_shared<std::vector<Camera>>();
    for (int i = 0; i < g_opened; ++i) {
        const int id = dlg->PreviewHost()->GetView(i)->cameraId;
        cameras->push_back({id, PresentCountOf(dlg, id)});
    }
    const QByteArray path = file.toLocal8Bit();
    if (FILE* out = std::fopen(path.constData(), "w"))
        std::fclose(out);
    const double cpu = CpuSeconds();
    QTimer::singleShot(seconds * 1000, dlg, [dlg, path, seconds, cameras, cpu] {
        const double used = CpuSeconds() - cpu;
        if (FILE* out = std::fopen(path.constData(), "w")) {
            for (size_t n = 0; n < cameras->size(); ++n) {
                const int now = PresentCountOf(dlg, (*cameras)[n].id);
                if (now < 0)
                    std::fprintf(out, "camera %zu closed\n", n + 1);
                else
                    std::fprintf(out, "camera %zu presented_per_second %.2f\n", n + 1,
                                 double(now - (*cameras)[n].presented) / seconds);
            }
            std::fprintf(out, "cpu_seconds_per_second %.3f\n", used / seconds);
            std::fclose(out);
        }
        dlg->PrepareClose(FALSE);
    });
}

// Ticks the first count cameras of the list one after the other, as a user
// would: each tick opens its camera through the main dialog.
void CheckCameras(CVistrelDlg* dlg, int count) {
    g_opened = count;
    Poll([dlg, count] {
        const int open = dlg->OpenCount();
        if (open >= count)
            return true;
        QListWidgetItem* item = dlg->CameraList()->item(open);
        if (item && item->checkState() != Qt::Checked)
            item->setCheckState(Qt::Checked);
        return false;
    });
}

// Maximises the window when asked.
bool MaximizeAsAsked(CVistrelDlg* dlg) {
    const char* max = std::getenv("VISTREL_TEST_MAXIMIZE");
    if (!max || *max != '1')
        return false;
    dlg->showMaximized();
    return true;
}

// The layout asked for (0, 1 or 2), or -1.
int AskedLayout() {
    const char* layout = std::getenv("VISTREL_TEST_LAYOUT");
    return layout && *layout ? std::atoi(layout) : -1;
}

// Clicks the asked layout's button, as a user would; a button the user could
// not click refuses the run.
bool ClickLayout(CVistrelDlg* dlg, int layout) {
    auto* button =
        qobject_cast<QAbstractButton*>(dlg->RecordingIndicator()->GetDlgItem(CVistrelShowDlg::IDC_PIP + layout));
    if (!button || !button->isEnabled()) {
        Refuse(dlg, "the layout " + std::to_string(layout) + " button is " + (button ? "disabled" : "missing") +
                        " with " + CamerasText(g_opened) + " open");
        return false;
    }
    button->click();
    return true;
}

// Counts the frame-rate notices the main window gets and, with a file, writes
// one line per notice: "<ms since the cameras were opened> firstframe" or
// "<ms> fps <camera id> <frames>".
void WatchNotices(CVistrelDlg* dlg, const char* file) {
    static std::unique_ptr<FILE, int (*)(FILE*)> out(nullptr, &std::fclose);
    if (file && *file)
        out.reset(std::fopen(file, "w"));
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
}

// Runs act once the opened cameras show pictures (at once when none was
// asked for). With the manual frame-rate clock, each view's clock ticks
// once first and act waits for every view's notice.
void WhenCamerasShow(CVistrelDlg* dlg, bool tick_fps, const std::function<void()>& act) {
    Poll([dlg, tick_fps, act] {
        if (!CamerasShowing(dlg))
            return false;
        if (tick_fps)
            for (int i = 0; i < g_opened; ++i)
                dlg->PreviewHost()->GetView(i)->view->TickFps();
        Poll([tick_fps, act] {
            if (tick_fps && g_fps_notices < g_opened)
                return false;
            act();
            return true;
        });
        return true;
    });
}

}  // namespace

void InstallCameraTestHooks(CVistrelDlg* dlg) {
    const char* open = std::getenv("VISTREL_TEST_OPEN");
    const char* check = std::getenv("VISTREL_TEST_CHECK");
    if ((!open || !*open) && (!check || !*check))
        return;
    const char* stats = std::getenv("VISTREL_TEST_STATS");
    const char* shot = std::getenv("VISTREL_TEST_LIVE_SCREENSHOT");
    const char* seconds = std::getenv("VISTREL_TEST_SECONDS");
    const bool record = std::getenv("VISTREL_TEST_RECORD") != nullptr;
    const QString stats_file = stats ? QString::fromLocal8Bit(stats) : QString();
    const QString shot_file = shot ? QString::fromLocal8Bit(shot) : QString();
    const int stats_seconds = seconds && std::atoi(seconds) > 0 ? std::atoi(seconds) : 10;
    const char* tick = std::getenv("VISTREL_TEST_FPS_TICK");
    const bool tick_fps = tick && *tick == '1';
    CVistrelVideoDlg::UseManualFpsClock(tick_fps);
    WatchNotices(dlg, std::getenv("VISTREL_TEST_NOTICES"));
    if (open && *open) {
        if (!OpenCameras(dlg, open))
            return;
    } else {
        CheckCameras(dlg, std::atoi(check));
    }
    WhenCamerasShow(dlg, tick_fps, [=] {
        const bool maximized = MaximizeAsAsked(dlg);
        const int layout = AskedLayout();
        if (layout >= 0 && !ClickLayout(dlg, layout))
            return;
        // A new layout's pictures come with the next frames.
        QTimer::singleShot(maximized || layout >= 0 ? 1500 : 0, dlg, [=] {
            if (layout >= 0 && dlg->PreviewHost()->GetLayoutMode() != layout) {
                Refuse(dlg, "the preview shows layout " + std::to_string(dlg->PreviewHost()->GetLayoutMode()) +
                                ", not " + std::to_string(layout));
                return;
            }
            if (!shot_file.isEmpty()) {
                dlg->grab().save(shot_file);
                if (stats_file.isEmpty())
                    dlg->PrepareClose(FALSE);
            }
            if (record)
                dlg->SendMessage(WM_MSG_RECORD, 1, 1);
            if (!stats_file.isEmpty())
                MeasureThenClose(dlg, stats_file, stats_seconds);
        });
    });
}

int TestHooksExitCode(int code) { return g_refused ? kRefusedExitCode : code; }
