// The program's message boxes and message windows over the real skin.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMovie>
#include <QRegularExpression>
#include <QTimer>

#include "platform/ui/language.h"
#include "vistrel/shared/dui_message_wnd.h"
#include "vistrel/shell_core/lang_string.h"
#include "vistrel/shell_ui/msg_box.h"
#include "vistrel/shell_ui/vistrel_msg_box.h"
#include "vistrel/shell_ui/vistrel_msg_box_mul.h"
#include "vistrel/shell_ui/vistrel_we_chat.h"
#include "vistrel/shared/waiting_mask_wnd.h"
#include "tests/ui/qt_app.h"

using namespace platform::ui;
using uitest::Click;
using uitest::Shown;

namespace {

const char* const kLanguageFiles[] = {"lan_chs.xml", "lan_cht.xml", "lan_eng.xml", "lan_rus.xml"};

QString ExeDir() { return QCoreApplication::applicationDirPath(); }

// Types 0, 1 and 3 have their own file; any other value, such as 2 or -1, loads English. A failed
// load is recorded as a test failure but leaves only this function, so the calling test goes on.
void UseLanguage(int lang_type) {
    LangType = lang_type;
    const char* file = lang_type == 0 ? "lan_chs.xml" : lang_type == 1 ? "lan_cht.xml" : lang_type == 3 ? "lan_rus.xml" : "lan_eng.xml";
    ASSERT_TRUE(LoadLanguage(ExeDir() + "/lang/" + file));
}

// Runs act on the window of type T while a modal call runs.
template <class T>
void WhenShown(std::function<void(T*)> act) {
    // Call this before the modal call, which blocks the test: the timer then polls every 5 ms from
    // inside the modal event loop. Callbacks that capture locals by reference need those locals to
    // live until the window has been handled.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (T* window = Shown<T>()) {
            // The timer stops before act runs, so that events handled during act cannot start it
            // again on the same window. It is deleted later because this code runs inside its own
            // signal.
            timer->stop();
            timer->deleteLater();
            act(window);
        }
    });
    timer->start();
}

// A control that is absent, or is neither a label nor a button, gives "<missing>", so a comparison
// fails with a readable text instead of a crash on a null pointer.
QString Text(WindowImplBase* window, const char* name) {
    QWidget* w = window->FindControl(name);
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    return "<missing>";
}

}  // namespace

