// The main dialog with a live rig camera: its options page's controls reach
// the camera and its view through the main dialog's handlers.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QImageReader>
#include <QLabel>
#include <QTabBar>
#include <QScreen>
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
        if (dlg.Entries().size() != 1u || dlg.OpenCamera(dlg.Entries()[0]->path) != 0)
            return nullptr;
        return dynamic_cast<CVistrelOptDlg*>(dlg.OptionTabs()->widget(0));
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

// A mode of another aspect picked in the resolution list resizes the window
// about its centre and keeps it whole on the screen, also from the screen's
// bottom edge; the first mode picked again gives back the window it was.
TEST_F(CameraControlsTest, ANewResolutionResizesTheWindowAboutItsCentreAndOnScreen) {
    LiveDlg dlg;
    dlg.Create(nullptr);
    dlg.show();
    ASSERT_EQ(dlg.Entries().size(), 1u);
    ASSERT_EQ(dlg.OpenCamera(dlg.Entries()[0]->path), 0);
    auto* page = dynamic_cast<CVistrelOptDlg*>(dlg.OptionTabs()->widget(0));
    ASSERT_TRUE(page);
    auto* formats = static_cast<QComboBox*>(page->GetDlgItem(CVistrelOptDlg::IDC_FORMAT));
    auto* resolutions = static_cast<QComboBox*>(page->GetDlgItem(CVistrelOptDlg::IDC_RESOLUTION));
    auto settled_at = [&](double aspect) {
        const bool settled = uitest::PumpUntil([&] {
            const QRect preview = dlg.PreviewHost()->geometry();
            return std::abs(double(preview.width()) / preview.height() - aspect) < 0.01;
        });
        uitest::Pump();
        return settled;
    };
    ASSERT_TRUE(uitest::PickText(formats, "YUV", uitest::Pick::mouse));  // YUV 1280 x 720
    ASSERT_TRUE(settled_at(16.0 / 9.0));
    const QRect screen = dlg.screen()->availableGeometry();
    for (const bool at_bottom : {false, true}) {
        SCOPED_TRACE(at_bottom ? "at the bottom edge" : "where it opened");
        if (at_bottom)
            dlg.move(dlg.x(), screen.bottom() + 1 - dlg.height());
        const QRect wide = dlg.frameGeometry();
        ASSERT_TRUE(uitest::PickText(resolutions, "640 x 480", uitest::Pick::mouse));
        ASSERT_TRUE(settled_at(4.0 / 3.0));
        const QRect four_three = dlg.frameGeometry();
        EXPECT_TRUE(screen.contains(four_three));
        EXPECT_GT(four_three.height(), wide.height());
        EXPECT_LT(four_three.height(), screen.height());
        if (at_bottom) {
            EXPECT_EQ(four_three.bottom(), screen.bottom());
        } else {
            EXPECT_LE(std::abs(four_three.center().x() - wide.center().x()), 1);
            EXPECT_LE(std::abs(four_three.center().y() - wide.center().y()), 1);
        }
        ASSERT_TRUE(uitest::PickText(resolutions, "1280 x 720", uitest::Pick::mouse));
        ASSERT_TRUE(settled_at(16.0 / 9.0));
        if (!at_bottom) {
            EXPECT_EQ(dlg.frameGeometry(), wide);
        }
    }
    dlg.PrepareClose(FALSE);
}

}  // namespace
