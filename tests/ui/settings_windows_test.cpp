// The settings window, the upgrade notice, the folder choice and the
// questionnaire and feedback forms over the real skin, talking to a local
// HTTPS service.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "common/utf_text.h"
#include "platform/ui/controls.h"
#include "platform/ui/language.h"
#include "tests/support/test_env.h"
#include "tests/ui/combo_pick.h"
#include "tests/ui/qt_app.h"
#include "tests/vistrel_shell/https_server.h"
#include "tests/vistrel_shell/test_service.h"
#include "vistrel/shared/app_folders.h"
#include "vistrel/shell_core/app_version.h"
#include "vistrel/shared/dui_message_wnd.h"
#include "vistrel/shell_ui/email_input.h"
#include "vistrel/shell_ui/force_update_full_wnd.h"
#include "vistrel/shell_core/lang_string.h"
#include "vistrel/shared/os_name.h"
#include "vistrel/shared/waiting_mask_wnd.h"
#include "vistrel/shell_ui/settings_wnd.h"
#include "vistrel/shell_ui/storage_path.h"
#include "vistrel/shell_ui/support_page.h"
#include "vistrel/shell_ui/user_suggest_wnd.h"
#include "vistrel/shared/web_request.h"

using namespace platform::ui;
using uitest::Click;
using uitest::Shown;

namespace {

namespace fs = std::filesystem;

// Switches both the global language number and the loaded texts, which have to agree. A number
// outside 0 to 3 loads the file at index 2, so 7 would give lan_eng.xml.
void UseLanguage(int lang_type) {
    LangType = lang_type;
    const char* files[] = {"lan_chs.xml", "lan_cht.xml", "lan_eng.xml", "lan_rus.xml"};
    ASSERT_TRUE(LoadLanguage(QCoreApplication::applicationDirPath() + "/lang/" +
                             files[lang_type >= 0 && lang_type <= 3 ? lang_type : 2]));
}

// Answers each message window that shows up with `button`, noting its text.
class MessageAnswerer {
public:
    explicit MessageAnswerer(const char* button) : button_(button) {
        // The timer also fires inside a modal loop, where the test's own code is blocked in
        // ShowModal or in a chooser, so message windows get answered there too.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // A box that is already closing may still be visible at the next tick; without the
            // check it would be noted and clicked twice.
            if (auto* box = Shown<CDuiMessageWnd>(); box && !box->IsClosing()) {
                // Read before the click, which may close the box.
                texts.push_back(ControlText(box->FindControl("text_message")));
                Click(box, button_);
            }
        });
        timer_.start(5);
    }
    // In order of appearance. Tests also use the size as the number of messages shown.
    std::vector<QString> texts;

private:
    // Only the pointer is kept, so the name must outlive this object; the tests pass literals.
    const char* button_;
    QTimer timer_;
};

// Runs act once a window of type T shows (inside a modal loop).
template <class T>
void WhenShown(std::function<void(T*)> act) {
    // On the heap because the caller returns before it fires. WhenShown has to be called before
    // ShowModal, which blocks until the window closes.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (T* window = Shown<T>()) {
            // Stopped before act runs: act may pump events itself, and a running timer would then
            // start it a second time.
            timer->stop();
            // The timer is in the middle of its own signal here, so it cannot be deleted directly.
            timer->deleteLater();
            act(window);
        }
    });
    timer->start(5);
}

// Holds the owner's state in plain public fields, so a test can set it before the window opens and
// read afterwards what the window changed or asked for.
class FakeOwner : public SettingsOwner {
public:
    QString PhotoFolder() const override { return photo; }
    void SetPhotoFolder(const QString& folder) override { photo = folder; }
    QString VideoFolder() const override { return video; }
    void SetVideoFolder(const QString& folder) override { video = folder; }
    int PhotoFormat() const override { return photo_format; }
    void SetPhotoFormat(int format) override { photo_format = format; }
    int CodecMode() const override { return codec; }
    int LanguageType() const override { return lang; }
    bool IsRecording() const override { return false; }
    // The comma counts the call and then returns 0.
    int PrepareClose(BOOL) override { return ++closes, 0; }
    void RestartSelf(BOOL) override { ++restarts; }