TEST(MessageBox, EachLanguagePicksItsLayoutAndButtonText) {
    // The last case is an unknown language: -1 takes the same layout as 0, while its button reads
    // "OK" because UseLanguage falls back to the English file.
    struct Case {
        int lang;
        const char* layout;
        const char* ok;
    } cases[] = {{0, "MessageBox.xml", "确定"},
                 {1, "MessageBox.xml", "確定"},
                 {2, "MessageBox-en.xml", "OK"},
                 {3, "MessageBox-russian.xml", "ОК"},
                 {-1, "MessageBox.xml", "OK"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        UseLanguage(c.lang);
        EXPECT_STREQ(MsgBoxLayout(c.lang), c.layout);
        QString ok, title, text;
        // Each flag starts at the opposite of what is expected below, so the test also fails if
        // the callback never ran.
        bool cancel_shown = true, icon_shown = false, icon1_shown = true;
        WhenShown<CVistrelMsgBox>([&](CVistrelMsgBox* box) {
            ok = Text(box, "btnok");
            title = Text(box, "msgtitle");
            text = Text(box, "msgtext");
            cancel_shown = box->FindControl("btncancel")->isVisible();
            icon_shown = box->FindControl("msgicon")->isVisible();
            icon1_shown = box->FindControl("msgicon1")->isVisible();
            Click(box, "btnok");
        });
        // 194 is the id of the text and 204 that of the title, as the lookups below show; the
        // final 0 asks for OK alone, hence the hidden cancel button.
        EXPECT_EQ(ShowMsgBox(nullptr, nullptr, 194, 204, 0), 1);
        EXPECT_EQ(ok, QString::fromUtf8(c.ok));
        EXPECT_EQ(title, QString::fromStdU16String(LoadLangString(204, c.lang)));
        EXPECT_EQ(text, QString::fromStdU16String(LoadLangString(194, c.lang)));
        EXPECT_FALSE(cancel_shown);
        EXPECT_TRUE(icon_shown);
        EXPECT_FALSE(icon1_shown);
    }
}

TEST(MessageBox, ButtonsDecideTheResultAndTheFirstCloseWins) {
    UseLanguage(2);
    // In the cases with two clicks the second reaches a box that is already closing and must not
    // replace the result: cancel followed by OK stays 2, and OK followed by the close button stays
    // 1.
    struct Case {
        std::vector<const char*> clicks;
        int result;
    } cases[] = {{{"btnok"}, 1}, {{"btncancel"}, 2}, {{"closebtn"}, 2}, {{"btncancel", "btnok"}, 2}, {{"btnok", "closebtn"}, 1}};
    for (const Case& c : cases) {
        WhenShown<CVistrelMsgBox>([&](CVistrelMsgBox* box) {
            EXPECT_TRUE(box->FindControl("btncancel")->isVisible());
            for (const char* name : c.clicks)
                Click(box, name);
        });
        EXPECT_EQ(ShowMsgBoxEx(nullptr, u"", u"Delete the layout?", 204, 1), c.result) << c.clicks[0];
    }
}

TEST(MessageBox, LongTextGrowsTheBoxRatherThanClipping) {
    UseLanguage(2);
    // Twelve copies of a 44-character sentence make 528 characters, enough to wrap over many
    // lines.
    std::u16string text;
    for (int i = 0; i < 12; ++i)
        text += u"The recording device initialization failed. ";
    int shown_height = 0, needed_height = 0;
    WhenShown<CVistrelMsgBox>([&](CVistrelMsgBox* box) {
        auto* label = box->FindControl<QLabel>("msgtext");
        shown_height = label->height();
        // The height the wrapped text needs at the label's real width, measured before the click
        // ends the box.
        needed_height = label->heightForWidth(label->width());
        Click(box, "btnok");
    });
    EXPECT_EQ(ShowMsgBoxEx(nullptr, nullptr, text, 204, 0), 1);
    // Guards the next check: if the text needed little room, a box that never grows would pass
    // too.
    EXPECT_GT(needed_height, 150);  // a dozen lines at the layout's width
    EXPECT_GE(shown_height, needed_height);
}

// With the same text, OK alone and OK with cancel give the same box in every
// language; a longer text grows it by the lines it needs, and no more.
TEST(MessageBox, HeightFollowsTheTextNotTheButtons) {
    // This local type hides uitest::Shown inside the test only; WhenShown still finds the
    // function, since it looks the name up where it is defined.
    struct Shown {
        int height = 0, text_height = 0, text_needs = 0;
    };
    auto show = [](const std::u16string& text, int buttons) {
        Shown shown;
        WhenShown<CVistrelMsgBox>([&](CVistrelMsgBox* box) {
            auto* label = box->FindControl<QLabel>("msgtext");
            shown = {box->height(), label->height(), label->heightForWidth(label->width())};
            Click(box, "btnok");
        });
        EXPECT_EQ(ShowMsgBoxEx(nullptr, nullptr, text, 204, buttons), 1);
        return shown;
    };
    std::u16string long_text;
    for (int i = 0; i < 12; ++i)
        long_text += u"The recording device initialization failed. ";
    for (int lang : {0, 1, 2, 3}) {
        SCOPED_TRACE(lang);
        UseLanguage(lang);
        const Shown ok_only = show(u"Saved.", 0);
        const Shown both = show(u"Saved.", 1);
        EXPECT_EQ(ok_only.height, both.height);
        const Shown long_box = show(long_text, 0);
        // Equality, where the test above accepts a taller label: spare room below the text fails
        // here.
        EXPECT_EQ(long_box.text_height, long_box.text_needs);
        // The box may grow only by what its label grows. If the label went from 20 to 220, the box
        // would have to be exactly 200 taller.
        EXPECT_EQ(long_box.height - ok_only.height, long_box.text_height - ok_only.text_height);
    }
}

TEST(MessageBox, WindowManagerCloseCountsAsOk) {
    UseLanguage(0);
    // No button is involved: the window itself is closed. The result is 1 even though cancel is on
    // offer, unlike a click on "closebtn", which gives 2.
    WhenShown<CVistrelMsgBox>([](CVistrelMsgBox* box) { box->close(); });
    EXPECT_EQ(ShowMsgBox(nullptr, nullptr, 194, 204, 1), 1);
}

TEST(MessageBox, ContentKeepsTheLayoutWhereNothingIsGiven) {
    UseLanguage(2);
    // This box is created without WS_VISIBLE and never run modally, as only the contents of its
    // controls matter here.
    CVistrelMsgBox box("MessageBox-en.xml");
    ASSERT_NE(box.Create(nullptr, "t", UI_WNDSTYLE_DIALOG & ~WS_VISIBLE, 0), nullptr);
    const QPixmap layout_icon = box.FindControl<QLabel>("msgicon")->pixmap();
    box.SetContent(u"", nullptr, u"", true);
    EXPECT_EQ(Text(&box, "msgtitle"), QString("Tips"));
    EXPECT_EQ(Text(&box, "btnok"), QString("OK"));
    EXPECT_EQ(Text(&box, "btncancel"), QString("Cancel"));
    // Equal cache keys mean that the label still holds the very same pixmap, so no pixels need
    // comparing; the second SetContent must change the key.
    EXPECT_EQ(box.FindControl<QLabel>("msgicon")->pixmap().cacheKey(), layout_icon.cacheKey());

    box.SetContent((ExeDir() + "/skin/flag_zan.png").toStdU16String().c_str(), u"Saved", u"Done", true);
    EXPECT_NE(box.FindControl<QLabel>("msgicon")->pixmap().cacheKey(), layout_icon.cacheKey());
    EXPECT_EQ(Text(&box, "msgtext"), QString("Saved"));
    EXPECT_EQ(Text(&box, "msgtitle"), QString("Done"));
}

TEST(MessageBoxMulti, OkAndCloseBothEndWithOne) {
    for (const char* layout : {"MessageBoxMulti.xml", "MessageBoxMulti-traditional.xml", "MessageBoxMulti-en.xml",
                               "MessageBoxMulti-russian.xml"}) {
        for (bool by_button : {true, false}) {
            // A box is finished once its modal run ends, so each of the eight combinations of
            // layout and way of closing gets a new one.
            CVistrelMsgBoxMul box(layout);
            ASSERT_NE(box.Create(nullptr, "", UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE), nullptr) << layout;
            EXPECT_FALSE(Text(&box, "msgtext").isEmpty());
            // The shot fires inside ShowModal's event loop. The cast discards the bool from
            // close(), because both arms of the conditional must be void.
            QTimer::singleShot(0, &box, [&] { by_button ? Click(&box, "btnok") : (void)box.close(); });
            EXPECT_EQ(box.ShowModal(), 1u) << layout;
        }
    }
}

TEST(MessageWnd, OkOnlyWithoutCancelAndCloseButtonGivesTwo) {
    UseLanguage(0);
    bool cancel_shown = true;
    QString ok, text, title;
    WhenShown<CDuiMessageWnd>([&](CDuiMessageWnd* w) {
        cancel_shown = w->FindControl("btncancel")->isVisible();
        ok = Text(w, "btnok");
        text = Text(w, "text_message");
        title = Text(w, "labl_msg_title");
        Click(w, "closebtn");
    });
    // With no title given, the window falls back to the one of the loaded language, checked below
    // as "提示". The last argument decides whether cancel is shown.
    EXPECT_EQ(ShowMessageWnd(nullptr, nullptr, u"文件夹不可用", nullptr, false), 2);
    EXPECT_FALSE(cancel_shown);
    EXPECT_EQ(ok, QString("确定"));
    EXPECT_EQ(text, QString("文件夹不可用"));
    EXPECT_EQ(title, QString("提示"));

    WhenShown<CDuiMessageWnd>([&](CDuiMessageWnd* w) {
        // The first window left this flag false, so the true expected below can only come from
        // this one.
        cancel_shown = w->FindControl("btncancel")->isVisible();
        Click(w, "btnok");
    });
    EXPECT_EQ(ShowMessageWnd(nullptr, nullptr, u"Exit?", u"Vistrel", true), 1);
    EXPECT_TRUE(cancel_shown);

    // Cancel gives 2, the same as the close button above, so a caller cannot tell the two apart.
    WhenShown<CDuiMessageWnd>([&](CDuiMessageWnd* w) { Click(w, "btncancel"); });
    EXPECT_EQ(ShowMessageWnd(nullptr, nullptr, u"Exit?", u"Vistrel", true), 2);
}

TEST(WaitingMask, KeepsTheLayoutTextWithoutATipAndClosesOnWmClose) {
    UseLanguage(2);
    CWaitingMaskWnd plain("WaitingMaskWnd.xml", nullptr);
    ASSERT_NE(plain.Create(nullptr, "", UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE), nullptr);
    CWaitingMaskWnd tipped("WaitingMaskWnd.xml", u"Uploading the report…");
    ASSERT_NE(tipped.Create(nullptr, "", UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE), nullptr);
    // Lets the events queued by creating both windows run before their contents are read.
    uitest::Pump();
    // The first check ties the label to its language key and the second pins the actual English
    // words, so a lookup that returned the same wrong text to both sides would still fail.
    EXPECT_EQ(Text(&plain, "process_tip"), GetText("lbl_waiting"));
    EXPECT_EQ(Text(&plain, "process_tip"), QString("Submitting, please wait…"));
    EXPECT_EQ(Text(&tipped, "process_tip"), QString("Uploading the report…"));
    QMovie* spinner = plain.FindControl<QLabel>("process_icon")->movie();
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->state(), QMovie::Running);
    EXPECT_EQ(spinner->frameCount(), 12);

    // The message is only queued, so the window is still open when this returns and the test has
    // to pump events until it hides.
    ASSERT_TRUE(PostMessage(tipped.GetHWND(), WM_CLOSE, 0, 0));
    ASSERT_TRUE(uitest::PumpUntil([&] { return !tipped.isVisible(); }));
    // The window has already closed by now, so ShowModal has to hand back the result at once
    // rather than wait for another close.
    EXPECT_EQ(tipped.ShowModal(), 1u);
}

