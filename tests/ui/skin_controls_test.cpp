// The program's skin controls and panels: container buttons and options,
// the hosted render window, the option tabs and the background panel.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include "harnet.h"
#include "morvane/include/morvane.h"
#include "platform/ui/skin_window.h"
#include "tests/support/test_env.h"
#include "tests/ui/qt_app.h"
#include "vistrel/shell_ui/container_option.h"
#include "vistrel/shell_ui/control_wnd.h"
#include "vistrel/shell_core/lang_string.h"
#include "vistrel/shell_ui/skin_controls.h"
#include "vistrel/shell_ui/vistrel_bk_dlg.h"
#include "vistrel/shell_ui/vistrel_opt_tab.h"

using namespace platform::ui;

namespace {

// Joins a bare file name to the test home directory, so the layout and picture written in SetUp
// and the path that GetSkinFile gives back name the same place.
QString HomeFile(const char* name) { return QString::fromStdString((testenv::home() / name).string()); }

// Makes one layout item for an option. Name and attributes go in through a single arg call, so a
// percent sign inside the attribute text is not taken for a placeholder. The 60 by 30 minimum
// gives clicks and grabs an area to land on even though the options have no text.
QString Option(const char* name, const QString& attributes) {
    return QString(R"(<item><widget class="ContainerOption" name="%1">
      <property name="minimumSize"><size><width>60</width><height>30</height></size></property>%2</widget></item>)")
        .arg(name, attributes);
}

// Marks the property stdset="0", which in a Qt form means a dynamic property without a setter of
// its own. The value travels as a string whatever it means, so "true" and colours reach the
// control as text to be parsed.
QString Attr(const char* name, const QString& value) {
    return QString(R"(<property name="%1" stdset="0"><string>%2</string></property>)").arg(name, value);
}

// A window that builds its controls through the program's own CreateSkinControl and keeps a record
// of what they report. Its layout is read from disk, so Controls.xml has to be written before
// Create is called.
class ControlsWindow : public WindowImplBase {
public:
    // Pairs of notification type and sender name in order of arrival. Repeats are kept, which lets
    // the tests tell one notification from two.
    std::vector<std::pair<QString, QString>> notes;

    int Count(const char* type, const char* sender) const {
        return int(std::count(notes.begin(), notes.end(), std::pair<QString, QString>(type, sender)));
    }

protected:
    QString GetSkinFile() override { return HomeFile("Controls.xml"); }
    QString GetWindowClassName() const override { return "Controls"; }
    // Records and stops there: the base class's Notify is not called, so a click in these tests
    // sets off none of its handling.
    void Notify(TNotifyUI& msg) override { notes.emplace_back(msg.sType, msg.SenderName()); }
    QWidget* CreateControl(const QString& class_name, QWidget* parent) override {
        return CreateSkinControl(class_name, parent);
    }
};

class SkinControlsTest : public testing::Test {
protected:
    void SetUp() override {
        // One solid colour, so that the picture's centre still reads (0, 200, 0) however far it is
        // stretched over the option.
        QImage green(4, 4, QImage::Format_RGB32);
        green.fill(qRgb(0, 200, 0));
        ASSERT_TRUE(green.save(HomeFile("selected.png")));
        // opt_a and opt_b share the group "layout" with opt_a selected at the start, while
        // opt_free and opt_img have no group. The colours are written alpha first: #FF0000FF is
        // opaque blue and #FFFF0000 opaque red, the values the pixel checks expect.
        const QString body =
            Option("opt_a", Attr("group", "layout") + Attr("selected", "true")) + Option("opt_b", Attr("group", "layout")) +
            Option("opt_free", "") +
            Option("opt_img", Attr("selectedimage", HomeFile("selected.png")) + Attr("selected", "true") +
                                  Attr("bkcolor", "#FF0000FF")) +
            R"(<item><widget class="ContainerButton" name="btn_hot">
                 <property name="minimumSize"><size><width>60</width><height>30</height></size></property>)" +
            Attr("bkcolor", "#FF0000FF") + Attr("hotbkcolor", "#FFFF0000") + "</widget></item>";
        QFile file(HomeFile("Controls.xml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QString(R"(<?xml version="1.0" encoding="UTF-8"?><ui version="4.0"><class>Controls</class>
          <widget class="QWidget" name="root">
           <property name="geometry"><rect><x>0</x><y>0</y><width>200</width><height>260</height></rect></property>
           <layout class="QVBoxLayout" name="rows">%1</layout></widget></ui>)")
                       .arg(body)
                       .toUtf8());
        // Closing flushes the buffered text; Create, next, reads the same file by name and needs
        // it complete.
        file.close();
        // The dialog style includes visibility, but the window is shown from the event loop, so
        // the Pump that follows is what brings it up.
        ASSERT_NE(window.Create(nullptr, "Controls", UI_WNDSTYLE_DIALOG, 0), nullptr);
        uitest::Pump();
        // Drops what creating and first showing the window reported, such as "windowinit", so the
        // counts in a test cover its own actions.
        window.notes.clear();
    }

