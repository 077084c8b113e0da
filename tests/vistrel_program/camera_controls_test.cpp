// The main dialog with a live rig camera: its options page's controls reach
// the camera and its view through the main dialog's handlers.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTabBar>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/quenlo/rig_fixture.h"
#include "tests/support/test_env.h"
#include "tests/ui/combo_pick.h"
#include "tests/ui/qt_app.h"
#include "tests/vistrel_program/dialog_helpers.h"
#include "vistrel/camera/vistrel_opt_dlg.h"
#include "vistrel/camera/vistrel_grab_dlg.h"
#include "vistrel/camera/vistrel_preview_dlg.h"
#include "vistrel/camera/vistrel_record.h"
#include "vistrel/camera/vistrel_shade_dlg.h"
#include "vistrel/camera/vistrel_show_dlg.h"
#include "vistrel/camera/vistrel_video_dlg.h"
#include "vistrel/shell/frame_edges.h"
#include "vistrel/shell_core/private_messages.h"
#include "vistrel/shell_ui/vistrel_opt_tab.h"

namespace {

namespace fs = std::filesystem;

const GUID kUnitSet = {0x63610682, 0x5070, 0x49AB, {0xB8, 0xCC, 0xB3, 0x85, 0x5E, 0x8D, 0x22, 0x1D}};

class LiveDlg : public CVistrelDlg {
protected:
    void InstallCrashHandler(const std::u16string&) override {}
    void ShowPurchaseChannel() override {}
};

class CameraControlsTest : public testing::Test {
protected:
    void SetUp() override {
        PrepareMainDialogRun();
        CVistrelVideoDlg::UseManualFpsClock(true);
        const auto rig = testenv::home() / "rig.json";
        std::ofstream(rig) << quenlo_test::rig_json({quenlo_test::camera_json(
            "Desk Cam",
            R"({"format": "MJPG", "width": 1280, "height": 720, "intervals": [[1, 30]]},
               {"format": "MJPG", "width": 640, "height": 360, "intervals": [[1, 30]]},
               {"format": "YUY2", "width": 640, "height": 480, "intervals": [[1, 30]]},
               {"format": "YUY2", "width": 1280, "height": 720, "intervals": [[1, 10]]})",
            R"("controls": {
                 "focus": {"min": 0, "max": 250, "step": 5, "default": 30, "value": 40, "caps": ["auto", "manual"]},
                 "exposure": {"min": -11, "max": -2, "step": 1, "default": -6, "caps": ["auto", "manual"]}},
               "extension_units": [{"guid": "63610682-5070-49AB-B8CC-B3855E8D221D", "unit": 4,
                                    "selectors": [{"id": 18, "data": "7a2101000000"}]}])",
            "1bcf", "0001")},
            {R"({"name": "Desk Mic"})", R"({"name": "Headset"})"});
        setenv("QUENLO_RIG", rig.c_str(), 1);
        fs::create_directories(photos_);
        fs::create_directories(info_);
        std::ofstream(info_ / "config.ini") << "[SettingInfo]\nPhotoStoragePath=" << photos_.string()
                                             << "/\nPhotoFormat=0\n";
    }
    void TearDown() override {
        CVistrelVideoDlg::UseManualFpsClock(false);
        unsetenv("QUENLO_RIG");
    }

    // The main window shown with the rig's camera open: its options page.
    static CVistrelOptDlg* ShowWithCameraOpen(LiveDlg& dlg) {
        dlg.Create(nullptr);
        dlg.resize(1280, 800);
        dlg.show();
        return OpenTheOnlyCamera(dlg);
    }

    // The size of the photo the capture panel's button takes next.
    QSize PhotoSize(CVistrelDlg& dlg) {
        const size_t before = Photos().size();
        static_cast<QAbstractButton*>(dlg.CapturePanel()->GetDlgItem(CVistrelGrabDlg::IDC_PHOTO))->click();
        QSize size;
        uitest::PumpUntil([&] {
            const std::vector<fs::path> photos = Photos();
            if (photos.size() > before)
                size = QImageReader(QString::fromStdString(photos.back().string())).size();
            return size.isValid();
        });
        return size;
    }

    std::vector<fs::path> Photos() const {
        std::vector<fs::path> photos(fs::directory_iterator(photos_), fs::directory_iterator{});
        std::sort(photos.begin(), photos.end(), [](const fs::path& a, const fs::path& b) {
            return fs::last_write_time(a) < fs::last_write_time(b);
        });
        return photos;
    }

    const fs::path photos_ = testenv::home() / "photos";
    const fs::path info_ = testenv::home() / ".local/share/VistrelInfo";
};

