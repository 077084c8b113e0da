// The skinned window base: layouts, notifications, messages and results.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <string>
#include <thread>

#include "platform/ui/container_ui.h"
#include "platform/ui/language.h"
#include "platform/ui/skin_window.h"
#include "tests/support/test_env.h"
#include "tests/ui/qt_app.h"

using namespace platform::ui;

namespace {

constexpr UINT WM_TEST = WM_USER + 200;

const char kLayout[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Form</class>
 <widget class="QWidget" name="root">
  <property name="geometry"><rect><x>0</x><y>0</y><width>300</width><height>200</height></rect></property>
  <layout class="QVBoxLayout" name="rows">
   <item><widget class="QLabel" name="title"><property name="text"><string>%[greeting], %[missing]!</string></property></widget></item>
   <item><widget class="QPushButton" name="btnok"><property name="text"><string>%[ok]</string></property></widget></item>
   <item><widget class="QPushButton" name="closebtn"/></item>
   <item><widget class="QCheckBox" name="check"/></item>
   <item><widget class="Swatch" name="swatch">
     <property name="minimumSize"><size><width>40</width><height>20</height></size></property>
     <property name="bkcolor" stdset="0"><string>#FF102030</string></property>
   </widget></item>
  </layout>
 </widget>
 <customwidgets>
  <customwidget><class>Swatch</class><extends>QWidget</extends><header>swatch.h</header><container>1</container></customwidget>
 </customwidgets>
</ui>
)";

// A caption 40 px high holding the title and the close button.
const char kCaptionLayout[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Form</class>
 <widget class="QWidget" name="root">
  <property name="geometry"><rect><x>0</x><y>0</y><width>300</width><height>200</height></rect></property>
  <property name="caption" stdset="0"><number>40</number></property>
  <widget class="QLabel" name="title">
   <property name="geometry"><rect><x>10</x><y>10</y><width>120</width><height>20</height></rect></property>
   <property name="text"><string>Title</string></property>
  </widget>
  <widget class="QPushButton" name="closebtn">
   <property name="geometry"><rect><x>270</x><y>10</y><width>20</width><height>20</height></rect></property>
  </widget>
 </widget>
</ui>
)";

const char kLanguage[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Language>
 <Text id="greeting" value="你好"/>
 <Text id="ok" value="确定"/>
</Language>
)";

QString WriteFile(const char* name, const char* text) {
    const QString path = QString::fromStdString((testenv::home() / name).string());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return path;
}

// Records notifications and messages; a chosen result for WM_CLOSE.
class TestWindow : public WindowImplBase {
public:
    explicit TestWindow(QString layout) : layout_(std::move(layout)) {}

    std::vector<std::pair<QString, QString>> notes;  // type, sender name
    std::vector<std::pair<UINT, WPARAM>> messages;
    UINT close_with = 0;  // 0: WM_CLOSE not acted on
    bool veto_close = false;

protected:
    QString GetSkinFile() override { return layout_; }
    QString GetWindowClassName() const override { return "TestWindow"; }
    void Notify(TNotifyUI& msg) override {
        notes.emplace_back(msg.sType, msg.SenderName());
        WindowImplBase::Notify(msg);
    }
    LRESULT HandleCustomMessage(UINT msg, WPARAM w, LPARAM, BOOL& handled) override {
        messages.emplace_back(msg, w);
        if (msg == WM_CLOSE && close_with)
            Close(close_with);
        handled = msg == WM_CLOSE && veto_close;
        return 0;
    }
    QWidget* CreateControl(const QString& class_name, QWidget* parent) override {
        return class_name == "Swatch" ? new CContainerUI(parent) : nullptr;
    }

private:
    QString layout_;
};

// A window manager's move as the window asks for it: from then on the
// window manager keeps the point it was told under the pointer, until the
// button goes up where it holds the pointer or the window calls the move
// off, which puts the window back where the move began.
class ManagedWindow : public TestWindow {
public:
    using TestWindow::TestWindow;

    // The pointer goes to a point of the screen, which only the window
    // manager hears of while it moves the window.
    void PointerTo(QPoint pointer) {
        if (moving_)
            move(from_ + pointer - grab_);
    }
    // The button goes up where the window manager holds the pointer.
    void ReleaseAtWindowManager() { moving_ = false; }

protected:
    bool StartSystemMove(QPoint grab) override {
        moving_ = true;
        grab_ = grab;
        from_ = pos();
        return true;
    }
    void EndSystemMove() override {
        if (std::exchange(moving_, false))
            move(from_);
    }

private:
    bool moving_ = false;
    QPoint grab_;
    QPoint from_;
};

// What the window system is asked to do with a window: each show with the
// modality the window has at that moment ('m' modal, 's' not) and each hide
// ('h'); '|' marks where a test's own step came.
class WindowRequests : public QObject {
public:
    explicit WindowRequests(QWidget* widget) : widget_(widget) { qApp->installEventFilter(this); }
    ~WindowRequests() override { qApp->removeEventFilter(this); }