    QString photo = "/tmp/photos/";
    QString video = "/tmp/videos/";
    int photo_format = 0;
    int codec = 0;
    // The same number that the fixture's SetUp passes to UseLanguage; a test that changes one
    // changes the other too.
    int lang = 2;
    int closes = 0;
    int restarts = 0;
};

// Gives each test a local web service, a fresh settings file and a record of opened addresses. The
// language, the address opener and UpdateState are global, so SetUp puts them into a known state
// before each test.
class ShellWindowsTest : public testing::Test {
protected:
    void SetUp() override {
        UseLanguage(2);
        testhttps::UseAsWebService(server_);
        InitKnownFolders();
        GetAppInfoPath(&info_);
        // Opening the stream truncates the file, so nothing survives from an earlier test, and the
        // temporary closes it before Init is called. The keep entry belongs to no window; tests
        // read it back to see that saving leaves other entries alone.
        std::ofstream(to_utf8(info_) + "config.ini") << "[SettingInfo]\nUpdateTrainning=0\nkeep=5\n";
        settings_.Init(info_, info_, u"config.ini");
        // The opener holds this fixture, so TearDown must remove it before the fixture is
        // destroyed.
        SetUrlOpener([this](const QString& url) { opened_.push_back(url); });
        // The answer the forms take as success; tests of failure replace it.
        server_.respond(200, R"({"code":1000})");
        // A download test leaves this at cancelled, which would otherwise carry over to the next
        // test.
        UpdateState = UPDATE_STATE_NONE;
    }
    void TearDown() override { SetUrlOpener(nullptr); }
    // -99 stands for a missing entry, since none of the tests stores that value.
    int Setting(const char16_t* section, const char16_t* key) { return settings_.GetInt(section, key, -99); }

    testhttps::Server server_;
    std::u16string info_;
    CIniFile settings_;
    std::vector<QString> opened_;
};

// ---- questionnaire and feedback ----

TEST_F(ShellWindowsTest, EmailStepPostsTheQuestionnaireOnce) {
    // Ends up as the channel field of the posted body.
    settings_.WriteInt(u"SettingInfo", u"PurchaseChannel", 2);
    CEmailInput email(QStringLiteral("Email_Input.xml"), settings_);
    ASSERT_TRUE(email.Create(nullptr, QString(), UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE));
    WhenShown<CEmailInput>([](CEmailInput* w) {
        auto* edit = w->FindControl<QLineEdit>("edtEmail");
        auto* ok = w->FindControl("btnOk");
        // With no address entered there is nothing to send.
        EXPECT_FALSE(ok->isEnabled());
        const std::string local = "a";
        // "@w.io" adds 5 characters: 252 + 5 = 257 is one too many, while 251 + 5 = 256 below is
        // the longest address accepted.
        edit->setText(QString(std::string(252, 'a').c_str()) + "@w.io");  // 257
        EXPECT_FALSE(ok->isEnabled());
        edit->setText(QString(std::string(251, 'a').c_str()) + "@w.io");  // 256
        EXPECT_TRUE(ok->isEnabled());
        edit->setText("q@w.io");
        Click(w, "btnOk");
    });
    // 1 is the result after a successful post; skipping gives 5 and going back gives 2.
    EXPECT_EQ(email.ShowModal(), 1u);
    std::string os;
    GetOsName(&os);
    const std::string request = server_.last_request();
    EXPECT_NE(request.find("POST /vistrel_scanner/v1/save_type.do "), std::string::npos);
    // The body starts after the blank line that ends the headers, 4 characters past the match. The
    // comparison is exact, so field order counts as well.
    EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4),
              "os=" + os + "&version=" + kAppVersion +
                  "&sn=QRT2019052700042&online=1&email=q@w.io&part=1&channel=Indiegogo&softwareType=Camera");
    // The setting started at 0; 1 records that the questionnaire is done with.
    EXPECT_EQ(Setting(u"SettingInfo", u"UpdateTrainning"), 1);
    EXPECT_EQ(Setting(u"SettingInfo", u"keep"), 5);
}

