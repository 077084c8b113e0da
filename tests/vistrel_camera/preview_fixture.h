// The preview host on rig cameras: a stand-in main dialog that keeps the
// messages it gets, and a fixture that opens rig cameras in a preview.
#pragma once
#include <gtest/gtest.h>

#include <QImage>
#include <QThreadPool>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/qt_window.h"
#include "tests/support/test_env.h"
#include "tests/ui/qt_app.h"
#include "vistrel/camera/vistrel_preview_dlg.h"
#include "vistrel/camera/vistrel_video_dlg.h"
#include "vistrel/shell_core/private_messages.h"

namespace previewtest {

namespace fs = std::filesystem;

// One rig camera: its name, MJPEG sizes at 30 fps, picture and faults.
struct RigCamera {
    std::string name;
    std::string picture = R"({"kind": "quadrants"})";
    std::string faults = "{}";
    int fps = 30;
};

inline void WriteRig(const std::vector<RigCamera>& cameras) {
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

inline std::u16string RigPath(const std::string& name) {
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
    void SetUp() override {
        CVistrelVideoDlg::UseManualFpsClock(true);
        // ThreadSanitizer starts a helper thread of its own with the first
        // thread the process makes: made here, no count below sees it come.
        std::thread([] {}).join();
        FillQtPool();
    }

    // Qt's image work runs on its global pool, whose threads come and go and
    // name themselves only once running: a count could catch one being born
    // or expiring. Filled to its bound once and never expiring, the pool is a
    // fixed set of threads that every count sees alike. (Waiting for the pool
    // to be done would end its threads.)
    static void FillQtPool() {
        QThreadPool* pool = QThreadPool::globalInstance();
        pool->setExpiryTimeout(-1);
        auto all_running = std::make_shared<std::latch>(pool->maxThreadCount() + 1);
        for (int i = 0; i < pool->maxThreadCount(); ++i)
            pool->start([all_running] { all_running->arrive_and_wait(); });
        all_running->arrive_and_wait();
    }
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
        camera.log = JUL_Log_Create(LogPath(id).u16string().c_str(), log_levels_, 0);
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

    bool WaitForFirstFrames(int count) {
        return uitest::PumpUntil([&] { return host_->Count(WM_MSG_FIRSTFRAME) >= count; });
    }

    int LogCount(int id, const std::string& line, bool prefix = false) {
        int n = 0;
        for (const std::string& m : testenv::log_messages(LogPath(id)))
            n += prefix ? m.starts_with(line) : m == line;
        return n;
    }

    // Lines that end so, for the libraries' traces, which begin with their object's address.
    int LogCountEndingWith(int id, const std::string& end) {
        int n = 0;
        for (const std::string& m : testenv::log_messages(LogPath(id)))
            n += m.ends_with(end);
        return n;
    }

    Host* host_ = nullptr;
    // Levels of the camera logs opened from now on.
    int log_levels_ = 7;
    std::map<int, CameraEntry> cameras_;
};

// Within 40 of each channel: MJPEG and scaling blur colours a little.
inline bool Near(QRgb pixel, QColor want) {
    return std::abs(qRed(pixel) - want.red()) < 40 && std::abs(qGreen(pixel) - want.green()) < 40 &&
           std::abs(qBlue(pixel) - want.blue()) < 40;
}

}  // namespace previewtest