    CContainerOption* Opt(const char* name) { return window.FindControl<CContainerOption>(name); }

    // Renders the widget to an image and reads the middle pixel. The widget's size is in logical
    // units and the image's in device pixels, so this is the exact middle at a scale factor of 1.
    static QRgb Centre(QWidget* w) { return w->grab().toImage().pixel(w->width() / 2, w->height() / 2); }

    ControlsWindow window;
};

}  // namespace

TEST_F(SkinControlsTest, LayoutBuildsTheProgramsClasses) {
    ASSERT_NE(Opt("opt_a"), nullptr);
    EXPECT_EQ(Opt("opt_a")->GetClass(), QString("CContainerOptionUI"));
    EXPECT_EQ(Opt("opt_a")->GetInterface("ContainerOption"), Opt("opt_a"));
    // An option answers to the button's interface name as well as its own, with the same object.
    // The plain button below does not answer to the option's name.
    EXPECT_EQ(Opt("opt_a")->GetInterface("ContainerButton"), Opt("opt_a"));
    EXPECT_EQ(Opt("opt_a")->GetInterface("Label"), nullptr);
    auto* button = window.FindControl<CContainerButton>("btn_hot");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetClass(), QString("ContainerButtonUI"));
    EXPECT_EQ(button->GetInterface("ContainerOption"), nullptr);
    // The list is compared with its order, which is the order of the options in the layout.
    EXPECT_EQ(window.GetOptionGroup("layout"), (QList<QWidget*>{Opt("opt_a"), Opt("opt_b")}));
    EXPECT_NE(dynamic_cast<CControlWnd*>(CreateSkinControl("WndMediaDisplay", nullptr)), nullptr);
}

TEST_F(SkinControlsTest, GroupedOptionsAreExclusiveAndNotifyOncePerChange) {
    EXPECT_TRUE(Opt("opt_a")->IsSelected());
    QTest::mouseClick(Opt("opt_b"), Qt::LeftButton);
    EXPECT_TRUE(Opt("opt_b")->IsSelected());
    EXPECT_FALSE(Opt("opt_a")->IsSelected());
    EXPECT_EQ(window.Count("click", "opt_b"), 1);
    EXPECT_EQ(window.Count("selectchanged", "opt_b"), 1);
    // The option that loses the selection is silent: a change in a group is reported by the newly
    // selected one alone.
    EXPECT_EQ(window.Count("selectchanged", "opt_a"), 0);

    // Clicked again while selected: still selected, no second "selectchanged".
    QTest::mouseClick(Opt("opt_b"), Qt::LeftButton);
    EXPECT_TRUE(Opt("opt_b")->IsSelected());
    EXPECT_EQ(window.Count("click", "opt_b"), 2);
    EXPECT_EQ(window.Count("selectchanged", "opt_b"), 1);
}

