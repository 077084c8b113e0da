// The main window's own frame under Qt offscreen: the keys and close
// requests it ignores, the caption's double click and settings button, the
// preview kept at the camera's aspect when the window is maximised or
// resized by its edges, and what it tells a window manager that resizes it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>

#include "tests/quenlo/rig_fixture.h"
#include "tests/support/test_env.h"
#include "tests/ui/qt_app.h"
#include "platform/ui/aspect_hint.h"
#include "tests/vistrel_program/dialog_helpers.h"
#include "vistrel/camera/vistrel_grab_dlg.h"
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

// The left button's press, move (held), release or double click at a point
// of the screen.
void Send(QWidget* to, QEvent::Type type, QPoint global) {
    const QPoint local = to->mapFromGlobal(global);
    QMouseEvent event(type, local, global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

// A caption that counts the drags it hands to the window system, which
// takes them or, like a system without a window manager, cannot. A window
// manager that takes one moves the window on from where it stands by the
// pointer's motion from the point it is told the drag holds.
class CountingCaption : public CaptionBar {
public:
    CountingCaption(QWidget* parent, bool taken) : CaptionBar(QStringLiteral("Vistrel"), parent), taken_(taken) {}
    int system_moves = 0;

    // Where the window ends with the pointer at `pointer`: moved by the
    // window manager, or by the caption itself.
    QRect WindowAt(QPoint pointer) const {
        const QRect now = window()->geometry();
        return taken_ && system_moves ? now.translated(pointer - grab_) : now;
    }

protected:
    bool StartSystemMove(QPoint grab) override {
        ++system_moves;
        grab_ = grab;
        return taken_;
    }

private:
    bool taken_;
    QPoint grab_;
};

// A window whose caption runs along its top, shown.
struct CaptionWindow {
    explicit CaptionWindow(bool taken) : caption(new CountingCaption(&window, taken)) {
        window.setGeometry(100, 100, 600, 400);
        caption->setGeometry(0, 0, 600, CaptionBar::kHeight);
        window.show();
        uitest::Pump();
    }
    QWidget window;
    CountingCaption* caption;
};

// The pointer goes to a point of the screen and the caption hears of it as
// a move with the button held; on a busy machine the event comes late and
// tells of a point the pointer has already left.
void MoveHeld(QWidget* caption, QPoint event_at, QPoint pointer) {
    QCursor::setPos(pointer);
    Send(caption, QEvent::MouseMove, event_at);
}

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

// A press only marks where a drag may begin: the window system's move
// starts once the pointer has gone the drag distance with the button held,
// so that the second click of a double click reaches the caption. Where
// the window system cannot move the window, the caption moves it with the
// pointer.
TEST(CaptionDrag, TheSystemMoveWaitsForTheDragDistanceAndADoubleClickMaximises) {
    PrepareMainDialogRun();
    const int distance = QApplication::startDragDistance();
    for (const bool taken : {true, false}) {
        SCOPED_TRACE(taken ? "the window system moves the window" : "the caption moves the window");
        CaptionWindow shown(taken);
        QWidget& window = shown.window;
        CountingCaption* caption = shown.caption;
        const QRect start = window.geometry();
        const QPoint title = caption->mapToGlobal(QPoint(40, 15));

        QCursor::setPos(title);
        Send(caption, QEvent::MouseButtonPress, title);
        EXPECT_EQ(caption->system_moves, 0) << "a press alone";
        const QPoint within = title + QPoint(distance - 2, 1);
        MoveHeld(caption, within, within);
        EXPECT_EQ(caption->system_moves, 0) << "within the drag distance";
        EXPECT_EQ(Geometry(window.geometry()), Geometry(start));
        const QPoint end = title + QPoint(3 * distance, 5);
        for (const QPoint at : {title + QPoint(distance, 2), end})
            MoveHeld(caption, at, at);
        EXPECT_EQ(caption->system_moves, 1) << "past the drag distance, once";
        EXPECT_EQ(Geometry(caption->WindowAt(end)), Geometry(start.translated(end - title)));
        Send(caption, QEvent::MouseButtonRelease, end);
        uitest::Pump();

        // Two quick clicks on the title, the pointer still.
        const QRect restored = window.geometry();
        const QPoint at = caption->mapToGlobal(QPoint(40, 15));
        for (const bool maximised : {true, false}) {
            for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                            QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease})
                Send(caption, type, at);
            EXPECT_TRUE(uitest::PumpUntil([&] { return window.isMaximized() == maximised; }, 5000)) << maximised;
        }
        EXPECT_TRUE(uitest::PumpUntil([&] { return window.geometry() == restored; }, 5000))
            << Geometry(window.geometry());
        EXPECT_EQ(caption->system_moves, 1) << "clicks are no drag";
    }
}

