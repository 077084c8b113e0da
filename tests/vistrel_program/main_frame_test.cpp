// The main window's own frame under Qt offscreen: the keys and close
// requests it ignores, the caption's double click and settings button, and
// the preview kept at the camera's aspect when the window is maximised or
// resized by its edges.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QToolButton>

#include <fstream>
#include <functional>
#include <memory>

#include "tests/quenlo/rig_fixture.h"
#include "tests/support/test_env.h"
#include "tests/ui/qt_app.h"
#include "tests/vistrel_program/dialog_helpers.h"
#include "vistrel/camera/vistrel_opt_dlg.h"
#include "vistrel/camera/vistrel_preview_dlg.h"
#include "vistrel/camera/vistrel_show_dlg.h"
#include "vistrel/camera/vistrel_video_dlg.h"
#include "vistrel/shell/caption_bar.h"
#include "vistrel/shell/frame_edges.h"
#include "vistrel/shell_core/private_messages.h"
#include "vistrel/shared/dui_message_wnd.h"
#include "vistrel/shell_ui/email_input.h"
#include "vistrel/shell_ui/force_update_full_wnd.h"
#include "vistrel/shell_ui/purchase_channel.h"
#include "vistrel/shell_ui/settings_wnd.h"
#include "vistrel/shell_ui/user_suggest_wnd.h"
#include "vistrel/shell_ui/vistrel_msg_box.h"
#include "vistrel/shell_ui/vistrel_msg_box_mul.h"
#include "vistrel/shell_ui/vistrel_we_chat.h"
#include "vistrel/shared/waiting_mask_wnd.h"

namespace {

// A preview that reports one open view without a camera behind it.
class OneViewPreview : public CVistrelPreviewDlg {
public:
    using CVistrelPreviewDlg::CVistrelPreviewDlg;
    int GetViewCount() const override { return views; }
    int views = 1;
};

class FrameDlg : public CVistrelDlg {
protected:
    void InstallCrashHandler(const std::u16string&) override {}
    CVistrelPreviewDlg* CreatePreviewHost() override { return new OneViewPreview(this); }
};

class MainFrameTest : public testing::Test {
protected:
    void SetUp() override {
        PrepareMainDialogRun();
        dlg_.Create(nullptr);
        dlg_.show();
        uitest::Pump();
    }

    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(&dlg_, &event);
    }

    static void Send(QWidget* to, QEvent::Type type, QPoint global) {
        const QPoint local = to->mapFromGlobal(global);
        QMouseEvent event(type, local, global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(to, &event);
    }

    // The preview's aspect, as the window shows it.
    double PreviewAspect() const {
        const QRect preview = dlg_.PreviewHost()->geometry();
        return double(preview.width()) / preview.height();
    }

    FrameDlg dlg_;
};

}  // namespace

TEST_F(MainFrameTest, EnterEscapeAndAltF4LeaveItOpenTheCloseButtonEndsIt) {
    Key(Qt::Key_Escape);
    Key(Qt::Key_Return);
    Key(Qt::Key_Enter);
    Key(Qt::Key_F4, Qt::AltModifier);
    uitest::Pump();
    EXPECT_TRUE(dlg_.isVisible());
    dlg_.Caption()->findChild<QToolButton*>("close")->click();
    uitest::Pump();
    EXPECT_FALSE(dlg_.isVisible());
}

TEST_F(MainFrameTest, ADoubleClickOnTheCaptionMaximisesAndRestores) {
    const QRect restored = dlg_.geometry();
    CaptionBar* caption = dlg_.Caption();
    const QPoint title = caption->mapToGlobal(QPoint(40, 15));
    Send(caption, QEvent::MouseButtonDblClick, title);
    ASSERT_TRUE(uitest::PumpUntil([&] { return dlg_.isMaximized(); }));
    // Maximised, the edges are not grips.
    EXPECT_FALSE(dlg_.Edges()->Grip(SizingEdge::right)->isVisible());
    Send(caption, QEvent::MouseButtonDblClick, title);
    ASSERT_TRUE(uitest::PumpUntil([&] { return !dlg_.isMaximized() && dlg_.geometry() == restored; }));
    EXPECT_TRUE(dlg_.Edges()->Grip(SizingEdge::right)->isVisible());
}

TEST_F(MainFrameTest, TheSettingsButtonOpensTheSettingsWindowOverTheMainWindow) {
    bool shown = false;
    WhileShown<CSettingsWnd>([&](CSettingsWnd* window) {
        shown = dlg_.OpenSettingsWindow() == window;
        window->Close(IDOK);
        return false;
    });
    dlg_.Caption()->SettingsButton()->click();
    EXPECT_TRUE(shown);
    EXPECT_EQ(dlg_.OpenSettingsWindow(), nullptr);
}