TEST_F(ShellWindowsTest, EmailStepSkipPostsNothingAndFailureLetsTheUserRetry) {
    CEmailInput skipped(QStringLiteral("Email_Input.xml"), settings_);
    ASSERT_TRUE(skipped.Create(nullptr, QString(), UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE));
    WhenShown<CEmailInput>([](CEmailInput* w) { Click(w, "btnIgnore"); });
    EXPECT_EQ(skipped.ShowModal(), 5u);
    // Skipping marks the questionnaire as done just as sending does, although nothing was posted.
    EXPECT_EQ(Setting(u"SettingInfo", u"UpdateTrainning"), 1);
    EXPECT_TRUE(server_.requests().empty());

    // Back to 0, as the skip above left it at 1 and the last check of this test would mean
    // nothing.
    settings_.WriteInt(u"SettingInfo", u"UpdateTrainning", 0);
    // The HTTP status is still 200; the code inside the JSON alone makes this a failure.
    server_.respond(200, R"({"code":500})");
    CEmailInput failing(QStringLiteral("Email_Input.xml"), settings_);
    ASSERT_TRUE(failing.Create(nullptr, QString(), UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE));
    MessageAnswerer answerer("btnok");
    bool enabled_again = false;
    WhenShown<CEmailInput>([&](CEmailInput* w) {
        w->FindControl<QLineEdit>("edtEmail")->setText("q@w.io");
        Click(w, "btnOk");
        // Pumps inside the window's modal loop, which lets the answerer's timer fire and close the
        // error message.
        ASSERT_TRUE(uitest::PumpUntil([&] { return !answerer.texts.empty(); }));
        // The button may come back only some events after the message closes. The result is read
        // separately below, so a timeout here shows up as a failed check.
        uitest::PumpUntil([&] { return w->FindControl("btnOk")->isEnabled(); });
        enabled_again = w->FindControl("btnOk")->isEnabled();
        // Leaves with the back button, because a failed post keeps the window open and ShowModal
        // would never return.
        Click(w, "btnBack");
    });
    EXPECT_EQ(failing.ShowModal(), 2u);
    ASSERT_EQ(answerer.texts.size(), 1u);
    EXPECT_EQ(answerer.texts[0], GetText("lbl_check_network"));
    EXPECT_TRUE(enabled_again);
    // A failed post leaves the setting at 0, so the questionnaire does not count as done.
    EXPECT_EQ(Setting(u"SettingInfo", u"UpdateTrainning"), 0);
}

TEST_F(ShellWindowsTest, FeedbackSendsTheFormInTheWindowLanguage) {
    // Selects the language that appears as lang=CHT in the body; it must be loaded before the
    // window is created.
    UseLanguage(1);
    CUserSuggestWnd feedback(QStringLiteral("UserSuggestWnd.xml"));
    ASSERT_TRUE(feedback.Create(nullptr, QString(), UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE));
    MessageAnswerer answerer("btnok");
    WhenShown<CUserSuggestWnd>([](CUserSuggestWnd* w) {
        // The description is checked first: with both fields empty, its warning is the one that
        // shows.
        Click(w, "btn_submit");
        EXPECT_TRUE(w->FindControl("labl_suggest_warning")->isVisible());
        w->FindControl<QPlainTextEdit>("richedt_describe")->setPlainText("50% & why?\nok");
        // Has no dot after the @, so the address is refused while the description is already fine.
        w->FindControl<QLineEdit>("edt_email")->setText("q@w");
        Click(w, "btn_submit");
        EXPECT_TRUE(w->FindControl("labl_email_format_warning")->isVisible());
        w->FindControl<QLineEdit>("edt_email")->setText("q@w.io");
        Click(w, "btn_submit");
        // Looked at straight after the click, while the post is under way, so a second click
        // cannot send the form twice.
        EXPECT_FALSE(w->FindControl("btn_submit")->isEnabled());
    });
    EXPECT_EQ(feedback.ShowModal(), 1u);
    std::string os;
    GetOsName(&os);
    const std::string request = server_.last_request();
    // In the content, % becomes %25, & becomes %26 and ? becomes %3F, while spaces and the line
    // break are sent as they are.
    EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4),
              std::string("objectName=&sv=") + kAppVersion + "&os=" + os +
                  "&lang=CHT&content=50%25 %26 why%3F\nok&email=q@w.io&productName=VISTREL_CAMERA&type=1&domestic=1");
    // One message in all: the two refused submits showed their warnings in the form and opened no
    // message window.
    ASSERT_EQ(answerer.texts.size(), 1u);
    EXPECT_EQ(answerer.texts[0], GetText("lbl_thank_feedback"));
}