// However the pointer goes, in small steps or large, or ahead of the events
// that tell of it, the point pressed stays under it to the drag's end: the
// motion made before the drag began is not lost.
TEST(CaptionDrag, ThePointPressedStaysUnderThePointer) {
    PrepareMainDialogRun();
    const struct {
        int step;
        int ahead;  // how far the pointer has gone past the event's point
    } drags[] = {{2, 0}, {4, 0}, {10, 0}, {4, 24}};
    for (const bool taken : {true, false}) {
        for (const auto& drag : drags) {
            SCOPED_TRACE(testing::Message() << (taken ? "window manager" : "caption") << ", steps of " << drag.step
                                            << " px, the pointer " << drag.ahead << " px ahead");
            CaptionWindow shown(taken);
            CountingCaption* caption = shown.caption;
            const QRect start = shown.window.geometry();
            const QPoint press = caption->mapToGlobal(QPoint(40, 15));
            QCursor::setPos(press);
            Send(caption, QEvent::MouseButtonPress, press);
            const QPoint end = press + QPoint(200, 50);
            for (int x = drag.step; x <= 200; x += drag.step)
                MoveHeld(caption, press + QPoint(x, x / 4),
                         press + QPoint(std::min(x + drag.ahead, 200), std::min(x + drag.ahead, 200) / 4));
            EXPECT_EQ(Geometry(caption->WindowAt(end)), Geometry(start.translated(end - press)));
            Send(caption, QEvent::MouseButtonRelease, end);
        }
    }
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

using ScreenFrameDlg = OnScreen<FrameDlg>;

// Shows the main window, laid out for a camera of that aspect.
void ShowAtAspect(CVistrelDlg* dlg, int width, int height) {
    dlg->Create(nullptr);
    dlg->show();
    uitest::Pump();
    dlg->SendMessage(WM_MSG_SETASPECT, width, height);
    uitest::Pump();
}

// A window manager resizing the window by its frame to `dragged`, on a
// screen of that device pixel ratio: it works in device pixels, holds the
// size between the minimum and maximum that Qt publishes in them and, when
// it honours it, to the published aspect (the height following from the
// width, as ICCCM managers work it out), and hands the result to the window
// through the window system, in the window's own pixels again. Gives what
// it handed the window.
QRect ResizeByFrame(QWidget* window, const QRect& dragged, bool honours_aspect, qreal ratio = 1) {
    const QWindow* handle = window->windowHandle();
    QSize size =
        (dragged.size() * ratio).expandedTo(handle->minimumSize() * ratio).boundedTo(handle->maximumSize() * ratio);
    const platform::ui::AspectHint hint = platform::ui::DeviceAspectHint(platform::ui::GetAspectHint(window), ratio);
    if (honours_aspect && !hint.aspect.isEmpty())
        size.setHeight(hint.base.height() +
                       (size.width() - hint.base.width()) * hint.aspect.height() / hint.aspect.width());
    const QRect before = window->geometry();
    const QRect given(dragged.topLeft(), size / ratio);
    if (given == before)
        return given;
    window->windowHandle()->setGeometry(given);
    EXPECT_TRUE(uitest::PumpUntil([&] { return window->geometry() != before; }));
    uitest::Pump();
    return given;
}

// A size the user gives the window through the window manager is the
// window's own: the next aspect is worked out from it, and the place the
// window had at that aspect before is not given back, whether the window
// manager keeps the aspect or the window snaps itself to it.
TEST(MainFrameWindowManager, AFrameResizeForgetsWhereTheWindowWasAtOtherAspects) {
    PrepareMainDialogRun();
    const struct {
        const char* what;
        QRect work;
        QRect dragged;        // where the user drags the frame to, at 16:9
        bool honours_aspect;  // the window manager keeps the published aspect
        QRect four_three;     // the window at 4:3 afterwards
    } cases[] = {
        {"large screen, grown", {0, 0, 1920, 1080}, {212, 145, 1695, 890}, true, {279, 1, 1561, 1079}},
        {"large screen, grown, aspect ignored", {0, 0, 1920, 1080}, {212, 145, 1695, 890}, false, {279, 1, 1561, 1079}},
        {"small screen, narrowed", {0, 0, 1366, 768}, {0, 25, 1066, 667}, true, {0, 0, 1066, 708}},
        {"small screen, narrowed, aspect ignored", {0, 0, 1366, 768}, {0, 25, 1066, 667}, false, {0, 0, 1066, 708}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenFrameDlg dlg(c.work);
        dlg.Create(nullptr);
        dlg.show();
        uitest::Pump();
        for (const auto& [aw, ah] : {std::pair{1280, 720}, {640, 480}, {1280, 720}})
            dlg.SendMessage(WM_MSG_SETASPECT, aw, ah);
        uitest::Pump();
        ResizeByFrame(&dlg, c.dragged, c.honours_aspect);
        const QRect resized = dlg.geometry();
        // The preview fills the window the user gave it.
        EXPECT_EQ(dlg.PreviewHost()->width(), resized.width() - kSidePanelWidth) << Geometry(resized);
        EXPECT_EQ(dlg.PreviewHost()->height(), resized.height() - kFrameExtraHeight) << Geometry(resized);
        dlg.SendMessage(WM_MSG_SETASPECT, 640, 480);
        uitest::Pump();
        EXPECT_EQ(Geometry(dlg.geometry()), Geometry(c.four_three)) << "resized to " << Geometry(resized);
        dlg.PrepareClose(FALSE);
    }
}

// Maximised and restored by the user, the window no longer lies where the
// program put it at the other aspect either: that aspect's window is worked
// out afresh from the present one.
TEST(MainFrameWindowManager, MaximisingAndRestoringForgetsWhereTheWindowWasAtOtherAspects) {
    PrepareMainDialogRun();
    ScreenFrameDlg dlg({0, 0, 1366, 768});
    dlg.Create(nullptr);
    dlg.show();
    uitest::Pump();
    dlg.SendMessage(WM_MSG_SETASPECT, 1280, 720);
    dlg.SendMessage(WM_MSG_SETASPECT, 640, 480);
    uitest::Pump();
    const QRect four_three = dlg.geometry();
    const QPoint title = dlg.Caption()->mapToGlobal(QPoint(40, 15));
    for (const bool maximized : {true, false}) {
        QMouseEvent click(QEvent::MouseButtonDblClick, dlg.Caption()->mapFromGlobal(title), title, Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dlg.Caption(), &click);
        ASSERT_TRUE(uitest::PumpUntil([&] { return dlg.isMaximized() == maximized; }));
        uitest::Pump();
    }
    ASSERT_EQ(dlg.geometry(), four_three);
    dlg.SendMessage(WM_MSG_SETASPECT, 1280, 720);
    uitest::Pump();
    // From the 930-pixel preview about the window's centre, where the
    // program had put it at 0,25 1366x717.
    EXPECT_EQ(Geometry(dlg.geometry()), "111,87 1145x593");
    dlg.PrepareClose(FALSE);
}

// Held to the minimum and the aspect the window publishes, a window manager
// leaves nothing for a layout click to correct: the click neither moves
// nor resizes the window.
TEST(MainFrameWindowManager, ALayoutClickAfterAFrameResizeLeavesTheWindowWhereItIs) {
    PrepareMainDialogRun();
    const struct {
        const char* what;
        QRect work;
        QRect dragged;  // where the user drags the frame to
        QRect resized;  // what the window manager makes of it
    } cases[] = {
        // Below the smallest 16:9 window the screen opens with.
        {"large screen, shrunk", {0, 0, 1920, 1080}, {212, 145, 1200, 624}, {212, 145, 1495, 790}},
        {"small screen, shrunk", {0, 0, 1366, 768}, {0, 25, 1066, 547}, {0, 25, 1066, 548}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenFrameDlg dlg(c.work);
        ShowAtAspect(&dlg, 1280, 720);
        ResizeByFrame(&dlg, c.dragged, true);
        EXPECT_EQ(Geometry(dlg.geometry()), Geometry(c.resized));
        CVistrelShowDlg* bar = dlg.RecordingIndicator();
        bar->EnableLayoutButtons(true, true, true);
        for (const int button : {CVistrelShowDlg::IDC_COLUMNS, CVistrelShowDlg::IDC_TILED}) {
            qobject_cast<QAbstractButton*>(bar->GetDlgItem(button))->click();
            uitest::Pump();
            EXPECT_EQ(Geometry(dlg.geometry()), Geometry(c.resized)) << button;
        }
        dlg.PrepareClose(FALSE);
    }
}

// At any scale the window manager reads the hints in device pixels: held to
// them, it gives the window a size the program keeps as it is, the preview
// filling it at the aspect with no band along its bottom.
TEST(MainFrameWindowManager, AtAnyScaleAWindowManagerHeldToTheHintsMakesAWindowThePreviewFills) {
    PrepareMainDialogRun();
    const struct {
        qreal ratio;
        QRect work;     // the screen, in the window's own pixels
        QRect dragged;  // where the user drags the frame to
        QSize base;     // the base size the window manager reads
    } cases[] = {
        {1, {0, 0, 1920, 1080}, {100, 100, 1600, 800}, {215, 70}},
        {1, {0, 0, 1366, 768}, {0, 20, 1100, 560}, {215, 70}},
        {1.5, {0, 0, 1280, 720}, {40, 30, 1100, 560}, {323, 105}},
        {1.5, {0, 0, 911, 512}, {0, 0, 800, 420}, {323, 105}},
        {2, {0, 0, 960, 540}, {20, 20, 900, 460}, {430, 140}},
        {2, {0, 0, 683, 384}, {0, 0, 640, 320}, {430, 140}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ratio) + " " + Geometry(c.work));
        ScreenFrameDlg dlg(c.work);
        ShowAtAspect(&dlg, 1280, 720);
        const platform::ui::AspectHint hint =
            platform::ui::DeviceAspectHint(platform::ui::GetAspectHint(&dlg), c.ratio);
        EXPECT_EQ(hint.aspect, QSize(1280, 720));
        EXPECT_EQ(hint.base, c.base);
        const QRect given = ResizeByFrame(&dlg, c.dragged, true, c.ratio);
        EXPECT_EQ(Geometry(dlg.geometry()), Geometry(given));
        const QRect preview = dlg.PreviewHost()->geometry();
        EXPECT_EQ(preview.width(), given.width() - kSidePanelWidth);
        EXPECT_NEAR(preview.height(), given.height() - kFrameExtraHeight, 1);
        EXPECT_NEAR(double(preview.width()) / preview.height(), 16.0 / 9.0, 0.01);
        dlg.PrepareClose(FALSE);
    }
}

// Whatever puts the window past the work area, a window manager that keeps
// the aspect as it grows the window, a corner dragged past the screen's top
// or a request through the window manager, the window comes back wholly
// onto the work area at the aspect; and it tells the window manager that it
// grows no larger than the work area.
TEST(MainFrameWindowManager, AWindowPutPastTheWorkAreaComesBackOntoItAtTheAspect) {
    PrepareMainDialogRun();
    const QRect large{0, 0, 1920, 1080};
    const QRect small{0, 0, 1366, 768};
    const struct {
        const char* what;
        QRect work;
        QSize aspect;
        QRect before;  // where the user put the window first, if anywhere
        QRect given;   // what the window manager makes of it
        QRect back;    // where the window goes
    } cases[] = {
        {"grown at the aspect past the bottom", large, {1280, 720}, {0, 100, 1495, 790}, {0, 100, 1920, 1029},
         {0, 51, 1920, 1029}},
        {"top-left corner dragged past the top", large, {640, 480}, {}, {15, -225, 1905, 1337}, {15, 0, 1561, 1079}},
        {"asked for 1700x1000 at 50,-100", small, {1280, 720}, {}, {50, -100, 1700, 905}, {0, 0, 1366, 717}},
        {"moved past the bottom right", small, {1280, 720}, {0, 25, 1066, 548}, {900, 400, 1066, 548},
         {300, 220, 1066, 548}},
        {"moved past the top left", large, {1280, 720}, {0, 100, 1495, 790}, {-300, -20, 1495, 790},
         {0, 0, 1495, 790}},
        {"no camera, larger than the screen", small, {0, 0}, {}, {-40, -30, 1500, 900}, {0, 0, 1366, 768}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenFrameDlg dlg(c.work);
        ShowAtAspect(&dlg, c.aspect.width(), c.aspect.height());
        EXPECT_EQ(dlg.windowHandle()->maximumSize(), c.work.size());
        if (!c.before.isEmpty()) {
            ResizeByFrame(&dlg, c.before, true);
            ASSERT_EQ(Geometry(dlg.geometry()), Geometry(c.before));
        }
        dlg.windowHandle()->setGeometry(c.given);
        uitest::Pump();
        EXPECT_EQ(Geometry(dlg.geometry()), Geometry(c.back));
        // The preview fills the window, at the aspect.
        const QRect preview = dlg.PreviewHost()->geometry();
        EXPECT_EQ(preview.width(), c.back.width() - kSidePanelWidth);
        EXPECT_NEAR(preview.height(), c.back.height() - kFrameExtraHeight, 1);
        if (!c.aspect.isEmpty()) {
            EXPECT_NEAR(double(preview.width()) / preview.height(), double(c.aspect.width()) / c.aspect.height(),
                        0.01);
        }
        dlg.PrepareClose(FALSE);
    }
}

// A main window on two screens side by side, the right one of the size the
// test gives: each work area is the one of the screen that holds the
// window's middle, as the program finds it.
class TwoScreenFrameDlg : public FrameDlg {
public:
    static constexpr QRect kLeft{0, 0, 1920, 1080};

    explicit TwoScreenFrameDlg(QSize right = {1366, 768}) : right_(QPoint(kLeft.right() + 1, 0), right) {}
    const QRect& Right() const { return right_; }

protected:
    QRect ScreenWorkArea() const override {
        const QWindow* window = isVisible() ? windowHandle() : nullptr;
        return window && right_.contains(window->geometry().center()) ? right_ : kLeft;
    }

private:
    QRect right_;
};

// A window the user takes to another screen stays there, and keeps to that
// screen's work area: wholly on it, no larger than it, at the aspect.
TEST(MainFrameWindowManager, AWindowTakenToAnotherScreenKeepsToThatScreen) {
    PrepareMainDialogRun();
    const struct {
        const char* what;
        QRect given;
        QRect back;
        QSize largest;
    } cases[] = {
        {"moved onto the right screen, larger than it", {2000, 100, 1495, 790}, {1920, 51, 1366, 717}, {1366, 768}},
        {"moved within the right screen", {1920, 20, 1366, 717}, {1920, 20, 1366, 717}, {1366, 768}},
        {"back on the left screen", {300, 200, 1495, 790}, {300, 200, 1495, 790}, {1920, 1080}},
    };
    TwoScreenFrameDlg dlg;
    ShowAtAspect(&dlg, 1280, 720);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dlg.windowHandle()->setGeometry(c.given);
        uitest::Pump();
        EXPECT_EQ(Geometry(dlg.geometry()), Geometry(c.back));
        EXPECT_EQ(dlg.windowHandle()->maximumSize(), c.largest);
        EXPECT_EQ(dlg.PreviewHost()->width(), c.back.width() - kSidePanelWidth);
    }
    dlg.PrepareClose(FALSE);
}

// The smallest window the program keeps and publishes comes from the screen
// it opened on; on a smaller screen it is no larger than that screen's work
// area, with or without a camera, so the window, its side panel with it,
// lies wholly on that screen. Back on the first screen the window is held
// to the size it opened at again.
TEST(MainFrameWindowManager, AWindowTakenToASmallerScreenFitsItWithOrWithoutACamera) {
    PrepareMainDialogRun();
    const struct {
        const char* what;
        QSize aspect;
        QRect on_right;  // taken to 2000,50
        QSize least_left;
    } cases[] = {
        {"no camera", {0, 0}, {1920, 0, 1024, 600}, {1495, 760}},
        {"a 16:9 camera", {1280, 720}, {1920, 50, 1024, 525}, {1495, 790}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TwoScreenFrameDlg dlg({1024, 600});
        ShowAtAspect(&dlg, c.aspect.width(), c.aspect.height());
        const QWindow* window = dlg.windowHandle();
        ASSERT_EQ(Size(window->minimumSize()), Size(c.least_left));
        dlg.windowHandle()->setGeometry(QRect(QPoint(2000, 50), dlg.size()));
        uitest::Pump();
        EXPECT_EQ(Geometry(dlg.geometry()), Geometry(c.on_right));
        EXPECT_EQ(Size(window->minimumSize()), Size(c.on_right.size()));
        EXPECT_EQ(Size(window->maximumSize()), Size(dlg.Right().size()));
        for (const QWidget* panel : std::initializer_list<const QWidget*>{dlg.CameraList(), dlg.CapturePanel()}) {
            const QRect on_screen(panel->mapToGlobal(QPoint(0, 0)), panel->size());
            EXPECT_TRUE(dlg.Right().contains(on_screen)) << Geometry(on_screen);
        }
        dlg.windowHandle()->setGeometry(QRect(QPoint(200, 100), dlg.size()));
        uitest::Pump();
        EXPECT_EQ(Size(window->minimumSize()), Size(c.least_left));
        EXPECT_EQ(Size(window->maximumSize()), Size(TwoScreenFrameDlg::kLeft.size()));
        EXPECT_EQ(Geometry(dlg.geometry()), Geometry(QRect(QPoint(200, 100), c.least_left)));
        dlg.PrepareClose(FALSE);
    }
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