// Every window the program opens over its main window shows centred over it,
// as measured once it has shown and its content has settled its height, and
// whole on the screen even where the main window reaches past the screen.
TEST_F(MainFrameTest, EveryDialogShowsCentredOverTheMainWindowAndWhollyOnScreen) {
    using platform::ui::WindowImplBase;
    CIniFile settings;
    const UpdateInfo update;
    const struct {
        const char* name;
        std::function<std::unique_ptr<WindowImplBase>()> make;
    } dialogs[] = {
        {"settings",
         [&] { return std::make_unique<CSettingsWnd>("SettingsWindow.xml", update, WEB_REQUEST_OK, &dlg_, settings); }},
        {"message box", [] { return std::make_unique<CVistrelMsgBox>("MessageBox-en.xml"); }},
        {"message", [] { return std::make_unique<CDuiMessageWnd>("DuiMessageWnd.xml"); }},
        {"resolution box", [] { return std::make_unique<CVistrelMsgBoxMul>("MessageBoxMulti-en.xml"); }},
        {"full install", [] { return std::make_unique<CForceUpdateFullWnd>("ForceUpdateFullWindow.xml", "V3.0"); }},
        {"questionnaire", [&] { return std::make_unique<CPurchaseChannel>("PurchaseChannel.xml", settings); }},
        {"e-mail", [&] { return std::make_unique<CEmailInput>("Email_Input.xml", settings); }},
        {"feedback", [] { return std::make_unique<CUserSuggestWnd>("UserSuggestWnd.xml"); }},
        {"WeChat", [] { return std::make_unique<CVistrelWeChat>("WeChat.xml"); }},
        {"waiting", [] { return std::make_unique<CWaitingMaskWnd>("WaitingMaskWnd.xml", u"Submitting"); }},
    };
    const QRect screen = dlg_.screen()->availableGeometry();
    const QRect placed = dlg_.frameGeometry();
    ASSERT_TRUE(screen.contains(placed));
    // Where the main window is placed, and pushed past the screen's corner.
    for (const QPoint at : {placed.topLeft(), screen.bottomRight() - QPoint(placed.width(), placed.height()) / 3}) {
        dlg_.move(at);
        uitest::Pump();
        const QRect main = dlg_.frameGeometry();
        for (const auto& dialog : dialogs) {
            SCOPED_TRACE(dialog.name);
            std::unique_ptr<WindowImplBase> window = dialog.make();
            ASSERT_TRUE(window->Create(dlg_.GetSafeHwnd(), QString(), UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE));
            QRect shown;
            WhileShown<WindowImplBase>([&](WindowImplBase* w) {
                if (w != window.get())
                    return true;
                shown = w->frameGeometry();
                w->Close(IDOK);
                return false;
            });
            window->ShowModal();
            EXPECT_TRUE(screen.contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                                                << shown.height();
            if (at == placed.topLeft()) {
                EXPECT_LE(std::abs(shown.center().x() - main.center().x()), 1) << shown.x();
                EXPECT_LE(std::abs(shown.center().y() - main.center().y()), 1) << shown.y();
            }
        }
    }
}

TEST_F(MainFrameTest, TheMaximisedWindowCentresThePreviewAtTheNewAspect) {
    const QSize restored = dlg_.size();
    dlg_.showMaximized();
    ASSERT_TRUE(uitest::PumpUntil([&] { return dlg_.isMaximized() && dlg_.size() != restored; }));
    const QSize window = dlg_.size();
    dlg_.SendMessage(WM_MSG_SETASPECT, 1600, 1200);
    uitest::Pump();
    EXPECT_EQ(dlg_.size(), window);  // the window keeps its size
    const FrameRect want = MaximizedPreview(window.width(), window.height() - kCaptionHeight, 1600, 1200);
    EXPECT_EQ(dlg_.PreviewHost()->geometry(), QRect(want.x, kCaptionHeight + want.y, want.width, want.height));
    EXPECT_NEAR(PreviewAspect(), 4.0 / 3.0, 0.01);
}

TEST_F(MainFrameTest, ARestoredWindowResizedByItsEdgesKeepsThePreviewAspect) {
    dlg_.SendMessage(WM_MSG_SETASPECT, 16, 9);
    ASSERT_TRUE(uitest::PumpUntil([&] { return std::abs(PreviewAspect() - 16.0 / 9.0) < 0.01; }));
    // Smaller, above the minimum size: the window opens as wide as the
    // 800-pixel offscreen screen.
    const struct {
        SizingEdge edge;
        QPoint by;
    } cases[] = {
        {SizingEdge::right, {-60, 0}},
        {SizingEdge::bottom, {0, -30}},
        {SizingEdge::top_left, {30, 30}},
    };
    for (const auto& c : cases) {
        QWidget* grip = dlg_.Edges()->Grip(c.edge);
        const QRect before = dlg_.geometry();
        const QPoint at = grip->mapToGlobal(QPoint(1, 1));
        Send(grip, QEvent::MouseButtonPress, at);
        Send(grip, QEvent::MouseMove, at + c.by);
        Send(grip, QEvent::MouseButtonRelease, at + c.by);
        ASSERT_TRUE(uitest::PumpUntil([&] { return dlg_.geometry() != before; })) << int(c.edge);
        uitest::Pump();
        EXPECT_NEAR(PreviewAspect(), 16.0 / 9.0, 0.01) << int(c.edge);
        EXPECT_GE(dlg_.width(), dlg_.MinimumSize().width());
        const QRect preview = dlg_.PreviewHost()->geometry();
        // The preview fills the window but for a pixel of rounding.
        EXPECT_NEAR(dlg_.width(), preview.width() + kSidePanelWidth, 1) << int(c.edge);
        EXPECT_NEAR(dlg_.height(), preview.height() + kFrameExtraHeight, 1) << int(c.edge);
    }
}

TEST_F(MainFrameTest, ALayoutButtonLaysThePreviewOutAndStaysMarked) {
    CVistrelShowDlg* bar = dlg_.RecordingIndicator();
    bar->EnableLayoutButtons(true, true, true);
    auto* quad = qobject_cast<QAbstractButton*>(bar->GetDlgItem(CVistrelShowDlg::IDC_TILED));
    ASSERT_TRUE(quad);
    quad->click();
    ASSERT_TRUE(uitest::PumpUntil([&] { return dlg_.PreviewHost()->GetLayoutMode() == LayoutQuad; }));
    EXPECT_TRUE(quad->isChecked());
    EXPECT_FALSE(qobject_cast<QAbstractButton*>(bar->GetDlgItem(CVistrelShowDlg::IDC_PIP))->isChecked());
}

TEST_F(MainFrameTest, AMessageWhileTheSettingsWindowIsOpenShowsOverIt) {
    ASSERT_FALSE(dlg_.Entries().empty());
    HWND settings_window = nullptr;
    HWND box_owner = nullptr;
    WhileShown<CVistrelMsgBox>([&](CVistrelMsgBox* box) {
        box_owner = box->GetParent();
        Click(box, "btnok");
        return false;
    });
    WhileShown<CSettingsWnd>([&](CSettingsWnd* window) {
        if (!settings_window) {
            settings_window = window->GetHWND();
            dlg_.PostMessage(WM_MSG_VIDEOFRAMEERR, WPARAM(dlg_.Entries()[0]->id), 0);
            return true;
        }
        if (!box_owner)
            return true;
        window->Close(IDOK);
        return false;
    });
    dlg_.Caption()->SettingsButton()->click();
    EXPECT_NE(box_owner, nullptr);
    EXPECT_EQ(box_owner, settings_window);
}

// The real preview with two rig cameras.
class TwoCameraDlg : public CVistrelDlg {
protected:
    void InstallCrashHandler(const std::u16string&) override {}
    void ShowPurchaseChannel() override {}
};

TEST(MainFrameLayouts, OnlyTheMainCamerasOptionsApplyInPictureInPicture) {
    PrepareMainDialogRun();
    const auto rig = testenv::home() / "rig.json";
    const std::string mjpeg = R"({"format": "MJPG", "width": 640, "height": 360, "intervals": [[1, 30]]})";
    std::ofstream(rig) << quenlo_test::rig_json(
        {quenlo_test::camera_json("Alpha", mjpeg), quenlo_test::camera_json("Beta", mjpeg, "", "046d", "0826")});
    setenv("QUENLO_RIG", rig.c_str(), 1);
    TwoCameraDlg dlg;
    dlg.Create(nullptr);
    dlg.show();
    ASSERT_EQ(dlg.Entries().size(), 2u);
    for (const auto& entry : dlg.Entries())
        ASSERT_EQ(dlg.OpenCamera(entry->path), 0);
    // The format list of each camera's page stands for its options.
    auto enabled = [&](int n) {
        return dlg.Entries()[n]->page && static_cast<CVistrelOptDlg*>(dlg.Entries()[n]->page)
                                             ->GetDlgItem(CVistrelOptDlg::IDC_FORMAT)
                                             ->isEnabled();
    };
    const std::pair<int, std::pair<bool, bool>> steps[] = {
        {LayoutSideBySide, {true, true}}, {LayoutPip, {true, false}}, {LayoutQuad, {true, true}}};
    for (const auto& [layout, want] : steps) {
        dlg.PostMessage(WM_MSG_SETLAYOUT, WPARAM(layout));
        ASSERT_TRUE(uitest::PumpUntil([&] { return dlg.PreviewHost()->GetLayoutMode() == layout; }));
        uitest::Pump();
        EXPECT_EQ(enabled(0), want.first) << layout;
        EXPECT_EQ(enabled(1), want.second) << layout;
    }
    unsetenv("QUENLO_RIG");
}

TEST(MainFrameLayouts, AThirdCameraTurnsTiledViewsToQuadrantsAndLeavesPictureInPicture) {
    PrepareMainDialogRun();
    const auto rig = testenv::home() / "rig.json";
    const std::string mjpeg = R"({"format": "MJPG", "width": 640, "height": 360, "intervals": [[1, 30]]})";
    std::ofstream(rig) << quenlo_test::rig_json({quenlo_test::camera_json("Alpha", mjpeg),
                                                 quenlo_test::camera_json("Beta", mjpeg, "", "046d", "0826"),
                                                 quenlo_test::camera_json("Gamma", mjpeg, "", "046d", "0827")});
    setenv("QUENLO_RIG", rig.c_str(), 1);
    // The third camera's quadrant follows the views' places: laid out
    // afresh from side by side, the first free one when already tiled.
    struct Case {
        PreviewLayout before, after;
        QPointF corners[3];
    };
    const Case cases[] = {{LayoutSideBySide, LayoutQuad, {{0, 0}, {0.5, 0}, {0, 0.5}}},
                          {LayoutQuad, LayoutQuad, {{0, 0}, {0.5, 0.5}, {0.5, 0}}},
                          {LayoutPip, LayoutPip, {}}};
    for (const auto& [before, after, corners] : cases) {
        TwoCameraDlg dlg;
        dlg.Create(nullptr);
        dlg.show();
        ASSERT_EQ(dlg.Entries().size(), 3u);
        ASSERT_EQ(dlg.OpenCamera(dlg.Entries()[0]->path), 0);
        ASSERT_EQ(dlg.OpenCamera(dlg.Entries()[1]->path), 0);
        dlg.SendMessage(WM_MSG_SETLAYOUT, WPARAM(before));
        dlg.RecordingIndicator()->SelectLayoutButton(before, true);
        ASSERT_EQ(dlg.OpenCamera(dlg.Entries()[2]->path), 0);
        CVistrelPreviewDlg* preview = dlg.PreviewHost();
        EXPECT_EQ(preview->GetLayoutMode(), after) << before;
        const int buttons[] = {CVistrelShowDlg::IDC_PIP, CVistrelShowDlg::IDC_COLUMNS, CVistrelShowDlg::IDC_TILED};
        for (int layout = 0; layout < 3; ++layout)
            EXPECT_EQ(qobject_cast<QAbstractButton*>(dlg.RecordingIndicator()->GetDlgItem(buttons[layout]))->isChecked(),
                      layout == after)
                << before << " " << layout;
        ASSERT_EQ(preview->GetViewCount(), 3);
        const QRect area = preview->rect();
        if (after == LayoutQuad) {
            for (int i = 0; i < 3; ++i) {
                const ViewEntry* view = preview->GetView(i);
                EXPECT_EQ(QPointF(view->left, view->top), corners[i]) << before << " " << i;
                const QRect place = view->view->geometry();
                EXPECT_NEAR(place.width(), area.width() / 2, 2) << before << " " << i;
                EXPECT_EQ(place.center().x() < area.width() / 2, corners[i].x() == 0) << before << " " << i;
                EXPECT_EQ(place.center().y() < area.height() / 2, corners[i].y() == 0) << before << " " << i;
            }
        } else {
            // The main picture fills the preview; the third is an overlay.
            EXPECT_EQ(preview->GetView(0)->view->geometry(), area);
            EXPECT_LT(preview->GetView(2)->view->width(), area.width() / 2);
        }
        dlg.PrepareClose(FALSE);
    }
    unsetenv("QUENLO_RIG");
}