    std::string seen;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if ((e->type() == QEvent::Show || e->type() == QEvent::Hide) && watched == widget_->windowHandle())
            seen += e->type() == QEvent::Hide                                               ? 'h'
                    : static_cast<QWindow*>(watched)->modality() == Qt::ApplicationModal ? 'm'
                                                                                          : 's';
        return false;
    }

private:
    QWidget* widget_;
};

class SkinWindowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadLanguage(WriteFile("lan_test.xml", kLanguage)));
        window = std::make_unique<TestWindow>(WriteFile("Test.xml", kLayout));
        ASSERT_NE(window->Create(nullptr, "Test", UI_WNDSTYLE_DIALOG & ~WS_VISIBLE, WS_EX_WINDOWEDGE), nullptr);
    }

    int Count(const QString& type, const QString& sender) const {
        int n = 0;
        for (const auto& [t, s] : window->notes)
            n += t == type && s == sender;
        return n;
    }

    // Runs the window modally while act() runs from its loop.
    UINT RunModal(std::function<void()> act) {
        QTimer::singleShot(0, window.get(), std::move(act));
        return window->ShowModal();
    }

    std::unique_ptr<TestWindow> window;
};

}  // namespace

TEST_F(SkinWindowTest, LayoutTextsComeFromTheLanguageFile) {
    EXPECT_EQ(window->FindControl<QLabel>("title")->text(), QString("你好, %[missing]!"));
    EXPECT_EQ(window->FindControl<QPushButton>("btnok")->text(), QString("确定"));
    EXPECT_EQ(window->size(), QSize(300, 200));
    EXPECT_EQ(window->FindControl("nothing"), nullptr);
    EXPECT_EQ(GetText("ok"), QString("确定"));
    EXPECT_TRUE(GetText("missing").isEmpty());
}

TEST_F(SkinWindowTest, ControlsNotifyByName) {
    window->show();
    window->FindControl<QPushButton>("btnok")->click();
    window->FindControl<QCheckBox>("check")->click();
    uitest::Pump();
    EXPECT_EQ(Count("windowinit", "root"), 1);
    EXPECT_EQ(Count("click", "btnok"), 1);
    EXPECT_EQ(Count("click", "check"), 1);
    EXPECT_EQ(Count("selectchanged", "check"), 1);
    window->hide();
    window->show();
    EXPECT_EQ(Count("windowinit", "root"), 1);
}

TEST_F(SkinWindowTest, ControlTimerNotifiesUntilKilled) {
    QWidget* swatch = window->FindControl("swatch");
    ASSERT_TRUE(window->SetTimer(swatch, 101, 10));
    ASSERT_TRUE(uitest::PumpUntil([&] { return Count("timer", "swatch") >= 2; }));
    EXPECT_TRUE(window->KillTimer(swatch, 101));
    EXPECT_FALSE(window->KillTimer(swatch, 101));
}

TEST_F(SkinWindowTest, CustomControlsTakeTheirAttributes) {
    auto* swatch = window->FindControl<CContainerUI>("swatch");
    ASSERT_NE(swatch, nullptr);
    EXPECT_EQ(swatch->GetManager(), window.get());
    window->show();
    const QImage shown = swatch->grab().toImage();
    EXPECT_EQ(shown.pixel(swatch->width() / 2, swatch->height() / 2), qRgb(0x10, 0x20, 0x30));
}

