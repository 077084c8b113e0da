// The report window as the user drives it, against local HTTPS servers.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <minizip/unzip.h>
#include <string>
#include <thread>

#include "common/utf_text.h"
#include "platform/ui/controls.h"
#include "platform/ui/language.h"
#include "ruckmon/crash_report_wnd.h"
#include "ruckmon/report_state.h"
#include "ruckmon/zip_folder.h"
#include "tests/ruckmon/upload_fixture.h"
#include "tests/support/test_env.h"
#include "tests/ui/qt_app.h"
#include "vistrel/shared/dui_message_wnd.h"
#include "vistrel/shared/email_check.h"
#include "vistrel/shared/os_name.h"
#include "vistrel/shared/waiting_mask_wnd.h"
#include "vistrel/shared/web_request.h"

using namespace crashtest;
using namespace platform::ui;
using uitest::Click;
using uitest::Shown;
namespace fs = std::filesystem;

namespace {

// Replaces the settings that the reporter reads at its start, so it has to run before the window
// is created. The stream is a temporary, closed at the end of its statement, which puts the text
// on disk before this returns.
void write_settings(const std::string& text) {
    const fs::path info = testenv::home() / ".local/share/VistrelInfo";
    fs::create_directories(info);
    std::ofstream(info / "config.ini") << text;
}

// Creates the window as the program's entry does.
std::unique_ptr<CCrashReportWnd> CreateReportWindow() {
    // The paths come first, then the language, which decides both the text file and the layout.
    // The texts must be loaded before the window is built from that layout.
    InitReportPaths();
    const ReportLanguage language = ReadReportLanguage();
    EXPECT_TRUE(LoadLanguage(QCoreApplication::applicationDirPath() + "/" + QString::fromUtf16(language.lang_file)));
    auto window = std::make_unique<CCrashReportWnd>(QString::fromUtf16(language.layout));
    EXPECT_NE(window->Create(nullptr, "CrashReport", 0x10CF0000, WS_EX_WINDOWEDGE), nullptr);
    return window;
}

// ... and waits until it shows and its archive, which appears once it is
// whole, is there.
std::unique_ptr<CCrashReportWnd> OpenReportWindow() {
    // Both conditions are awaited because showing and packing run side by side and either may
    // finish first. A timeout is recorded as a failure, but the window is still returned.
    auto window = CreateReportWindow();
    EXPECT_TRUE(uitest::PumpUntil(
        [&] { return window->isVisible() && fs::exists(to_utf8(GetReportState().archive_path)); }));
    return window;
}

// The entry names of an archive's bytes, read back with minizip.
std::vector<std::string> entry_names_of(const std::string& bytes) {
    // The bytes go through a file because unzOpen64 takes a path.
    const fs::path file = testenv::home() / "received.zip";
    std::ofstream(file, std::ios::binary) << bytes;
    std::vector<std::string> names;
    unzFile zip = unzOpen64(file.c_str());
    // An archive that cannot be opened starts the loop at its end value, so the result is an empty
    // list and a comparison with the expected names fails.
    for (int at = zip ? unzGoToFirstFile(zip) : UNZ_END_OF_LIST_OF_FILE; at == UNZ_OK; at = unzGoToNextFile(zip)) {
        char name[1024];
        unzGetCurrentFileInfo64(zip, nullptr, name, sizeof name, nullptr, 0, nullptr, 0);
        names.push_back(name);
    }
    if (zip)
        unzClose(zip);
    return names;
}


// Runs the program's loop until the window ends it; the loop's exit code.
// The result box, when one comes, is answered with OK and its text kept.
int RunUntilQuit(QString* box_text) {
    // The box comes up while the loop below is running, so a timer looks for it every 5 ms. When
    // no box comes, box_text is left as it was, and callers check for an empty text to show that
    // none appeared.
    QTimer answer;
    answer.setInterval(5);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = Shown<CDuiMessageWnd>()) {
            // The timer stops before the click so that the same box is not answered twice, and the
            // text is read while the box is still there.
            answer.stop();
            *box_text = ControlText(box->FindControl("text_message"));
            Click(box, "btnok");
        }
    });
    answer.start();
    // Ends a loop that would otherwise hang. After 60 seconds it returns 99, which fails the
    // callers' check for 0.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    limit.start(60000);
    return QApplication::exec();
}

std::vector<std::string> report_log() {
    return testenv::log_lines_numberless(testenv::home() / ".local/share/VistrelCrashReportLog.log");
}