TEST(WeChatPopup, OkGivesOneCloseGivesTwo) {
    UseLanguage(1);
    // The first element spells out std::pair because the type of the list cannot be deduced from
    // bare braces; the second then converts to it.
    for (auto [button, result] : {std::pair{"btnok", 1u}, {"closebtn", 2u}}) {
        CVistrelWeChat popup("WeChat.xml");
        ASSERT_NE(popup.Create(nullptr, "VistrelMessage", UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE), nullptr);
        // A null pixmap would mean that the picture named by the layout did not load.
        EXPECT_FALSE(popup.FindControl<QLabel>("wechat_code")->pixmap().isNull());
        QTimer::singleShot(0, &popup, [&] { Click(&popup, button); });
        EXPECT_EQ(popup.ShowModal(), result);
    }
}

// Every text key a layout names has a text in every language file.
TEST(Skin, EveryLayoutKeyExistsInEveryLanguage) {
    const QDir layouts(ExeDir() + "/skin/layout");
    const QStringList files = layouts.entryList({"*.xml"});
    // Without a minimum, a missing or empty layout folder would let the loops below pass without
    // checking anything.
    ASSERT_GE(files.size(), 10);
    // Captures the name between the brackets: "%[lbl_waiting]" gives "lbl_waiting".
    static const QRegularExpression key(R"(%\[([^\]]+)\])");
    for (const char* language : kLanguageFiles) {
        // GetText answers from the language loaded last, so languages form the outer loop and all
        // layouts are checked before the next load.
        ASSERT_TRUE(LoadLanguage(ExeDir() + "/lang/" + language)) << language;
        for (const QString& file : files) {
            QFile layout(layouts.filePath(file));
            ASSERT_TRUE(layout.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(layout.readAll());
            for (auto it = key.globalMatch(text); it.hasNext();) {
                // next() also advances the iterator, which is why the loop header has no step. A
                // key that is present with an empty text counts as lacking.
                const QString name = it.next().captured(1);
                EXPECT_FALSE(GetText(name).isEmpty()) << language << " lacks " << name.toStdString() << " of "
                                                      << file.toStdString();
            }
        }
    }
}
