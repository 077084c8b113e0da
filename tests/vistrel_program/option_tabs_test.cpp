// Four live rig cameras, each showing its own colour, opened and closed as a
// user does: by the close buttons of their option tabs, the camera list's
// boxes and names; selected by a click on their pictures in the preview, and
// their tabs taken away as the hot-plug watch takes a removed camera's. After
// every step each tab must show its own camera's page, and a photo must hold
// the picture of the camera in the main view. Which pages take changes in
// each layout, before, during and after a recording.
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

#include "platform/ui/qt_window.h"
#include "tests/quenlo/rig_fixture.h"
#include "tests/support/test_env.h"
#include "tests/ui/qt_app.h"
#include "tests/vistrel_program/dialog_helpers.h"
#include "vistrel/camera/vistrel_grab_dlg.h"
#include "vistrel/camera/vistrel_preview_dlg.h"
#include "vistrel/camera/vistrel_shade_dlg.h"
#include "vistrel/camera/vistrel_show_dlg.h"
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

// The rig's four cameras, and the photo and video folders.
class LiveCameras : public testing::Test {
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
        fs::create_directories(videos_);
        fs::create_directories(testenv::home() / ".local/share/VistrelInfo");
        std::ofstream(testenv::home() / ".local/share/VistrelInfo/config.ini")
            << "[SettingInfo]\nPhotoStoragePath=" << photos_.string() << "/\nPhotoFormat=1\nVideoStoragePath="
            << videos_.string() << "/\n";
    }
    void TearDown() override { unsetenv("QUENLO_RIG"); }

    const fs::path photos_ = testenv::home() / "photos";
    const fs::path videos_ = testenv::home() / "videos";
};

class OptionTabsTest : public LiveCameras, public testing::WithParamInterface<Order> {
protected:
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

namespace {

struct PageCase {
    const char* name;
    std::vector<int> opened;  // cameras, in the order the user ticks them
    int layout_button;        // of the recording indicator
    std::vector<int> taking;  // the cameras whose pages take changes
};

void PrintTo(const PageCase& c, std::ostream* out) { *out << c.name; }

class OptionPagesTest : public LiveCameras, public testing::WithParamInterface<PageCase> {
protected:
    static void ClickButton(platform::ui::CDialogBase* panel, int id) {
        auto* button = qobject_cast<QAbstractButton*>(panel->GetDlgItem(id));
        ASSERT_NE(button, nullptr) << id;
        ASSERT_TRUE(button->isEnabled()) << id;
        button->click();
        uitest::Pump();
    }

    // Every camera's picture has come, so that no first frame is still on
    // its way to reset the capture panel once the recording runs.
    static void ShowSomeFrames(CVistrelDlg& dlg) {
        for (int i = 0; i < dlg.PreviewHost()->GetViewCount(); ++i) {
            auto* window = platform::ui::QtWindow::from(dlg.PreviewHost()->GetView(i)->view->GetSafeHwnd());
            ASSERT_TRUE(uitest::PumpUntil([&] { return window->present_count() > 2; }, 30000)) << i;
        }
        uitest::Pump();
    }

    // Each open camera's page, in camera order, as "id:" and a letter for
    // each of its format list, rotation, colour-effect strip, watermark box
    // and watermark Edit button that the user can reach ('-' for one
    // greyed). The strip's own buttons also need the hardware labels, which
    // the offscreen tests lack.
    static std::string Pages(const CVistrelDlg& dlg) {
        std::string pages;
        for (const auto& entry : dlg.Entries()) {
            auto* page = dynamic_cast<CVistrelOptDlg*>(entry->page);
            if (!page)
                continue;
            const QWidget* controls[] = {page->GetDlgItem(CVistrelOptDlg::IDC_FORMAT),
                                         page->GetDlgItem(CVistrelOptDlg::IDC_ROTATE_RIGHT),
                                         page->findChild<CVistrelShadeDlg*>(),
                                         page->GetDlgItem(CVistrelOptDlg::IDC_WATERMARK_CHECK),
                                         page->GetDlgItem(CVistrelOptDlg::IDC_WATERMARK)};
            std::string letters;
            for (size_t i = 0; i < std::size(controls); ++i)
                letters += controls[i] && controls[i]->isEnabled() ? "FRCWE"[i] : '-';
            pages += (pages.empty() ? "" : " ") + std::to_string(entry->id) + ":" + letters;
        }
        return pages;
    }