// Both the archive and the reporter's log must be removed; one of them left behind counts as a
// failure.
bool files_gone() {
    const ReportState& state = GetReportState();
    return !fs::exists(to_utf8(state.archive_path)) && !fs::exists(to_utf8(state.log_path));
}

}  // namespace

// Missing settings give Chinese, and a value outside the known ones, such as 7, gives English. The
// two Chinese variants share one layout and the other languages use the second.
TEST(ReportLanguage, LangTypePicksLanguageAndLayout) {
    struct Case {
        const char* settings;
        const char* code;
        const char16_t* layout;
    };
    for (const Case& c : {Case{"", "CHS", u"CrashReportWnd.xml"},
                          Case{"[Language]\nLangType=1\n", "CHT", u"CrashReportWnd.xml"},
                          Case{"[Language]\nLangType=2\n", "ENG", u"CrashReportWnd_others.xml"},
                          Case{"[Language]\nLangType=3\n", "RUS", u"CrashReportWnd_others.xml"},
                          Case{"[Language]\nLangType=7\n", "ENG", u"CrashReportWnd_others.xml"}}) {
        write_settings(c.settings);
        // The window of one case is destroyed at the end of its pass, before the next settings are
        // written.
        auto window = OpenReportWindow();
        EXPECT_EQ(GetReportState().lang_code, c.code) << c.settings;
        EXPECT_EQ(std::u16string(ReadReportLanguage().layout), c.layout) << c.settings;
        // Every text of the layout exists in the language.
        for (QWidget* control : window->findChildren<QWidget*>()) {
            // A text with no entry in the language would still show its %[ mark. Placeholders are
            // added because they are a property of their own; on a control without one the
            // property is an empty string.
            const QString text = ControlText(control) + control->property("placeholderText").toString();
            EXPECT_FALSE(text.contains("%[")) << c.code << " " << control->objectName().toStdString();
        }
        for (const char* name : {"richedt_describe", "edt_email", "labl_email_format_warning", "btn_submit",
                                 "btn_cancel", "closebtn"})
            EXPECT_NE(window->FindControl(name), nullptr) << name;
    }
}

// The title the window manager shows is the drawn caption, in the language
// of the settings.
TEST(ReportWindow, TitledWithItsCaptionInTheSettingsLanguage) {
    // The position in this list is the LangType value, from 0 to 3.
    const char* const kTitles[] = {"Vistrel 错误报告", "Vistrel 錯誤報告", "Vistrel Crash Report",
                                   "Отчёт об ошибке Vistrel"};
    for (int lang = 0; lang < 4; ++lang) {
        write_settings("[Language]\nLangType=" + std::to_string(lang) + "\n");
        // The window is not waited for, so the title has to be right as soon as creation returns.
        const auto window = CreateReportWindow();
        EXPECT_EQ(window->windowTitle(), QString::fromUtf8(kTitles[lang])) << lang;
        EXPECT_EQ(window->windowTitle(), ControlText(window->FindControl("labl_title"))) << lang;
    }
}

TEST(ReportWindow, StartLogsPacksAndCancelCleansUp) {
    const fs::path info = testenv::home() / ".local/share/VistrelInfo";
    fs::create_directories(info);
    // The dump is put in place before the window opens, since opening it starts the packing.
    std::ofstream(info / "vistrel.dmp") << "dump bytes";
    auto window = OpenReportWindow();
    std::string os;
    GetOsName(&os);
    // The log holds exactly one line. With no settings written, it shows version 1.0 and the
    // default language CHS.
    EXPECT_EQ(report_log(), (std::vector<std::string>{
                                "I [CCrashReportWnd::Notify--#]Vistrel CrashReport Started Normally, MainAppVer = "
                                "1.0, MainAppLang = CHS, WinVer = " + os}));
    std::ifstream archive(to_utf8(GetReportState().archive_path), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(archive)), {});
    // Entry names are stored uncompressed in a zip, so the name can be found in the raw bytes
    // without unpacking.
    EXPECT_NE(bytes.find("VistrelInfo/vistrel.dmp"), std::string::npos);

    // The click is queued to run inside the event loop. Clicked before the loop starts, the
    // button's request to quit would have no effect and the loop would run to its time limit.
    QTimer::singleShot(0, [&] { Click(window.get(), "btn_cancel"); });
    QString box;
    EXPECT_EQ(RunUntilQuit(&box), 0);
    EXPECT_TRUE(box.isEmpty());
    EXPECT_TRUE(files_gone());
}