TEST_F(SkinControlsTest, DoubleClickActivatesOnce) {
    auto* button = window.FindControl<CContainerButton>("btn_hot");
    // What the window system delivers: press, release, double click, release.
    const QPointF at(5, 5);
    QTest::mouseClick(button, Qt::LeftButton, {}, at.toPoint());
    // Built by hand so that the sequence is exactly the one above. Qt's default double click
    // handler calls the press handler, so a button without its own handling would see a second
    // press and count the last release as another click.
    QMouseEvent second(QEvent::MouseButtonDblClick, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
    QApplication::sendEvent(button, &second);
    QTest::mouseRelease(button, Qt::LeftButton, {}, at.toPoint());
    EXPECT_EQ(window.Count("click", "btn_hot"), 1);
}

TEST_F(SkinControlsTest, UngroupedOptionTogglesAndNotifiesEachClick) {
    QTest::mouseClick(Opt("opt_free"), Qt::LeftButton);
    EXPECT_TRUE(Opt("opt_free")->IsSelected());
    QTest::mouseClick(Opt("opt_free"), Qt::LeftButton);
    EXPECT_FALSE(Opt("opt_free")->IsSelected());
    // Without a group the second click switches the option off again, and both changes are
    // reported. In a group a second click changes nothing.
    EXPECT_EQ(window.Count("selectchanged", "opt_free"), 2);
}

TEST_F(SkinControlsTest, GroupChangesFollowSetGroup) {
    Opt("opt_free")->SetGroup("layout");
    // Selecting from code obeys the group just as a click does, so joining "layout" is enough for
    // opt_free to push out opt_a.
    Opt("opt_free")->Selected(true);
    EXPECT_FALSE(Opt("opt_a")->IsSelected());
    // An empty name takes the option out of its group, leaving the two that the layout put there.
    Opt("opt_free")->SetGroup("");
    EXPECT_EQ(window.GetOptionGroup("layout").size(), 2);
    Opt("opt_a")->Selected(true);
    EXPECT_TRUE(Opt("opt_free")->IsSelected());  // no longer in the group
}

TEST_F(SkinControlsTest, ReleaseOutsideTheButtonIsNoClick) {
    auto* button = window.FindControl<CContainerButton>("btn_hot");
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_TRUE(button->GetButtonState() & UISTATE_PUSHED);
    // The point lies above and to the left of the button. The release must still clear the pushed
    // and captured bits, though it makes no click.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-10, -10));
    EXPECT_EQ(window.Count("click", "btn_hot"), 0);
    EXPECT_FALSE(button->GetButtonState() & (UISTATE_PUSHED | UISTATE_CAPTURED));
    button->SetEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(window.Count("click", "btn_hot"), 0);
    // Compares the whole state, not single bits: a disabled button that was clicked keeps no hot,
    // pushed or captured bit.
    EXPECT_EQ(button->GetButtonState(), 0u);
}

TEST_F(SkinControlsTest, HotButtonWithoutHotImageFillsWithHotColour) {
    auto* button = window.FindControl<CContainerButton>("btn_hot");
    EXPECT_EQ(Centre(button), qRgb(0, 0, 255));
    // Enter and leave are sent straight to the button, so the result does not hang on where the
    // real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(Centre(button), qRgb(255, 0, 0));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(Centre(button), qRgb(0, 0, 255));
}

TEST_F(SkinControlsTest, DisabledSelectedOptionKeepsItsSelectedImage) {
    CContainerOption* option = Opt("opt_img");
    EXPECT_EQ(Centre(option), qRgb(0, 200, 0));
    option->SetEnabled(false);
    // Disabling adds no bit of its own here; the state is exactly the selected bit, and the
    // selected image stays.
    EXPECT_EQ(option->GetButtonState(), UISTATE_SELECTED);
    EXPECT_EQ(Centre(option), qRgb(0, 200, 0));
    option->Selected(false);
    // Once deselected the image no longer applies, and the background colour shows even though the
    // option is still disabled.
    EXPECT_EQ(Centre(option), qRgb(0, 0, 255));
}

TEST(ControlWnd, ChildKeepsThePicturesRatioCentred) {
    // Expected places in a 1920x1080 control. Turned by 90, a 1280x720 picture stands upright: it
    // takes the full height and 615 px of width, and the 1305 px left over are split into 652 on
    // the left and 653 on the right. Turned by 180 it keeps its shape and fills the control.
    struct Case {
        int width, height, rotation;
        QRect child;
    } cases[] = {
        {1280, 720, 90, QRect(652, 0, 615, 1080)},  // ratio 56
        {1280, 720, 270, QRect(652, 0, 615, 1080)},
        {1280, 720, 0, QRect(0, 0, 1920, 1080)},
        {1280, 720, 180, QRect(0, 0, 1920, 1080)},
        {640, 480, 0, QRect(236, 0, 1447, 1080)},   // ratio 133
        {16, 9, 90, QRect(0, 0, 1920, 1080)},       // the 16:9 aspect pair never turns
    };
    for (const Case& c : cases) {
        CControlWnd control;
        control.resize(1920, 1080);
        control.show();
        EXPECT_EQ(control.ChildWindow()->objectName(), QString("CControlWnd"));
        RenderTarget target{nullptr, 0, c.width, c.height, c.rotation};
        // The geometry is read right after this call with no event loop in between, so the child
        // has to be placed before SetRenderTarget returns.
        control.SetRenderTarget(&target);
        EXPECT_EQ(control.ChildWindow()->geometry(), c.child) << c.width << "x" << c.height << " @" << c.rotation;
    }
}

TEST(ControlWnd, FollowsResizesAndIgnoresAPictureWithoutSize) {
    CControlWnd control;
    control.resize(1920, 1080);
    control.show();
    RenderTarget target{nullptr, 1, 1280, 720, 90};
    control.SetRenderTarget(&target);
    control.resize(960, 540);
    uitest::Pump();
    // The 653 px beside the child are split into 326 on the left and 327 on the right.
    EXPECT_EQ(control.ChildWindow()->geometry(), QRect(326, 0, 307, 540));  // ratio 56 in 960x540

    // A height of 0 gives no ratio to work with. The child keeps its last place, even through the
    // resize to 800x600 below.
    RenderTarget empty{nullptr, 1, 1280, 0, 0};
    control.SetRenderTarget(&empty);
    control.resize(800, 600);
    uitest::Pump();
    EXPECT_EQ(control.ChildWindow()->geometry(), QRect(326, 0, 307, 540));
}

// The whole road: the renderer presents the camera (here its background, as
// no frame arrived yet) into the control's child window.
TEST(ControlWnd, ChildShowsWhatTheRendererPresents) {
    JUL_LOG log = JUL_Log_Create(testenv::log_path("render.log").c_str(), 0xF, 0);
    renderer_handle renderer = JGL_Create(0, log);
    ASSERT_NE(renderer, nullptr);
    ASSERT_EQ(JGL_Startup(renderer), JGL_OK);
    {
        // The inner scope ends the control before the renderer is cleaned up and deleted, as the
        // camera presents into the control's window.
        CControlWnd control;
        control.resize(640, 480);
        control.show();
        // Frames in main memory, none in yet.
        video_frame frame{};
        frame.width = frame.actual_width = 1280;
        frame.height = frame.actual_height = 720;
        d3d9_shared_surface source{};
        source.frame = &frame;
        // The blue passed here is the background that the pixel checks below look for, since the
        // frame holds no picture.
        ASSERT_EQ(JGL_AddCamera(renderer, 21, true, control.GetHWND(), &source, RGB(0, 0, 255)), JGL_OK);
        RenderTarget target{renderer, 1, 1280, 720, 0};
        control.SetRenderTarget(&target);
        uitest::Pump();
        QWidget* child = control.ChildWindow();
        // The picture takes the full width and 361 px of the 480, leaving 59 above and 60 below.
        EXPECT_EQ(child->geometry(), QRect(0, 59, 640, 361));
        const QImage shown = child->grab().toImage();
        // The middle and a point by the corner are both read, to show that the child is painted
        // out to its edges.
        EXPECT_EQ(shown.pixel(320, 180), qRgb(0, 0, 255));
        EXPECT_EQ(shown.pixel(1, 1), qRgb(0, 0, 255));
        // The target goes first, so the control is no longer pointed at this renderer when the
        // camera is removed.
        control.SetRenderTarget(nullptr);
        EXPECT_EQ(JGL_RemoveCamera(renderer, 21), JGL_OK);
    }
    EXPECT_EQ(JGL_Cleanup(renderer), JGL_OK);
    EXPECT_EQ(JGL_Delete(&renderer), JGL_OK);
    JUL_Log_Delete(&log);
}

TEST(OptTab, CloseButtonRemovesThatTabOnly) {
    CVistrelOptTab tabs;
    // Declared after the tab widget on purpose of lifetime: addTab makes the pages its children,
    // and a parent deletes the children it still has. Pages on the stack must therefore be
    // destroyed before it, which the reverse order of destruction ensures.
    QWidget pages[3];
    for (int i = 0; i < 3; ++i)
        tabs.addTab(&pages[i], QString("Camera %1").arg(i + 1));
    tabs.resize(400, 200);
    tabs.show();
    // The pages stand on the panel colour, as the current tab does, which is
    // marked underneath in the indicator's blue.
    const QImage shown = tabs.grab().toImage();
    EXPECT_EQ(shown.pixel(200, 150), qRgb(58, 65, 79));
    const QRect current = tabs.tabBar()->tabRect(0);
    // QRect's bottom() is the last row inside the rectangle, so this reads the lowest line of the
    // tab, where the indicator is drawn.
    EXPECT_EQ(shown.pixel(current.center().x(), current.bottom()), qRgb(0, 0, 255));
    auto* close = qobject_cast<QAbstractButton*>(tabs.tabBar()->tabButton(1, QTabBar::RightSide));
    ASSERT_NE(close, nullptr);
    close->click();
    // Stops the test on a wrong count, as the names below are read by index. "Camera 3" must have
    // moved up to index 1.
    ASSERT_EQ(tabs.count(), 2);
    EXPECT_EQ(tabs.tabText(0), QString("Camera 1"));
    EXPECT_EQ(tabs.tabText(1), QString("Camera 3"));
}

// How many pixels of `area` differ from `background` by more than a little.
int PixelsOff(const QImage& image, const QRect& area, QRgb background) {
    int count = 0;
    // bottom() and right() belong to the rectangle, hence the inclusive bounds.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Adds up the differences of the three channels and counts the pixel when the sum is
            // over 24. The comparison binds last, so it contributes 0 or 1.
            count += std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background)) +
                         std::abs(qBlue(p) - qBlue(background)) > 24;
        }
    return count;
}