// A post that fails tells the user and leaves the window as it was, text and
// all, so that the same text can be sent again once the service answers.
TEST_F(ShellWindowsTest, FeedbackThatFailsStaysWithItsTextForAnotherSubmit) {
    server_.respond(500, "busy");
    CUserSuggestWnd feedback(QStringLiteral("UserSuggestWnd.xml"));
    ASSERT_TRUE(feedback.Create(nullptr, QString(), UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE));
    MessageAnswerer answerer("btnok");
    // Must match the keys typed below, where the return key makes the line break.
    const QString typed = "The picture stops at 50% & then?\nIt comes back after a replug.";
    WhenShown<CUserSuggestWnd>([&](CUserSuggestWnd* w) {
        auto* describe = w->FindControl<QPlainTextEdit>("richedt_describe");
        auto* email = w->FindControl<QLineEdit>("edt_email");
        QTest::keyClicks(describe, "The picture stops at 50% & then?");
        QTest::keyClick(describe, Qt::Key_Return);
        QTest::keyClicks(describe, "It comes back after a replug.");
        QTest::keyClicks(email, "q@w.io");
        Click(w, "btn_submit");
        ASSERT_TRUE(uitest::PumpUntil([&] { return !answerer.texts.empty(); }));
        // Lets the form finish its work after the message closes before its state is checked.
        uitest::Pump();
        EXPECT_TRUE(w->isVisible() && !w->IsClosing());
        EXPECT_EQ(describe->toPlainText(), typed);
        EXPECT_EQ(email->text(), "q@w.io");
        // All three have to be usable again, or the user could neither retry nor leave.
        for (const char* name : {"closebtn", "btn_submit", "btn_cancel"})
            EXPECT_TRUE(w->FindControl(name)->isEnabled()) << name;
        // The waiting mask must be gone too, not just the buttons enabled.
        EXPECT_EQ(Shown<CWaitingMaskWnd>(), nullptr);

        // Changed before the second click, so that only the first post meets the 500.
        server_.respond(200, R"({"code":1000})");
        Click(w, "btn_submit");
    });
    EXPECT_EQ(feedback.ShowModal(), 1u);
    ASSERT_EQ(answerer.texts.size(), 2u);
    EXPECT_EQ(answerer.texts[0].toStdString(), GetText("lbl_submit_NG").toStdString());
    EXPECT_EQ(answerer.texts[1].toStdString(), GetText("lbl_thank_feedback").toStdString());
    const std::vector<std::string> requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string sent = requests[1].substr(requests[1].find("\r\n\r\n") + 4);
    // Both bodies are equal, so the failed attempt changed nothing in what is sent.
    EXPECT_EQ(requests[0].substr(requests[0].find("\r\n\r\n") + 4), sent);
    EXPECT_NE(sent.find("&content=The picture stops at 50%25 %26 then%3F\nIt comes back after a replug.&email=q@w.io&"),
              std::string::npos);
}

// Closed while the service still holds the answer back.
TEST_F(ShellWindowsTest, FeedbackWindowClosedDuringItsPostHearsNothingLate) {
    testhttps::Server::Shape held;
    // Keeps the answer back from its first byte until release() is called.
    held.hold_at = 0;
    server_.shape(held);
    MessageAnswerer answerer("btnok");
    {
        // The block ends the window's life before the answer is released, while the answerer
        // outside it stays to catch a message that comes too late.
        CUserSuggestWnd feedback(QStringLiteral("UserSuggestWnd.xml"));
        ASSERT_TRUE(feedback.Create(nullptr, QString(), UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE));
        WhenShown<CUserSuggestWnd>([this](CUserSuggestWnd* w) {
            w->FindControl<QPlainTextEdit>("richedt_describe")->setPlainText("x");
            w->FindControl<QLineEdit>("edt_email")->setText("q@w.io");
            Click(w, "btn_submit");
            // Waits for the request to reach the service, so that the close falls in the middle of
            // the post and not before it.
            uitest::PumpUntil([this] { return server_.requests().size() == 1; });
            w->Close(1);
        });
        EXPECT_EQ(feedback.ShowModal(), 1u);
    }
    const size_t before = server_.requests().size();
    server_.release();
    // The condition never holds, so this pumps events for the full 300 ms.
    uitest::PumpUntil([] { return false; }, 300);  // time for a late answer to arrive
    EXPECT_TRUE(answerer.texts.empty());
    EXPECT_EQ(before, 1u);
}

// ---- folder choice ----