TEST(EmailCheck, AddressForms) {
    // 65536 letters are accepted before the @ sign but refused after it when no dot follows, so it
    // is the form and not the length that decides. Such an input must also not exhaust the
    // checker.
    const std::u16string long_name(64 * 1024, u'a');
    struct Case {
        std::u16string address;
        bool valid;
    };
    // The domain needs at least two parts with none of them empty, and it may hold hyphens and
    // underscores. Spaces, a second @ sign and Cyrillic letters are refused. A failure message
    // shows the first 40 characters, which keeps the long cases readable.
    for (const Case& c : {Case{u"x_y-z@host.co.uk", true}, Case{u"a.b-c@d_e.f", true},
                          Case{u"name@localhost", false}, Case{u"@host.com", false}, Case{u"name@host.", false},
                          Case{u"name@.host.com", false}, Case{u"name@host..com", false},
                          Case{u"na me@host.com", false}, Case{u"a@b@host.com", false},
                          Case{u"имя@host.com", false}, Case{long_name + u"@host.com", true},
                          Case{long_name + u"@" + long_name, false}})
        EXPECT_EQ(IsEmailAddress(c.address), c.valid) << to_utf8(c.address.substr(0, 40));
}

TEST(ReportWindow, MalformedAddressWarnsAndSendsNothing) {
    UploadServices services;
    auto window = OpenReportWindow();
    auto* warning = window->FindControl("labl_email_format_warning");
    ASSERT_NE(warning, nullptr);
    EXPECT_FALSE(warning->isVisible());
    SetControlText(window->FindControl("edt_email"), "name@localhost");
    // The click is made without the program's loop, because a refused address must leave the
    // window open and nothing would end that loop. Pumping once delivers what the click queued,
    // and then the absence of mask and requests means something.
    Click(window.get(), "btn_submit");
    uitest::Pump();
    EXPECT_TRUE(warning->isVisible());
    EXPECT_EQ(Shown<CWaitingMaskWnd>(), nullptr);
    EXPECT_TRUE(window->FindControl("btn_submit")->isEnabled());
    EXPECT_TRUE(services.service.requests().empty());
}

TEST(ReportWindow, SubmitUploadsThenShowsOkAndCleansUp) {
    UploadServices services;
    fs::create_directories(testenv::home() / ".local/share/VistrelInfo");
    std::ofstream(testenv::home() / ".local/share/VistrelInfo/vistrel.dmp") << "dump bytes";
    auto window = OpenReportWindow();
    SetControlText(window->FindControl("richedt_describe"), "x=1&y=2?+%");
    SetControlText(window->FindControl("edt_email"), "x_y-z@host.co.uk");
    bool masked = false, disabled = false;
    // The mask and the buttons are looked at in the same callback as the click, before the loop
    // can handle another event. The form must therefore be locked by the click itself, leaving no
    // gap for a second submission.
    QTimer::singleShot(0, [&] {
        Click(window.get(), "btn_submit");
        masked = Shown<CWaitingMaskWnd>() != nullptr;
        disabled = !window->FindControl("btn_submit")->isEnabled() && !window->FindControl("btn_cancel")->isEnabled() &&
                   !window->FindControl("closebtn")->isEnabled();
    });
    QString box;
    EXPECT_EQ(RunUntilQuit(&box), 0);
    EXPECT_TRUE(masked);
    EXPECT_TRUE(disabled);
    // The box text is compared with the loaded language's own entry, so the check does not depend
    // on the wording.
    EXPECT_EQ(box, GetText("lbl_submit_ok"));
    EXPECT_TRUE(files_gone());
    const auto storage = services.storage.requests();
    ASSERT_EQ(storage.size(), 1u);
    EXPECT_NE(Body(storage[0]).find("VistrelInfo/vistrel.dmp"), std::string::npos);
    const auto service = services.service.requests();
    ASSERT_EQ(service.size(), 2u);
    // The typed x=1&y=2?+% arrives percent-encoded exactly once, while the address is sent as
    // typed. The language is CHS although the fixture has set ENG, because opening the window
    // replaces it with the one from the settings.
    EXPECT_NE(Body(service[1]).find("&lang=CHS&content=x%3D1%26y%3D2%3F%2B%25&email=x_y-z@host.co.uk&"),
              std::string::npos)
        << Body(service[1]);
}

TEST(ReportWindow, FailedUploadShowsTheFailureBox) {
    UploadServices services;
    services.service.respond(kTokenPath, 500, "");
    auto window = OpenReportWindow();
    QTimer::singleShot(0, [&] { Click(window.get(), "btn_submit"); });  // an empty address is accepted
    QString box;
    EXPECT_EQ(RunUntilQuit(&box), 0);
    EXPECT_EQ(box, GetText("lbl_submit_NG"));
    // One request means that the token is not asked for a second time after a failure and that no
    // notice is sent.
    EXPECT_EQ(services.service.requests().size(), 1u);
    EXPECT_TRUE(files_gone());
}

