// Four live rig cameras, each showing its own colour, opened and closed as a
// user does: by the close buttons of their option tabs, the camera list's
// boxes and names; selected by a click on their pictures in the preview, and
// their tabs taken away as the hot-plug watch takes a removed camera's. After
// every step each tab must show its own camera's page, and a photo must hold
// the picture of the camera in the main view.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/quenlo/rig_fixture.h"
#include "tests/support/test_env.h"
#include "tests/ui/qt_app.h"
#include "tests/vistrel_program/dialog_helpers.h"
#include "vistrel/camera/vistrel_grab_dlg.h"
#include "vistrel/camera/vistrel_preview_dlg.h"
#include "vistrel/camera/vistrel_video_dlg.h"
#include "vistrel/shell_core/private_messages.h"

namespace {

namespace fs = std::filesystem;

// Camera n shows kColours[n - 1].
const QColor kColours[] = {{220, 40, 40}, {40, 200, 40}, {40, 40, 220}, {220, 220, 40}};

class LiveDlg : public CVistrelDlg {
protected:
    void InstallCrashHandler(const std::u16string&) override {}
    void ShowPurchaseChannel() override {}
};

enum class Act { Open, CloseTab, Untick, ClickName, ClickView, Removed };

struct Step {
    Act act;
    int camera;
    const char* tabs;            // see TabPages
    int current;                 // the camera of the current tab, 0 with no tab
    std::vector<int> previewed;  // cameras with a view, in id order
    int photo;                   // the camera a photo shows, 0 with none open
};

struct Order {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const Order& order, std::ostream* out) { *out << order.name; }

class OptionTabsTest : public testing::TestWithParam<Order> {
protected:
    void SetUp() override {
        PrepareMainDialogRun();
        std::vector<std::string> cameras;
        for (int id = 1; id <= 4; ++id) {
            const QColor c = kColours[id - 1];
            cameras.push_back(quenlo_test::camera_json(
                "Cam " + std::to_string(id), R"({"format": "YUY2", "width": 320, "height": 240, "intervals": [[1, 30]]})",
                R"("picture": {"kind": "solid", "color": [)" + std::to_string(c.red()) + ", " +
                    std::to_string(c.green()) + ", " + std::to_string(c.blue()) + "]}",
                "1bcf", "000" + std::to_string(id)));
        }
        const auto rig = testenv::home() / "rig.json";
        std::ofstream(rig) << quenlo_test::rig_json(cameras);
        setenv("QUENLO_RIG", rig.c_str(), 1);
        fs::create_directories(photos_);
        fs::create_directories(testenv::home() / ".local/share/VistrelInfo");
        std::ofstream(testenv::home() / ".local/share/VistrelInfo/config.ini")
            << "[SettingInfo]\nPhotoStoragePath=" << photos_.string() << "/\nPhotoFormat=1\n";
    }
    void TearDown() override { unsetenv("QUENLO_RIG"); }

    void Do(LiveDlg& dlg, const Step& step) {
        switch (step.act) {
        case Act::Open:
            SetChecked(dlg, step.camera, true);
            break;
        case Act::CloseTab:
            ClickTabClose(dlg, step.camera);
            break;
        case Act::Untick:
            SetChecked(dlg, step.camera, false);
            break;
        case Act::ClickName:
            ClickCameraName(dlg, step.camera);
            break;
        case Act::ClickView:
            ClickView(dlg, step.camera);
            break;
        case Act::Removed:
            dlg.SendMessage(WM_MSG_DEVICEREMOVED, WPARAM(HotPlugTab(dlg, step.camera)), 0);
            break;
        }
    }

    // Clicks the middle of the camera's picture in the preview, which posts
    // the camera's selection to the main window.
    static void ClickView(CVistrelDlg& dlg, int id) {
        for (int i = 0; i < dlg.PreviewHost()->GetViewCount(); ++i) {
            if (dlg.PreviewHost()->GetView(i)->cameraId != id)
                continue;
            QWidget* view = dlg.PreviewHost()->GetView(i)->view;
            QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
            uitest::Pump();
            EXPECT_EQ(dlg.SelectedCamera(), id);
            return;
        }
        FAIL() << "no picture of camera " << id;
    }