class StoragePathTest : public ShellWindowsTest {
protected:
    void SetUp() override {
        ShellWindowsTest::SetUp();
        // Stands in for the folder dialog: each call takes the next prepared answer, and an empty
        // string, as from a cancelled dialog, once they run out. The starting folders are noted
        // too.
        SetFolderPicker([this](QWidget*, const QString& initial) {
            initials_.push_back(initial);
            if (answers_.empty())
                return QString();
            const QString next = answers_.front();
            answers_.erase(answers_.begin());
            return next;
        });
    }
    void TearDown() override {
        // The picker holds this fixture, so it is removed before the fixture goes away.
        SetFolderPicker(nullptr);
        ShellWindowsTest::TearDown();
    }
    std::vector<QString> answers_;
    std::vector<QString> initials_;
};

TEST_F(StoragePathTest, FileSystemRootIsRefused) {
    ASSERT_EQ(geteuid(), 0u) << "the refusals below need a writable /dev/shm";
    std::u16string path;
    {
        // /dev/shm is normally the root of its own mounted file system, so it is refused although
        // it is not "/". The second answer is then accepted.
        answers_ = {"/dev/shm", QString::fromStdString(testenv::home().string())};
        MessageAnswerer answerer("btnok");
        EXPECT_EQ(ChooseStoragePath(&path, u"/start", nullptr, QString()), 1);
        ASSERT_EQ(answerer.texts.size(), 1u);
        EXPECT_EQ(answerer.texts[0], GetText("lbl_forbid_rootpath"));
        // The second dialog starts from the original folder again, not from the refused one.
        EXPECT_EQ(initials_, (std::vector<QString>{"/start", "/start"}));
        // A slash is added to the chosen folder, which was given without one.
        EXPECT_EQ(path, to_utf16(testenv::home().string() + "/"));
    }
    answers_ = {"/dev/shm"};
    // Closing the message instead of confirming it ends with 0, as a cancelled choice does.
    MessageAnswerer closer("closebtn");
    EXPECT_EQ(ChooseStoragePath(&path, u"/start", nullptr, QString()), 0);
    EXPECT_EQ(closer.texts.size(), 1u);
}

TEST_F(StoragePathTest, UnusableFolderAsksAgainAndAChosenOneLeavesNoProbe) {
    const fs::path chosen = testenv::home() / "pics";
    fs::create_directories(chosen);
    // Not even root can create files in /proc/self. The second answer already ends in a slash, and
    // the result below must not get another.
    answers_ = {"/proc/self", QString::fromStdString(chosen.string() + "/")};
    MessageAnswerer answerer("btnok");
    std::u16string path;
    EXPECT_EQ(ChooseStoragePath(&path, u"/start", nullptr, QString()), 1);
    ASSERT_EQ(answerer.texts.size(), 1u);
    EXPECT_EQ(answerer.texts[0], GetText("lbl_unavailable_path"));
    EXPECT_EQ(path, to_utf16(chosen.string() + "/"));
    // Whatever was written to try the folder has been removed again.
    EXPECT_TRUE(fs::is_empty(chosen));
    // With no answers left the picker returns an empty string, which counts as cancelling and
    // gives 0.
    answers_.clear();
    EXPECT_EQ(ChooseStoragePath(&path, u"/start", nullptr, QString()), 0);
}

// ---- settings window ----

class SettingsWindowTest : public ShellWindowsTest {
protected:
    // Runs the window modally; act runs once it shows, then it is closed.
    void Run(const UpdateInfo& update, std::function<void(CSettingsWnd*)> act) {
        // A new window for each call, so a test can open it several times; the owner and the
        // settings are the fixture's and carry over from one call to the next.
        CSettingsWnd window(QStringLiteral("SettingsWindow.xml"), update, WEB_REQUEST_OK, &owner_, settings_);
        ASSERT_TRUE(window.Create(nullptr, QStringLiteral("Settings"), UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE));
        WhenShown<CSettingsWnd>([act](CSettingsWnd* w) {
            // A failed ASSERT inside act returns from act alone, so Close still runs and the modal
            // loop ends.
            act(w);
            w->Close(1);
        });
        EXPECT_EQ(window.ShowModal(), 1u);
    }
    FakeOwner owner_;
};