// At the side panel's width, with no skinned window made before: long names
// give up their ends to an ellipsis, and the tabs share the bar, so that the
// tab of every camera that can be open shows whole with its close icon drawn
// and the bar never scrolls one out of view.
TEST(OptTab, SidePanelWidthDrawsEveryTabWholeWithItsIconAndAnElidedName) {
    const QRgb bar_colour = qRgb(45, 51, 63), page_colour = qRgb(58, 65, 79);
    CVistrelOptTab tabs;
    QWidget pages[4];
    tabs.addTab(&pages[0], "USB 2.0 Full HD Conference Camera");
    tabs.addTab(&pages[1], "Integrated Webcam with a long name");
    tabs.resize(215, 200);
    tabs.show();
    QTabBar* bar = tabs.tabBar();
    // The first pass checks the two tabs added above, for which the inner loop adds nothing; the
    // second adds pages 2 and 3, named "3" and "4", and checks all four.
    for (int count : {2, 4}) {
        for (int i = tabs.count(); i < count; ++i)
            tabs.addTab(&pages[i], QString::number(i + 1));  // as the program names them
        uitest::Pump();
        const QImage shown = tabs.grab().toImage();
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(testing::Message() << i << " of " << count);
            EXPECT_GE(bar->tabRect(i).left(), 0);
            EXPECT_LE(bar->tabRect(i).right(), bar->width() - 1);
            QWidget* close = bar->tabButton(i, QTabBar::RightSide);
            ASSERT_TRUE(close && close->isVisible());
            // Mapped to the tab widget's coordinates, because the grabbed image is of that widget
            // and not of the bar.
            const QRect icon(close->mapTo(&tabs, QPoint(0, 0)), close->size());
            // The background must match the tab: the two colours differ by 13 + 14 + 16 = 43, over
            // the limit of 24, so with the wrong one even an empty icon area would count as drawn.
            EXPECT_GT(PixelsOff(shown, icon, i == bar->currentIndex() ? page_colour : bar_colour), 8);
        }
        // Qt's tab bar keeps its scroll arrows as tool button children and shows them when the
        // tabs do not fit. The search takes in every tool button in the bar, so a close button of
        // that class would fail here too.
        for (QToolButton* scroll : bar->findChildren<QToolButton*>())
            EXPECT_FALSE(scroll->isVisible());
    }
}

TEST(BkPanel, CentresThePictureAndTextOnThePanelColour) {
    // Set before Create, as the text expected below is the English one.
    LangType = 2;
    CVistrelBkDlg panel;
    panel.Create(nullptr);
    panel.resize(400, 300);
    panel.show();
    uitest::Pump();
    auto* picture = qobject_cast<QLabel*>(panel.GetDlgItem(CVistrelBkDlg::IDC_PICTURE));
    auto* text = qobject_cast<QLabel*>(panel.GetDlgItem(CVistrelBkDlg::IDC_TEXT));
    // The casts give null for a missing item and for one that is not a label, so this covers both.
    ASSERT_TRUE(picture && text);
    // Picture and text are centred as one block: 48 + 24 = 72 px high, so it starts at (300 - 72)
    // / 2 = 114 and the text follows at 114 + 48 = 162. Across, the picture starts at (400 - 48) /
    // 2 = 176, while the text label spans the panel.
    EXPECT_EQ(picture->geometry(), QRect(176, 114, 48, 48));
    EXPECT_EQ(text->geometry(), QRect(0, 162, 400, 24));
    EXPECT_EQ(text->text(), QString("Please select the camera"));
    EXPECT_FALSE(picture->pixmap().isNull());
    const QImage shown = panel.grab().toImage();
    // This point lies outside both labels, so it shows the panel's own colour.
    EXPECT_EQ(shown.pixel(5, 5), qRgb(58, 65, 79));
}