TEST_F(CameraControlsTest, OptionsPageDrivesTheLiveCamera) {
    LiveDlg dlg;
    CVistrelOptDlg* page = ShowWithCameraOpen(dlg);
    ASSERT_TRUE(page);
    CVistrelVideoDlg* view = dlg.PreviewHost()->GetView(0)->view;
    const device_handle device = view->Device();

    // Read at start: continuous autofocus through the unit.
    EXPECT_TRUE(static_cast<QAbstractButton*>(page->GetDlgItem(CVistrelOptDlg::IDC_AF_CONTINUOUS))->isChecked());
    static_cast<QAbstractButton*>(page->GetDlgItem(CVistrelOptDlg::IDC_EXPOSURE_UP))->click();
    static_cast<QAbstractButton*>(page->GetDlgItem(CVistrelOptDlg::IDC_AF_SINGLE))->click();
    static_cast<QAbstractButton*>(page->GetDlgItem(CVistrelOptDlg::IDC_ROTATE_LEFT))->click();
    static_cast<QAbstractButton*>(page->GetDlgItem(CVistrelOptDlg::IDC_MIRROR_HORIZONTAL))->click();
    // Effects are offered where the renderer can draw them.
    auto* shade = page->findChild<CVistrelShadeDlg*>();
    ASSERT_TRUE(shade);
    const bool effects = dlg.PreviewHost()->IsGLLabel(dlg.Entries()[0]->id);
    EXPECT_EQ(shade->GetDlgItem(CVistrelShadeDlg::IDC_GRAY)->isEnabled(), effects);
    static_cast<QAbstractButton*>(shade->GetDlgItem(CVistrelShadeDlg::IDC_GRAY))->click();
    dlg.PostMessage(WM_MSG_FPS, WPARAM(dlg.Entries()[0]->id), 25);
    uitest::Pump();

    control_property exposure{};
    ASSERT_EQ(JDL_GetControlPropertyRange(device, CTRL_Exposure, &exposure), 0);
    EXPECT_EQ(exposure.flags, CONTROL_FLAGS_MANUAL);
    EXPECT_EQ(exposure.value, -5);
    uint8_t unit[6] = {};
    ASSERT_EQ(JDL_RecvInstruct(device, &kUnitSet, 18, unit, 6), 0);
    EXPECT_EQ(unit[2], 2);
    const render_params state = view->RenderState();
    EXPECT_EQ(state.flip, 2);
    EXPECT_EQ(state.rotation, 360 - 270);
    EXPECT_EQ(state.filter, effects ? 3 : 0);
    EXPECT_EQ(page->findChild<QLabel*>("fps")->text(), "25");

    // The recording indicator's focus trigger reaches every camera.
    uint8_t other[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(JDL_SendInstruct(device, &kUnitSet, 18, other, 6), 0);
    static_cast<QAbstractButton*>(dlg.RecordingIndicator()->GetDlgItem(CVistrelShowDlg::IDC_FOCUS))->click();
    uitest::Pump();
    ASSERT_EQ(JDL_RecvInstruct(device, &kUnitSet, 18, unit, 6), 0);
    EXPECT_EQ(unit[2], 2);
    EXPECT_EQ(unit[0], 0x7A);

    // A new resolution restarts the camera in that mode.
    ASSERT_TRUE(uitest::PickText(static_cast<QComboBox*>(page->GetDlgItem(CVistrelOptDlg::IDC_RESOLUTION)),
                                 "640 x 360", uitest::Pick::mouse));
    EXPECT_EQ(dlg.PreviewHost()->GetView(0)->width, 640);
    EXPECT_TRUE(dlg.PreviewHost()->GetView(0)->view->IsRunning());
    dlg.PrepareClose(FALSE);
}

// Every box of the main window is chosen in as a user chooses: its list
// opens and a row is picked, with the mouse and with the keys. A box must
// keep the row picked although it rebuilds its list as the list closes.
TEST_F(CameraControlsTest, ChoicesPickedInTheOpenListsReachTheCameraAndThePanels) {
    const struct {
        uitest::Pick how;
        const char* microphone;
        const char* countdown;
        int countdown_choice;
    } passes[] = {{uitest::Pick::mouse, "Headset", "10s", 2}, {uitest::Pick::keys, "Desk Mic", "5s", 1}};
    {
        LiveDlg dlg;
        CVistrelOptDlg* page = ShowWithCameraOpen(dlg);
        ASSERT_TRUE(page);
        auto* formats = static_cast<QComboBox*>(page->GetDlgItem(CVistrelOptDlg::IDC_FORMAT));
        auto* resolutions = static_cast<QComboBox*>(page->GetDlgItem(CVistrelOptDlg::IDC_RESOLUTION));
        auto* microphones = static_cast<QComboBox*>(dlg.AudioPanel()->GetDlgItem(CVistrelRecord::IDC_AUDIO_DEVICE));
        auto* countdown = static_cast<QComboBox*>(dlg.AudioPanel()->GetDlgItem(CVistrelRecord::IDC_COUNTDOWN_CHOICE));
        auto* countdown_on = static_cast<QAbstractButton*>(dlg.AudioPanel()->GetDlgItem(CVistrelRecord::IDC_COUNTDOWN));
        ASSERT_EQ(PhotoSize(dlg), QSize(1280, 720));

        // Each step: the box, the row picked, the mode the camera runs then.
        const struct {
            QComboBox* box;
            const char* row;
            QSize mode;
        } steps[] = {
            {resolutions, "640 x 360", {640, 360}},
            {formats, "YUV", {1280, 720}},  // no 640 x 360 in YUV: its first mode
            {resolutions, "640 x 480", {640, 480}},
            {formats, "MJPEG", {1280, 720}},  // nor 640 x 480 in MJPEG
        };
        for (const auto& pass : passes) {
            SCOPED_TRACE(uitest::PickName(pass.how));
            for (const auto& step : steps) {
                SCOPED_TRACE(step.row);
                ASSERT_TRUE(uitest::PickText(step.box, step.row, pass.how));
                EXPECT_EQ(step.box->currentText(), step.row);
                EXPECT_EQ(resolutions->currentText(), QStringLiteral("%1 x %2").arg(step.mode.width()).arg(step.mode.height()));
                EXPECT_EQ(PhotoSize(dlg), step.mode);
            }
            ASSERT_TRUE(uitest::PickText(microphones, pass.microphone, pass.how));
            EXPECT_EQ(dlg.AudioPanel()->GetSelectedDeviceName(), QString(pass.microphone).toStdU16String());
            countdown_on->click();
            ASSERT_TRUE(uitest::PickText(countdown, pass.countdown, pass.how));
            EXPECT_EQ(dlg.AudioPanel()->GetCountdownChoice(), pass.countdown_choice);
            countdown_on->click();
        }
        dlg.PrepareClose(FALSE);
    }
    // The camera's log, complete once the window has gone.
    std::vector<std::string> changes;
    for (const std::string& line : testenv::log_messages(info_ / "Camera_1.log"))
        if (line.find("CVistrelVideoDlg::ChangeRes start") != std::string::npos)
            changes.push_back(line);
    const std::vector<std::string> pass = {
        "CVistrelVideoDlg::ChangeRes start :1, 640, 360", "CVistrelVideoDlg::ChangeRes start :2, 1280, 720",
        "CVistrelVideoDlg::ChangeRes start :2, 640, 480", "CVistrelVideoDlg::ChangeRes start :1, 1280, 720"};
    std::vector<std::string> both = pass;
    both.insert(both.end(), pass.begin(), pass.end());
    EXPECT_EQ(changes, both);
}

using ScreenDlg = OnScreen<LiveDlg>;

// The tops of the options page's controls that its scrolled pane shows
// whole: the rows a user sees.
std::vector<int> ShownRows(CVistrelOptDlg* page) {
    auto* pane = page->findChild<QScrollArea*>();
    std::vector<int> rows;
    for (QWidget* control : pane->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QRect place(control->mapTo(pane->viewport(), QPoint(0, 0)), control->size());
        if (control->isVisibleTo(page) && pane->viewport()->rect().contains(place))
            rows.push_back(control->y());
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// A mode of another aspect picked in the resolution list resizes the window
// about its centre (where the work area leaves room) and keeps it wholly on
// the work area; picking the first aspect again gives the window back
// exactly as it was, with the same rows of the options page, on a small and
// a large screen, wherever and at whatever size the user left it. A window
// the user moves in between keeps the centre the user gave it instead.
TEST_F(CameraControlsTest, AResolutionRoundTripGivesTheWindowBackAsItWas) {
    const QRect small{0, 0, 1366, 768};
    const QRect large{0, 0, 1920, 1080};
    const QRect large_panel{0, 40, 1920, 1040};  // a 40-pixel panel along the top
    const struct Case {
        const char* what;
        QRect work;
        const char* start;  // the resolution the window starts at
        QPoint move_to;     // where the user puts it; (-1, -1) leaves it where it opened
        int drag_right;     // pixels the user first drags its right edge by
        bool centred;       // the work area leaves room for the other aspect about the centre
        bool move_between;  // the user moves it by (40, -30) at the other aspect
    } cases[] = {
        {"small screen, where it opened", small, "1280 x 720", {-1, -1}, 0, false, false},
        {"small screen, at the bottom", small, "1280 x 720", {0, 51}, 0, false, false},
        {"small screen, narrowed and placed", small, "1280 x 720", {150, 30}, -300, false, false},
        {"small screen, from 4:3", small, "640 x 480", {-1, -1}, 0, false, false},
        {"large screen, where it opened", large, "1280 x 720", {-1, -1}, 0, true, false},
        {"large screen, near the top", large, "1280 x 720", {12, 79}, 0, false, false},
        {"large screen, at the bottom right", large, "1280 x 720", {425, 290}, 0, false, false},
        {"large screen, widened and placed", large, "1280 x 720", {100, 100}, 300, false, false},
        {"large screen, from 4:3", large, "640 x 480", {300, 20}, 0, false, false},
        {"large screen under a panel", large_panel, "1280 x 720", {12, 79}, 0, false, false},
        {"large screen, moved in between", large, "1280 x 720", {-1, -1}, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenDlg dlg(c.work);
        dlg.Create(nullptr);
        dlg.show();
        auto* page = OpenTheOnlyCamera(dlg);
        ASSERT_TRUE(page);
        auto* formats = static_cast<QComboBox*>(page->GetDlgItem(CVistrelOptDlg::IDC_FORMAT));
        auto* resolutions = static_cast<QComboBox*>(page->GetDlgItem(CVistrelOptDlg::IDC_RESOLUTION));
        // Picks a mode of the YUV list, which holds both aspects, and waits
        // for the preview to take it.
        auto pick = [&](const char* mode) {
            const double aspect = QString(mode) == "640 x 480" ? 4.0 / 3.0 : 16.0 / 9.0;
            if (!uitest::PickText(resolutions, mode, uitest::Pick::mouse))
                return false;
            const bool settled = uitest::PumpUntil([&] {
                const QRect preview = dlg.PreviewHost()->geometry();
                return std::abs(double(preview.width()) / preview.height() - aspect) < 0.01;
            });
            uitest::Pump();
            return settled;
        };
        ASSERT_TRUE(uitest::PickText(formats, "YUV", uitest::Pick::mouse));
        ASSERT_TRUE(pick(c.start));
        if (c.drag_right) {
            QWidget* grip = dlg.Edges()->Grip(SizingEdge::right);
            const QRect before = dlg.geometry();
            const QPoint at = grip->mapToGlobal(QPoint(1, 1));
            for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseMove, QEvent::MouseButtonRelease}) {
                const QPoint to = type == QEvent::MouseButtonPress ? at : at + QPoint(c.drag_right, 0);
                QMouseEvent event(type, grip->mapFromGlobal(to), to,
                                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                                  Qt::NoModifier);
                QApplication::sendEvent(grip, &event);
            }
            ASSERT_TRUE(uitest::PumpUntil([&] { return dlg.geometry() != before; }));
            uitest::Pump();
        }
        if (c.move_to != QPoint(-1, -1)) {
            dlg.move(c.move_to);
            uitest::Pump();
        }
        const QRect start = dlg.frameGeometry();
        ASSERT_TRUE(c.work.contains(start)) << Geometry(start);
        const std::vector<int> rows = ShownRows(page);

        const char* other = QString(c.start) == "640 x 480" ? "1280 x 720" : "640 x 480";
        ASSERT_TRUE(pick(other));
        const QRect between = dlg.frameGeometry();
        EXPECT_TRUE(c.work.contains(between)) << Geometry(between);
        if (c.centred) {
            EXPECT_LE(std::abs(between.center().x() - start.center().x()), 1) << Geometry(between);
            EXPECT_LE(std::abs(between.center().y() - start.center().y()), 1) << Geometry(between);
        }
        if (c.move_between) {
            dlg.move(dlg.pos() + QPoint(40, -30));
            uitest::Pump();
        }
        const QRect moved = dlg.frameGeometry();
        ASSERT_TRUE(pick(c.start));
        const QRect end = dlg.frameGeometry();
        if (c.move_between) {
            EXPECT_EQ(end.size(), start.size());
            EXPECT_LE(std::abs(end.center().x() - moved.center().x()), 1) << Geometry(end);
            EXPECT_LE(std::abs(end.center().y() - moved.center().y()), 1) << Geometry(end);
        } else {
            EXPECT_EQ(Geometry(end), Geometry(start)) << "by way of " << Geometry(between);
            EXPECT_EQ(ShownRows(page), rows);
        }
        dlg.PrepareClose(FALSE);
    }
}

}  // namespace