TEST_F(SettingsWindowTest, VersionStateStandsApartFromTheVersionInEveryLanguage) {
    // Types 0 and 1 expect the same text.
    const struct {
        int lang_type;
        const char* latest;
    } languages[] = {{0, "V2.1.260127 (已是最新版本)"},
                     {1, "V2.1.260127 (已是最新版本)"},
                     {2, "V2.1.260127 (up to date)"},
                     {3, "V2.1.260127 (последняя версия)"}};
    for (const auto& language : languages) {
        // Set before Run, which creates the window, and matched by the owner's number on the next
        // line.
        UseLanguage(language.lang_type);
        owner_.lang = language.lang_type;
        Run(UpdateInfo{}, [&](CSettingsWnd* w) {
            EXPECT_EQ(ControlText(w->FindControl("labl_version_val")), QString::fromUtf8(language.latest));
        });
    }
}

TEST_F(SettingsWindowTest, FullInstallOpensTheSupportPageInsteadOfDownloading) {
    UpdateInfo update;
    // full is what turns the download button into a link to the support page; update alone starts
    // a download, as in the next test.
    update.update = update.full = 1;
    update.version = "V3.0";
    // Points at the local service, so a download started by mistake would show up in its list of
    // requests.
    update.packageUrl = server_.url("/pkg.zip");
    Run(update, [](CSettingsWnd* w) {
        EXPECT_EQ(ControlText(w->FindControl("labl_version_title")), GetText("lbl_new_install_detect") + "V3.0");
        Click(w, "btn_download");
        EXPECT_TRUE(w->FindControl("Set_System_SoftVerion")->isVisible());
    });
    EXPECT_EQ(opened_, (std::vector<QString>{kSupportPageUrl}));
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_EQ(UpdateState.load(), UPDATE_STATE_NONE);
}

TEST_F(SettingsWindowTest, DownloadShowsProgressThenThePackagePanel) {
    std::string bytes(3000, 'z');
    server_.respond(200, bytes);
    testhttps::Server::Shape shape;
    // The service stops after 2000 of 3000 bytes, which holds the progress at 2000 * 100 / 3000 =
    // 66, rounded down.
    shape.hold_at = 2000;
    server_.shape(shape);
    UpdateInfo update;
    update.update = 1;
    update.version = "V3.0";
    update.packageUrl = server_.url("/pkg.zip");
    update.fileSize = 3000;
    update.md5 = "0";
    Run(update, [this](CSettingsWnd* w) {
        Click(w, "btn_download");
        // The window cannot be closed while a download runs; the button comes back after the
        // cancel.
        EXPECT_FALSE(w->FindControl("closebtn")->isEnabled());
        ASSERT_TRUE(uitest::PumpUntil(
            [w] { return ControlText(w->FindControl("labl_download_percent")) == "66%"; }));
        EXPECT_TRUE(w->FindControl("Set_System_Soft_Downloading")->isVisible());
        EXPECT_EQ(w->FindControl<QProgressBar>("progres_app_download")->value(), 66);
        // Cancelled while the service still holds the last 1000 bytes. Releasing them first could
        // let the download finish before the cancel.
        Click(w, "btn_download_cancel");
        server_.release();
        ASSERT_TRUE(uitest::PumpUntil([] { return UpdateState.load() == UPDATE_STATE_CANCELLED; }));
        EXPECT_TRUE(w->FindControl("Set_System_SoftVerion")->isVisible());
        // Cancelling also resets the bar, so a later download does not start from 66.
        EXPECT_EQ(w->FindControl<QProgressBar>("progres_app_download")->value(), 0);
        EXPECT_TRUE(w->FindControl("closebtn")->isEnabled());
    });
    // Neither the finished package nor a part of it is left under its name.
    EXPECT_FALSE(fs::exists(to_utf8(info_) + "AppUpgrade.zip"));
    // The cancelled state is also saved in the settings, not just kept in UpdateState.
    EXPECT_EQ(Setting(u"Softboot", u"upkg_ready"), UPDATE_STATE_CANCELLED);
}

TEST_F(SettingsWindowTest, UpgradeThatCannotStartLeavesTheProgramToItsOrdinaryEnd) {
    // With this state saved, the window opens on the panel for a package that is already
    // downloaded.
    settings_.WriteInt(u"Softboot", u"upkg_ready", UPDATE_STATE_READY);
    Run(UpdateInfo{}, [](CSettingsWnd* w) {
        EXPECT_TRUE(w->FindControl("Set_System_SoftUpgrade_DLOK")->isVisible());
        Click(w, "btn_start_upg");  // no upgrade program beside the test
    });
    // The owner was asked once to prepare for closing, and the failed start did not repeat it.
    EXPECT_EQ(owner_.closes, 1);
}