    // The tab the hot-plug watch names for a removed camera: its place among
    // the open cameras in camera order, as it was when they opened, so that
    // tabs the user closed still count.
    static int HotPlugTab(const CVistrelDlg& dlg, int id) {
        int tab = 0;
        for (const auto& entry : dlg.Entries())
            if (entry->open && entry->id < id)
                ++tab;
        return tab;
    }

    static int CurrentCamera(const CVistrelDlg& dlg) {
        const int current = dlg.OptionTabs()->currentIndex();
        return current < 0 ? 0 : dlg.OptionTabs()->tabText(current).toInt();
    }

    static std::vector<int> Previewed(const CVistrelDlg& dlg) {
        std::vector<int> ids;
        for (int i = 0; i < dlg.PreviewHost()->GetViewCount(); ++i)
            ids.push_back(dlg.PreviewHost()->GetView(i)->cameraId);
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // Clicks the photo button and tells by its colour which camera the photo
    // shows; 0 when no photo came or its colour is no camera's.
    int PhotoCamera(CVistrelDlg& dlg) {
        static_cast<QAbstractButton*>(dlg.CapturePanel()->GetDlgItem(CVistrelGrabDlg::IDC_PHOTO))->click();
        QImage photo;
        uitest::PumpUntil([&] {
            for (const auto& file : fs::directory_iterator(photos_))
                if (photo.load(QString::fromStdString(file.path().string())))
                    return true;
            return false;
        });
        for (const auto& file : fs::directory_iterator(photos_))
            fs::remove(file.path());
        if (photo.isNull())
            return 0;
        const QColor centre = photo.pixelColor(photo.width() / 2, photo.height() / 2);
        for (int id = 1; id <= 4; ++id) {
            const QColor c = kColours[id - 1];
            if (std::abs(c.red() - centre.red()) + std::abs(c.green() - centre.green()) +
                    std::abs(c.blue() - centre.blue()) < 60)
                return id;
        }
        return 0;
    }

    // Steps through the order in a new main window.
    void Run(const Order& order) {
        LiveDlg dlg;
        dlg.Create(nullptr);
        dlg.resize(1280, 800);
        dlg.show();
        for (size_t i = 0; i < order.steps.size() && !HasFatalFailure(); ++i) {
            const Step& step = order.steps[i];
            SCOPED_TRACE("step " + std::to_string(i + 1) + ", camera " + std::to_string(step.camera));
            Do(dlg, step);
            EXPECT_EQ(TabPages(dlg), step.tabs);
            EXPECT_EQ(CurrentCamera(dlg), step.current);
            EXPECT_EQ(Previewed(dlg), step.previewed);
            if (step.photo) {
                EXPECT_EQ(PhotoCamera(dlg), step.photo);
            }
        }
        dlg.PrepareClose(FALSE);
    }

    const fs::path photos_ = testenv::home() / "photos";
};

std::vector<Step> OpenAll() {
    return {{Act::Open, 1, "1", 1, {1}, 1},
            {Act::Open, 2, "1 2", 2, {1, 2}, 1},
            {Act::Open, 3, "1 2 3", 3, {1, 2, 3}, 1},
            {Act::Open, 4, "1 2 3 4", 4, {1, 2, 3, 4}, 1}};
}

std::vector<Step> Then(std::vector<Step> steps) {
    std::vector<Step> all = OpenAll();
    all.insert(all.end(), steps.begin(), steps.end());
    return all;
}

}  // namespace

// A tab closed with its button leaves its camera running; the camera's name
// in the list brings its page back, in camera order. Every later close takes
// its own camera's tab.
TEST_P(OptionTabsTest, EachTabKeepsItsCamera) { Run(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    ClosesInAnyOrder, OptionTabsTest,
    testing::Values(
        Order{"CloseATabThenUntickALaterCamera", Then({
             {Act::CloseTab, 2, "1 3 4", 4, {1, 2, 3, 4}, 1},
             {Act::Untick, 3, "1 4", 1, {1, 2, 4}, 1},
             {Act::ClickName, 4, "1 4", 4, {1, 2, 4}, 1},
             {Act::ClickName, 2, "1 2 4", 2, {1, 2, 4}, 1},
             // Its name clicked again once its tab is closed again.
             {Act::CloseTab, 2, "1 4", 4, {1, 2, 4}, 1},
             {Act::ClickName, 2, "1 2 4", 2, {1, 2, 4}, 1},
             {Act::Untick, 4, "1 2", 1, {1, 2}, 1},
         })},
        Order{"UntickACameraThenCloseATab", Then({
             {Act::Untick, 2, "1 3 4", 1, {1, 3, 4}, 1},
             {Act::CloseTab, 3, "1 4", 1, {1, 3, 4}, 1},
             {Act::Untick, 4, "1", 1, {1, 3}, 1},
             {Act::ClickName, 3, "1 3", 3, {1, 3}, 1},
             {Act::Untick, 1, "3", 3, {3}, 3},
         })},
        Order{"CloseTheLastTab", Then({
             {Act::CloseTab, 4, "1 2 3", 3, {1, 2, 3, 4}, 1},
             {Act::CloseTab, 3, "1 2", 2, {1, 2, 3, 4}, 1},
             {Act::Untick, 1, "2", 2, {2, 3, 4}, 2},
             {Act::ClickName, 4, "2 4", 4, {2, 3, 4}, 2},
             {Act::ClickName, 3, "2 3 4", 3, {2, 3, 4}, 2},
         })},
        Order{"CloseAllFourTabs", Then({
             {Act::CloseTab, 1, "2 3 4", 4, {1, 2, 3, 4}, 1},
             {Act::CloseTab, 2, "3 4", 4, {1, 2, 3, 4}, 1},
             {Act::CloseTab, 3, "4", 4, {1, 2, 3, 4}, 1},
             {Act::CloseTab, 4, "", 0, {1, 2, 3, 4}, 1},
             {Act::ClickName, 2, "2", 2, {1, 2, 3, 4}, 1},
             {Act::Untick, 2, "", 0, {1, 3, 4}, 1},
             {Act::ClickName, 3, "3", 3, {1, 3, 4}, 1},
             {Act::Untick, 1, "3", 3, {3, 4}, 3},
             {Act::Untick, 3, "", 0, {4}, 4},
             {Act::ClickName, 4, "4", 4, {4}, 4},
             {Act::Untick, 4, "", 0, {}, 0},
         })},
        // A click on a camera's picture shows that camera's page, putting
        // back a tab the user closed, as a click on its name does.
        Order{"ClickThePictureOfACameraWhoseTabIsClosed", Then({
             {Act::CloseTab, 2, "1 3 4", 4, {1, 2, 3, 4}, 1},
             {Act::ClickView, 2, "1 2 3 4", 2, {1, 2, 3, 4}, 1},
             {Act::CloseTab, 1, "2 3 4", 2, {1, 2, 3, 4}, 1},
             {Act::ClickView, 1, "1 2 3 4", 1, {1, 2, 3, 4}, 1},
             {Act::ClickView, 4, "1 2 3 4", 4, {1, 2, 3, 4}, 1},
             {Act::Untick, 3, "1 2 4", 1, {1, 2, 4}, 1},
             {Act::ClickView, 2, "1 2 4", 2, {1, 2, 4}, 1},
         })},
        // A removed camera's tab goes, whichever tabs the user closed
        // before it; the camera's page comes back with a click on its
        // picture.
        Order{"RemoveCamerasAfterATabWasClosed", Then({
             {Act::CloseTab, 2, "1 3 4", 4, {1, 2, 3, 4}, 1},
             {Act::Removed, 3, "1 4", 4, {1, 2, 3, 4}, 1},
             {Act::Removed, 2, "1 4", 4, {1, 2, 3, 4}, 1},
             {Act::ClickView, 3, "1 3 4", 3, {1, 2, 3, 4}, 1},
             {Act::Removed, 4, "1 3", 3, {1, 2, 3, 4}, 1},
             {Act::Removed, 1, "3", 3, {1, 2, 3, 4}, 1},
             {Act::Untick, 3, "", 0, {1, 2, 4}, 1},
             {Act::ClickView, 4, "4", 4, {1, 2, 4}, 1},
         })}),
    [](const testing::TestParamInfo<Order>& info) { return std::string(info.param.name); });