TEST_F(SkinWindowTest, FirstCloseDecidesTheResult) {
    const UINT result = RunModal([&] {
        window->Close(2);
        window->Close(1);
    });
    EXPECT_EQ(result, 2u);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(SkinWindowTest, CloseButtonEndsWithOk) {
    EXPECT_EQ(RunModal([&] { window->FindControl<QPushButton>("closebtn")->click(); }), 1u);
}

TEST_F(SkinWindowTest, WindowManagerCloseIsCancelUnlessTheWindowChooses) {
    EXPECT_EQ(RunModal([&] { window->close(); }), UINT(IDCANCEL));

    auto choosing = std::make_unique<TestWindow>(WriteFile("Test.xml", kLayout));
    choosing->Create(nullptr, "Test", UI_WNDSTYLE_DIALOG, 0);
    choosing->close_with = 1;
    QTimer::singleShot(0, choosing.get(), [&] { choosing->close(); });
    EXPECT_EQ(choosing->ShowModal(), 1u);
}

// Shown at Create and made modal afterwards, a window was withdrawn and
// shown again before the window system had mapped it; a window manager that
// met the withdrawal last left it unmapped while it blocked the program.
TEST_F(SkinWindowTest, WindowCreatedVisibleAndRunModallyIsShownOnceAlreadyModal) {
    TestWindow dialog(WriteFile("Test.xml", kLayout));
    WindowRequests requests(&dialog);
    ASSERT_NE(dialog.Create(nullptr, "Test", UI_WNDSTYLE_DIALOG, 0), nullptr);
    QTimer::singleShot(0, &dialog, [&] {
        requests.seen += '|';
        dialog.Close(1);
    });
    EXPECT_EQ(dialog.ShowModal(), 1u);
    EXPECT_EQ(requests.seen, "m|h");
}

TEST_F(SkinWindowTest, WindowCreatedVisibleShowsFromTheEventLoopUnlessHiddenFirst) {
    TestWindow shown(WriteFile("Test.xml", kLayout)), hidden(WriteFile("Test.xml", kLayout));
    ASSERT_NE(shown.Create(nullptr, "Test", UI_WNDSTYLE_DIALOG, 0), nullptr);
    ASSERT_NE(hidden.Create(nullptr, "Test", UI_WNDSTYLE_DIALOG, 0), nullptr);
    hidden.ShowWindow(false);
    ASSERT_TRUE(uitest::PumpUntil([&] { return shown.isVisible(); }));
    uitest::Pump();
    EXPECT_FALSE(hidden.isVisible());
    EXPECT_EQ(shown.windowModality(), Qt::NonModal);
}

TEST_F(SkinWindowTest, HandledCloseKeepsTheWindowOpen) {
    window->veto_close = true;
    window->show();
    window->Close(2);
    uitest::Pump();
    EXPECT_TRUE(window->isVisible());
    window->veto_close = false;
    EXPECT_EQ(RunModal([&] { window->Close(1); }), 1u);
}

TEST_F(SkinWindowTest, WorkerMessagesReachHandleCustomMessage) {
    WindowHandlePtr handle = window->Handle();
    std::thread worker([handle] { handle->post(WM_TEST, 5, 0); });
    worker.join();
    ASSERT_TRUE(uitest::PumpUntil([&] { return !window->messages.empty(); }));
    EXPECT_EQ(window->messages[0], std::make_pair(WM_TEST, WPARAM(5)));

    window.reset();
    EXPECT_FALSE(handle->post(WM_TEST, 6, 0));
}

TEST_F(SkinWindowTest, LosingActivationSendsKillFocus) {
    QWidget other;
    window->show();
    window->activateWindow();
    ASSERT_TRUE(uitest::PumpUntil([&] { return window->isActiveWindow(); }));
    other.show();
    other.activateWindow();
    ASSERT_TRUE(uitest::PumpUntil([&] {
        return std::count(window->messages.begin(), window->messages.end(), std::make_pair(WM_KILLFOCUS, WPARAM(0))) == 1;
    }));
}

TEST_F(SkinWindowTest, ParentThatHasGoneAwayLeavesTheWindowOnItsOwn) {
    QWidget widget;
    auto parent = std::make_unique<QtWindow>(&widget);
    HWND gone = parent.get();
    parent.reset();
    TestWindow orphan(WriteFile("Test.xml", kLayout));
    ASSERT_NE(orphan.Create(gone, "Test", UI_WNDSTYLE_DIALOG & ~WS_VISIBLE, 0), nullptr);
    EXPECT_EQ(orphan.parentWidget(), nullptr);
}

TEST(SkinWindow, MissingLayoutFailsCreateAndModalRunReturnsCancel) {
    class Empty : public WindowImplBase {
        QString GetSkinFile() override { return "NoSuchLayout.xml"; }
        QString GetWindowClassName() const override { return "Empty"; }
    } window;
    EXPECT_EQ(window.Create(nullptr, "x", UI_WNDSTYLE_DIALOG, 0), nullptr);
    EXPECT_EQ(window.ShowModal(), UINT(IDCANCEL));
}

// A skinned caption hands a press to the window manager's move at once. A
// quick click's release reaches the window when the window manager has not
// taken the pointer yet, and it would then move the window with the pointer
// until the next click; a drag it took holds the point pressed under the
// pointer. Clicks below the caption and on its buttons move nothing.
TEST(SkinWindowCaption, AClickLeavesTheWindowInPlaceADragMovesItByTheDrag) {
    const QString layout = WriteFile("Caption.xml", kCaptionLayout);
    const struct {
        const char* what;
        QPoint at;  // in the window
        int drag;   // px to the right with the window manager holding the pointer
        int moved;
        bool closes;
    } cases[] = {
        {"a quick click on the caption's title", {40, 20}, 0, 0, false},
        {"a quick click on the caption beside the title", {200, 35}, 0, 0, false},
        {"a drag of the caption", {40, 20}, 200, 200, false},
        {"a click below the caption", {40, 60}, 0, 0, false},
        {"a click on the caption's close button", {280, 20}, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ManagedWindow window(layout);
        ASSERT_NE(window.Create(nullptr, "Caption", UI_WNDSTYLE_DIALOG & ~WS_VISIBLE, 0, 300, 200), nullptr);
        window.show();
        ASSERT_TRUE(uitest::PumpUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
        const QPoint start = window.pos();
        const QPoint press = window.mapToGlobal(c.at);

        QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, c.at);
        if (c.drag) {
            for (int x = 4; x <= c.drag; x += 4)
                window.PointerTo(press + QPoint(x, 0));
            window.ReleaseAtWindowManager();
        } else {
            QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, c.at);
        }
        // The pointer goes 150 px further away.
        window.PointerTo(press + QPoint(c.drag + 150, 0));
        uitest::Pump();
        EXPECT_EQ(window.x() - start.x(), c.moved);
        EXPECT_EQ(window.y(), start.y());
        EXPECT_EQ(window.IsClosing(), c.closes);
    }
}