TEST_F(SettingsWindowTest, LanguageChangeAsksOnlyForAnotherLanguage) {
    MessageAnswerer decline("btncancel");
    Run(UpdateInfo{}, [](CSettingsWnd* w) {
        auto* combo = w->FindControl<QComboBox>("combo_language");
        // Rows are one above the language number: type 2 sits in row 3, so row 4 picks type 3.
        EXPECT_EQ(combo->currentIndex(), 3);
        for (uitest::Pick how : {uitest::Pick::mouse, uitest::Pick::keys}) {
            SCOPED_TRACE(uitest::PickName(how));
            ASSERT_TRUE(uitest::PickRow(combo, 4, how));
            uitest::PumpUntil([] { return false; }, 100);
            // Declining puts the list back to the language in use.
            EXPECT_EQ(combo->currentIndex(), 3);
            // Picks the language already in use, which must not ask; the wait after it gives an
            // unwanted message time to appear.
            ASSERT_TRUE(uitest::PickRow(combo, 3, how));
            uitest::PumpUntil([] { return false; }, 100);
        }
    });
    // One question for the mouse and one for the keys, both from row 4.
    EXPECT_EQ(decline.texts, (std::vector<QString>(2, GetText("msg_chglang_normal"))));
    EXPECT_EQ(owner_.restarts, 0);
    // -99 means the entry was never written.
    EXPECT_EQ(Setting(u"Language", u"LangType"), -99);
}

TEST_F(SettingsWindowTest, AcceptedLanguageIsWrittenAndRestartsAndPhotoFormatTakesEffectAtOnce) {
    MessageAnswerer accept("btnok");
    Run(UpdateInfo{}, [this](CSettingsWnd* w) {
        auto* photo_format = w->FindControl<QComboBox>("combo_photo_format");
        ASSERT_TRUE(uitest::PickRow(photo_format, 2, uitest::Pick::mouse));
        // Row 2 is format 1. Checked without pumping events, so the owner and the file must both
        // be updated within the pick itself.
        EXPECT_EQ(owner_.photo_format, 1);
        EXPECT_EQ(Setting(u"SettingInfo", u"PhotoFormat"), 1);
        ASSERT_TRUE(uitest::PickRow(photo_format, 3, uitest::Pick::keys));
        EXPECT_EQ(owner_.photo_format, 2);
        EXPECT_EQ(Setting(u"SettingInfo", u"PhotoFormat"), 2);
        // Row 1 is language 0, the value expected in the settings below.
        ASSERT_TRUE(uitest::PickRow(w->FindControl<QComboBox>("combo_language"), 1, uitest::Pick::keys));
        // The restart follows only after the question has been answered by the timer, so the
        // window must stay open until then.
        uitest::PumpUntil([this] { return owner_.restarts > 0; });
    });
    EXPECT_EQ(accept.texts.size(), 1u);
    EXPECT_EQ(Setting(u"Language", u"LangType"), 0);
    EXPECT_EQ(owner_.restarts, 1);
    EXPECT_EQ(Setting(u"SettingInfo", u"keep"), 5);
}

TEST_F(ShellWindowsTest, FullUpgradeNoticeOpensTheDownloadPage) {
    CForceUpdateFullWnd notice(QStringLiteral("ForceUpdateFullWindow.xml"), QStringLiteral("V3.0"));
    ASSERT_TRUE(notice.Create(nullptr, QStringLiteral("Upgrade"), UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE));
    QString title;
    WhenShown<CForceUpdateFullWnd>([&](CForceUpdateFullWnd* w) {
        title = ControlText(w->FindControl("labl_version_new"));
        // The click has to end the notice by itself: unlike Run, nothing here calls Close, and
        // ShowModal still returns 1.
        Click(w, "btn_goto_download");
    });
    EXPECT_EQ(notice.ShowModal(), 1u);
    EXPECT_EQ(title, GetText("lbl_new_install_detect") + "V3.0");
    EXPECT_EQ(opened_, (std::vector<QString>{kSupportPageUrl}));
}

}  // namespace
