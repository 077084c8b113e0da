// The position picker: which option a position selects, what a click reports
// to the opener, and how the popup goes away.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QTest>

#include "platform/ui/language.h"
#include "platform/ui/qt_window.h"
#include "tests/ui/qt_app.h"
#include "vistrel/watermark/vistrel_wm_pos.h"

using namespace platform::ui;

namespace {

// Ordered by position, which counts from 1: position p is entry p - 1, so "posLT" is 1 and
// "posALL" is 10.
const char* const kOptions[10] = {"posLT", "posT", "posRT", "posL", "posM", "posR", "posLB", "posB", "posRB", "posALL"};

class WMPosTest : public testing::Test {
protected:
    void SetUp() override {
        // Loaded before the picker is created, because the options' texts, such as "Tiled", come
        // from the language.
        ASSERT_TRUE(LoadLanguage(QCoreApplication::applicationDirPath() + "/lang/lan_eng.xml"));
        // Keeps what the picker sends to its opener, so a test can check both a message and its
        // absence.
        opener.set_handler([this](UINT msg, WPARAM w, LPARAM l) {
            received.push_back({msg, w, l});
            return LRESULT(0);
        });
        opener_widget.show();
        ASSERT_NE(picker.Create(&opener, "水印", WS_POPUP | WS_VISIBLE, 0, 40, 40), nullptr);
    }

    // The names of the selected options.
    std::vector<QString> Selected() {
        // Collected in the order of the table, so a stray second selection would show up in the
        // comparison.
        std::vector<QString> names;
        for (const char* name : kOptions) {
            auto* option = picker.FindControl<QAbstractButton>(name);
            EXPECT_NE(option, nullptr) << name;
            if (option && option->isChecked())
                names.push_back(name);
        }
        return names;
    }

    struct Message {
        UINT msg;
        WPARAM wparam;
        LPARAM lparam;
        // Lets EXPECT_EQ compare whole lists of messages.
        bool operator==(const Message&) const = default;
    };

    // The order matters: the opener wraps the widget above it, and the picker below is destroyed
    // before either.
    QWidget opener_widget;
    QtWindow opener{&opener_widget};
    std::vector<Message> received;
    CVistrelWMPos picker{"WaterMarkPos.xml"};
};

}  // namespace

TEST_F(WMPosTest, PositionSelectsItsOptionAndNoOther) {
    for (int position = 1; position <= 10; ++position) {
        // The same picker is used throughout, so each call also has to clear the option selected
        // before.
        picker.SetPosition(1, position);
        EXPECT_EQ(Selected(), std::vector<QString>{kOptions[position - 1]}) << position;
    }
    for (int position : {0, 11, -1, 100}) {
        // Follows position 10, so 0 has to clear a selection that is really there.
        picker.SetPosition(2, position);
        EXPECT_TRUE(Selected().empty()) << position;
    }
    EXPECT_EQ(picker.FindControl<QAbstractButton>("posALL")->text(), "Tiled");
}

TEST_F(WMPosTest, ClickOnAnOptionReportsTagAndPositionAndCloses) {
    struct Case {
        int tag, shown;
        const char* option;
        int position;
    } const cases[] = {{1, 5, "posLT", 1}, {3, 9, "posB", 8}, {2, 0, "posALL", 10}, {3, 10, "posRB", 9}};
    for (const Case& c : cases) {
        // A click closes the picker, so each row needs a new one.
        CVistrelWMPos one("WaterMarkPos.xml");
        ASSERT_NE(one.Create(&opener, "水印", WS_POPUP | WS_VISIBLE, 0), nullptr);
        one.SetPosition(c.tag, c.shown);
        // Emptied after the setup, so that what follows comes from the click.
        received.clear();
        QTest::mouseClick(one.FindControl<QAbstractButton>(c.option), Qt::LeftButton);
        // Waits for both the message and the closing, in whichever order they come.
        ASSERT_TRUE(uitest::PumpUntil([&] { return !received.empty() && !one.isVisible(); })) << c.option;
        const std::vector<Message> expected{{WM_MSG_WMPOSITION, WPARAM(c.tag), LPARAM(c.position)}};
        EXPECT_EQ(received, expected);
        // The picker has already closed, so this returns its result at once and does not wait.
        EXPECT_EQ(one.ShowModal(), 1u);
    }
}

TEST_F(WMPosTest, ClickOutsideClosesWithoutAMessage) {
    picker.SetPosition(1, 5);
    picker.activateWindow();
    // It has to be active first, since losing the activation is what closes it.
    ASSERT_TRUE(uitest::PumpUntil([&] { return picker.isActiveWindow(); }));
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(uitest::PumpUntil([&] { return !picker.isVisible(); }));
    // One more round of the event loop, so that a message still in the queue would be noticed.
    uitest::Pump();
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(picker.ShowModal(), 1u);
}

TEST_F(WMPosTest, ClosedFromOutsideEndsWithOne) {
    ASSERT_TRUE(PostMessage(picker.GetHWND(), WM_CLOSE, 0, 0));
    ASSERT_TRUE(uitest::PumpUntil([&] { return !picker.isVisible(); }));
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(picker.ShowModal(), 1u);
}