    // The pages once the messages of the last click have come through.
    static void ExpectPages(const CVistrelDlg& dlg, const std::string& pages, const char* when) {
        uitest::PumpUntil([&] { return Pages(dlg) == pages; }, 5000);
        EXPECT_EQ(Pages(dlg), pages) << when;
    }

    static std::string Expected(const std::vector<int>& open, const std::vector<int>& taking) {
        std::vector<int> ids = open;
        std::sort(ids.begin(), ids.end());
        std::string pages;
        for (int id : ids) {
            const bool on = std::find(taking.begin(), taking.end(), id) != taking.end();
            pages += (pages.empty() ? "" : " ") + std::to_string(id) + ":" + (on ? "FRCWE" : "-----");
        }
        return pages;
    }
};

}  // namespace

// Outside picture-in-picture every camera's page takes changes, inside it
// only the main camera's, the first one opened; while a recording runs no
// page does, and once it stops the pages are as they were before it, and
// follow the layouts chosen after it.
TEST_P(OptionPagesTest, TheLayoutDecidesWhichPagesApplyBeforeAndAfterARecording) {
    const PageCase& c = GetParam();
    LiveDlg dlg;
    dlg.Create(nullptr);
    dlg.resize(1280, 800);
    dlg.show();
    for (int id : c.opened)
        ASSERT_NO_FATAL_FAILURE(SetChecked(dlg, id, true));
    ASSERT_NO_FATAL_FAILURE(ClickButton(dlg.RecordingIndicator(), c.layout_button));
    ASSERT_NO_FATAL_FAILURE(ShowSomeFrames(dlg));
    const std::string before = Expected(c.opened, c.taking);
    ExpectPages(dlg, before, "before");

    ASSERT_NO_FATAL_FAILURE(ClickButton(dlg.CapturePanel(), CVistrelGrabDlg::IDC_RECORD));
    ASSERT_TRUE(dlg.PreviewHost()->IsRecording());
    ExpectPages(dlg, Expected(c.opened, {}), "during");

    ASSERT_NO_FATAL_FAILURE(ClickButton(dlg.CapturePanel(), CVistrelGrabDlg::IDC_RECORD));
    ASSERT_TRUE(uitest::PumpUntil([&] { return !dlg.PreviewHost()->IsRecording(); }));
    ExpectPages(dlg, before, "after");

    // And the layouts the user turns to afterwards.
    ASSERT_NO_FATAL_FAILURE(ClickButton(dlg.RecordingIndicator(), CVistrelShowDlg::IDC_TILED));
    ExpectPages(dlg, Expected(c.opened, c.opened), "tiled after");
    ASSERT_NO_FATAL_FAILURE(ClickButton(dlg.RecordingIndicator(), CVistrelShowDlg::IDC_PIP));
    ExpectPages(dlg, Expected(c.opened, {c.opened[0]}), "picture-in-picture after");
    dlg.PrepareClose(FALSE);
}

INSTANTIATE_TEST_SUITE_P(
    OpenedInEitherOrder, OptionPagesTest,
    testing::Values(PageCase{"TwoPictureInPicture", {1, 2}, CVistrelShowDlg::IDC_PIP, {1}},
                    PageCase{"TwoPictureInPictureSecondFirst", {2, 1}, CVistrelShowDlg::IDC_PIP, {2}},
                    PageCase{"TwoSideBySide", {1, 2}, CVistrelShowDlg::IDC_COLUMNS, {1, 2}},
                    PageCase{"TwoSideBySideSecondFirst", {2, 1}, CVistrelShowDlg::IDC_COLUMNS, {1, 2}},
                    PageCase{"TwoTiled", {1, 2}, CVistrelShowDlg::IDC_TILED, {1, 2}},
                    PageCase{"TwoTiledSecondFirst", {2, 1}, CVistrelShowDlg::IDC_TILED, {1, 2}},
                    PageCase{"FourPictureInPicture", {1, 2, 3, 4}, CVistrelShowDlg::IDC_PIP, {1}},
                    PageCase{"FourPictureInPictureLastFirst", {4, 3, 1, 2}, CVistrelShowDlg::IDC_PIP, {4}},
                    PageCase{"ThreeTiled", {1, 2, 3}, CVistrelShowDlg::IDC_TILED, {1, 2, 3}},
                    PageCase{"ThreeTiledLastFirst", {3, 2, 1}, CVistrelShowDlg::IDC_TILED, {1, 2, 3}}),
    [](const testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });
