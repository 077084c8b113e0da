// The slider's value bubble: shown while the thumb is held and for the
// timeout after a change, on the window's root above the thumb.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include "platform/ui/skin_window.h"
#include "tests/support/test_env.h"
#include "tests/ui/qt_app.h"
#include "vistrel/watermark/slider_ex_ui.h"

using namespace platform::ui;

namespace {

// A root with one slider 0-100 at 40, stepping by 5; TIMEOUT is its
// "numbertimeout" property, left out when empty.
const char kLayout[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Form</class>
 <widget class="QWidget" name="root">
  <property name="geometry"><rect><x>0</x><y>0</y><width>320</width><height>120</height></rect></property>
  <widget class="SliderEx" name="sliderTrans">
   <property name="geometry"><rect><x>20</x><y>60</y><width>280</width><height>24</height></rect></property>
   <property name="maximum"><number>100</number></property>
   <property name="value"><number>40</number></property>
   <property name="singleStep"><number>5</number></property>
   <property name="numberfontColor" stdset="0"><string>#FFFF0000</string></property>
   TIMEOUT
  </widget>
 </widget>
 <customwidgets>
  <customwidget><class>SliderEx</class><extends>QSlider</extends><header>slider_ex_ui.h</header></customwidget>
 </customwidgets>
</ui>
)";

// Tells where its thumb lies.
class TestSlider : public CSliderExUI {
public:
    using CSliderExUI::CSliderExUI;
    // Worked out anew on each call from the slider's present value, in the slider's own
    // coordinates. The style option comes from a protected method of QSlider, which is why a
    // subclass is needed.
    QRect Thumb() {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    }
};

// Loads the layout from the path it is given, builds the test slider for it and keeps a record of
// the notifications that pass through.
class SliderWindow : public WindowImplBase {
public:
    explicit SliderWindow(QString layout) : layout_(std::move(layout)) {}
    // Notification type and wParam, in order of arrival; the wheel test counts its "valuechanged"
    // entries here.
    std::vector<std::pair<QString, WPARAM>> notes;

protected:
    QString GetSkinFile() override { return layout_; }
    QString GetWindowClassName() const override { return "SliderWindow"; }
    QWidget* CreateControl(const QString& class_name, QWidget* parent) override {
        // The derived slider is created under the layout's class name, so that
        // FindControl<TestSlider> can find it later. Other class names get null.
        return class_name == "SliderEx" ? new TestSlider(parent) : nullptr;
    }
    void Notify(TNotifyUI& msg) override {
        // Recorded before it is passed on, so the entry exists whatever the base class does with
        // the message.
        notes.emplace_back(msg.sType, msg.wParam);
        WindowImplBase::Notify(msg);
    }

private:
    QString layout_;
};

class SliderExTest : public testing::Test {
protected:
    // Writes the layout, opens a window on it and waits until it is exposed, since the bubble is
    // read after real paints. It returns void because the ASSERT macros require that. A test may
    // call it again: the old window is replaced and the slider pointer is set to the new one.
    void Open(const std::string& timeout) {
        std::string layout = kLayout;
        const std::string property =
            timeout.empty() ? "" : "<property name=\"numbertimeout\" stdset=\"0\"><string>" + timeout + "</string></property>";
        // 7 is the length of the marker, which occurs once in the layout. An empty timeout removes
        // it, and the slider then keeps its own default.
        layout.replace(layout.find("TIMEOUT"), 7, property);
        const QString path = QString::fromStdString((testenv::home() / "Slider.xml").string());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(layout.c_str());
        file.close();
        window = std::make_unique<SliderWindow>(path);
        ASSERT_NE(window->Create(nullptr, "Slider", WS_POPUP | WS_VISIBLE, 0), nullptr);
        // A window created visible shows from the event loop.
        ASSERT_TRUE(QTest::qWaitFor([this] { return window->isVisible(); }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        slider = window->FindControl<TestSlider>("sliderTrans");
        ASSERT_NE(slider, nullptr);
        // From here on the slider's time is the test's own counter, so time passes just when a
        // test adds to it and no test has to sleep.
        slider->SetTickSource([this] { return now; });
        ASSERT_NE(slider->GetBubble(), nullptr);
    }

    // What the bubble shows after a paint; empty when hidden.
    QString Shown() {
        // repaint() paints at once, without the event loop, so the bubble is up to date when it is
        // read.
        slider->repaint();
        return slider->GetBubble()->isVisible() ? slider->GetBubble()->text() : QString();
    }

    // Fires the slider's timer by hand instead of waiting 200 ms. The signal is private to QTimer
    // and cannot be emitted from here, so it is called by name through the meta-object.
    void Tick() {
        auto* timer = slider->findChild<QTimer*>();
        ASSERT_NE(timer, nullptr);
        ASSERT_TRUE(timer->isActive());
        EXPECT_EQ(timer->interval(), 200);
        QMetaObject::invokeMethod(timer, "timeout");
    }

    // Used after Tick, which has already asserted that the timer exists.
    bool TimerActive() { return slider->findChild<QTimer*>()->isActive(); }

    // A delta of 120 is one notch of an ordinary wheel, and its sign gives the direction. The
    // event is delivered before the call returns.
    void Wheel(int delta) {
        const QPointF at = slider->rect().center();
        QWheelEvent wheel(at, slider->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(slider, &wheel);
    }

    // Declared before the window, so it is still alive while the window and its slider, which read
    // it, are destroyed.
    uint32_t now = 1000;
    std::unique_ptr<SliderWindow> window;
    // Owned by the window; valid until the next Open.
    TestSlider* slider = nullptr;
};

}  // namespace

TEST_F(SliderExTest, Attributes) {
    Open("");
    EXPECT_EQ(slider->GetClass(), "SliderEx");
    EXPECT_EQ(slider->GetInterface("sliderex"), slider);
    EXPECT_EQ(slider->GetInterface("Button"), nullptr);
    EXPECT_TRUE(slider->IsShowNumber());
    EXPECT_EQ(slider->GetNumberFontId(), -1);
    EXPECT_EQ(slider->GetNumberFontColor(), "#FFFF0000");
    EXPECT_EQ(slider->GetNumberTimeout(), 500);

    // Each row sets one attribute on a new slider, so the other value shows its default. Names and
    // truth values match in either case, and timeouts have a floor of 500: "100" and "-3" both
    // give 500, "800" stays 800.
    struct Case {
        const char *name, *value;
        int timeout;
        bool show;
    } const cases[] = {
        {"numbertimeout", "100", 500, true}, {"NumberTimeout", "800", 800, true}, {"numbertimeout", "-3", 500, true},
        {"shownumber", "TRUE", 500, true},   {"ShowNumber", "no", 500, false},
    };
    for (const Case& c : cases) {
        CSliderExUI other;
        other.SetAttribute(c.name, c.value);
        EXPECT_EQ(other.GetNumberTimeout(), c.timeout) << c.name << " " << c.value;
        EXPECT_EQ(other.IsShowNumber(), c.show) << c.name << " " << c.value;
    }
    slider->SetAttribute("numberFontId", "2");
    EXPECT_EQ(slider->GetNumberFontId(), 2);
}

TEST_F(SliderExTest, BubbleShowsTheValueWhileHeldAndHidesAboutTheTimeoutAfterRelease) {
    // A "numbertimeout" below 500 counts as 500.
    for (const auto& [attribute, timeout] : {std::pair<std::string, uint32_t>{"", 500}, {"100", 500}, {"900", 900}}) {
        SCOPED_TRACE(attribute);
        Open(attribute);
        EXPECT_EQ(Shown(), "");

        // Taken before the press, while the value is still 40; the expected bubble position is
        // worked out from this rectangle.
        const QRect thumb = slider->Thumb();
        QTest::mousePress(slider, Qt::LeftButton, {}, thumb.center());
        ASSERT_TRUE(slider->isSliderDown());
        EXPECT_EQ(Shown(), "40");
        // Above the thumb, in the window's root, in the skin's colour.
        QLabel* bubble = slider->GetBubble();
        QWidget* root = window->FindControl("root");
        EXPECT_EQ(bubble->parentWidget(), root);
        const QRect on_root(slider->mapTo(root, thumb.topLeft()), thumb.size());
        // The bubble is 20 high, ends where the thumb begins, and reaches 10 pixels past it on
        // both sides, which keeps it centred.
        EXPECT_EQ(bubble->geometry(), QRect(on_root.left() - 10, on_root.top() - 20, on_root.width() + 20, 20));
        EXPECT_EQ(bubble->palette().color(QPalette::WindowText), QColor(255, 0, 0));

        now += 60000;  // held for a minute
        EXPECT_EQ(Shown(), "40");
        // The value after a drag of 56 pixels depends on how wide the style draws the thumb, so
        // the test asks just for more than 40 and compares the text with the slider's actual
        // value.
        QTest::mouseMove(slider, thumb.center() + QPoint(56, 0));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, thumb.center() + QPoint(56, 0));
        ASSERT_FALSE(slider->isSliderDown());
        ASSERT_GT(slider->value(), 40);
        EXPECT_EQ(Shown(), QString::number(slider->value()));

        // Brackets the timeout without pinning the exact moment: for 500 the bubble is still there
        // after 499 and gone after 501.
        now += timeout - 1;
        Tick();
        EXPECT_EQ(Shown(), QString::number(slider->value()));
        EXPECT_TRUE(TimerActive());
        now += 2;
        Tick();
        EXPECT_FALSE(bubble->isVisible());
        // The timer stops once the bubble is hidden, and the repaint below must not bring it back.
        EXPECT_FALSE(TimerActive());
        EXPECT_EQ(Shown(), "");
    }
}

TEST_F(SliderExTest, WheelStepsTheValueAndShowsIt) {
    Open("");
    Wheel(120);
    EXPECT_EQ(slider->value(), 45);
    EXPECT_EQ(Shown(), "45");
    // Two notches down from 45, at 5 a step, give 35.
    Wheel(-120);
    Wheel(-120);
    EXPECT_EQ(slider->value(), 35);
    EXPECT_EQ(Shown(), "35");
    // Exactly one entry for 35: a step must not be reported twice.
    EXPECT_EQ(std::count(window->notes.begin(), window->notes.end(), std::make_pair(QString("valuechanged"), WPARAM(35))), 1);

    // SetValue without the bubble leaves it as it is.
    now += 501;
    // No Tick comes before this, so the paint in Shown is enough to take down a bubble whose time
    // is over.
    EXPECT_EQ(Shown(), "");
    slider->SetValue(70, false);
    EXPECT_EQ(Shown(), "");
    slider->SetValue(75, true);
    EXPECT_EQ(Shown(), "75");

    // A disabled slider ignores the wheel; otherwise the value would become 80.
    slider->setEnabled(false);
    Wheel(120);
    EXPECT_EQ(slider->value(), 75);
}