TEST(ReportWindow, ClosingDuringAStalledUploadCancelsIt) {
    UploadServices services;
    // Starts from the fixture's configuration so that the server address and the CA file stay in
    // force. With limits of 600 seconds, a quick end of the transfer can come from cancelling and
    // not from a timeout.
    WebServiceConfig web = GetWebServiceConfig();
    web.connect_timeout_s = 600;
    web.total_timeout_s = 600;
    SetWebServiceConfig(web);
    services.service.stall();
    auto window = OpenReportWindow();
    QTimer::singleShot(0, [&] {
        // The second timer starts after the click, which gives the upload 200 ms to get under way
        // before the window is closed.
        Click(window.get(), "btn_submit");
        // The window manager's close: the skin's buttons are disabled by now.
        QTimer::singleShot(200, [&] { window->close(); });
    });
    QElapsedTimer clock;
    clock.start();
    QString box;
    EXPECT_EQ(RunUntilQuit(&box), 0);
    EXPECT_LT(clock.elapsed(), 30000);  // far below the transfer's own time limit
    // A cancelled upload ends without a result box, as the user has already closed the window.
    EXPECT_TRUE(box.isEmpty());
    EXPECT_TRUE(files_gone());
}

// The packing runs beside the window: while it is held up the window's thread
// handles events and its user fills in and submits the form; the upload goes
// out once the archive is whole.
TEST(ReportWindow, PackingLeavesTheWindowAnswering) {
    UploadServices services;
    fs::remove(to_utf8(GetReportState().archive_path));  // the services' stand-in
    const fs::path info = testenv::home() / ".local/share/VistrelInfo";
    fs::create_directories(info);
    std::ofstream(info / "vistrel.dmp") << "dump bytes";
    const std::thread::id ui_thread = std::this_thread::get_id();
    // These flags are shared by the packing thread and the window's thread, hence atomic. They are
    // declared before the window so that they outlive it.
    std::atomic<bool> packed_on_ui_thread{false}, held{false}, released{false};
    ArchiveOptions options;
    // Holds up the packing at its first file until released is set. On the window's thread it
    // returns at once instead: waiting there would block the very thread that is to set the flag,
    // and the test would hang rather than fail.
    options.before_file = [&](const std::string&) {
        if (std::this_thread::get_id() == ui_thread) {
            packed_on_ui_thread = true;
            return;
        }
        held = true;
        while (!released)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    SetArchiveOptions(options);
    // Lets the packing go on and resets the options on each way out, including a failed ASSERT. It
    // is declared after the window and so destroyed before it; otherwise the window would be torn
    // down while its packing was still held.
    struct Release {
        std::atomic<bool>& released;
        ~Release() {
            released = true;
            SetArchiveOptions(ArchiveOptions{});
        }
    };

    auto window = CreateReportWindow();
    const Release release{released};
    EXPECT_FALSE(packed_on_ui_thread);
    ASSERT_TRUE(uitest::PumpUntil([&] { return held.load(); }));
    bool handled = false;
    // A queued callback runs only if the event loop gets its turn, so this shows the window's
    // thread at work while the packing stands still.
    QTimer::singleShot(0, [&] { handled = true; });
    EXPECT_TRUE(uitest::PumpUntil([&] { return handled; }));
    EXPECT_FALSE(fs::exists(to_utf8(GetReportState().archive_path)));

    SetControlText(window->FindControl("richedt_describe"), "froze while recording");
    // The form is submitted first and the packing released after it, so the upload is requested
    // while the archive is certainly unfinished.
    QTimer::singleShot(0, [&] {
        Click(window.get(), "btn_submit");
        released = true;
    });
    QString box;
    EXPECT_EQ(RunUntilQuit(&box), 0);
    EXPECT_EQ(box, GetText("lbl_submit_ok"));
    const auto storage = services.storage.requests();
    ASSERT_EQ(storage.size(), 1u);
    // The received archive is complete, with the folder entry ahead of its file. An upload that
    // had not waited could not hold both.
    EXPECT_EQ(entry_names_of(Body(storage[0])),
              (std::vector<std::string>{"VistrelInfo/", "VistrelInfo/vistrel.dmp"}));
    EXPECT_TRUE(files_gone());
}
