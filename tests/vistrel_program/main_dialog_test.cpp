// The main dialog in this process (Qt offscreen, the default virtual camera):
// a second start raising it, start-up without the known folders, and closing
// while a recording runs.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QProcess>
#include <QTimer>

#include <fstream>
#include <functional>
#include <thread>

#include "platform/ui/language.h"
#include "tests/quenlo/rig_fixture.h"
#include "tests/vistrel_program/dialog_helpers.h"
#include "tests/support/test_env.h"
#include "tests/ui/qt_app.h"
#include "tests/vistrel_shell/test_service.h"
#include "vistrel/shell_ui/force_update_full_wnd.h"
#include "vistrel/shell_ui/settings_wnd.h"
#include "vistrel/shell_ui/support_page.h"
#include "vistrel/camera/vistrel_preview_dlg.h"
#include "vistrel/shared/dui_message_wnd.h"
#include "vistrel/shell_core/lang_string.h"
#include "vistrel/shell_core/private_messages.h"
#include "vistrel/shell/vistrel_app.h"
#include "vistrel/shell/vistrel_dlg.h"
#include "vistrel/shell_ui/vistrel_msg_box.h"
#include "vistrel/shared/web_request.h"

namespace {

// A preview host whose recording runs until it is stopped.
class RecordingPreview : public CVistrelPreviewDlg {
public:
    using CVistrelPreviewDlg::CVistrelPreviewDlg;
    int IsRecording() const override { return recording ? 1 : 0; }
    // The comma expression clears the flag, counts the call and yields 0. From then on
    // IsRecording() gives 0, so `recording` and `stops` together show whether and how often the
    // dialog ended the recording.
    int StopRecord() override { return recording = false, ++stops, 0; }
    int CleanupRecord() override { return ++cleanups, 0; }

    bool recording = true;
    int stops = 0;
    int cleanups = 0;
};

// The real dialog; a test process keeps its own crash handling.
class TestDlg : public CVistrelDlg {
public:
    // Both switches have to be set before Create(): the lookup and the choice of preview host
    // happen inside it.
    bool folders_found = true;
    bool recording = false;

protected:
    // With the flag off the && ends early, so the real lookup is not even tried and the dialog
    // sees a plain failure.
    bool LookupKnownFolders() override { return folders_found && CVistrelDlg::LookupKnownFolders(); }
    void InstallCrashHandler(const std::u16string&) override {}
    // PreviewHost() may be cast to RecordingPreview only when `recording` was true at the time
    // this ran; otherwise the host is the program's ordinary one.
    CVistrelPreviewDlg* CreatePreviewHost() override {
        if (!recording)
            return CVistrelDlg::CreatePreviewHost();
        auto* preview = new RecordingPreview(this);
        preview->recording = true;
        return preview;
    }
};

// Takes the hot-plug watch's lists itself and counts them into a counter
// that outlives the dialog.
class CountingDlg : public TestDlg {
public:
    // The handler keeps the pointer, not a copy of the number, so the caller's int has to live
    // longer than the dialog. A relayout message that finds no list waiting adds 0, one that finds
    // a list adds 1.
    explicit CountingDlg(int* lists) {
        OnMessage(WM_MSG_RELAYOUT, [this, lists](WPARAM, LPARAM) {
            *lists += HotPlugWatch().TakeList() != nullptr;
            return LRESULT(0);
        });
    }
};

class MainDialogTest : public testing::Test {
protected:
    void SetUp() override {
        PrepareMainDialogRun();
    }
};

}  // namespace

TEST_F(MainDialogTest, ASecondStartRaisesTheFirstWindowAndEndsWithStatusZero) {
    CVistrelApp app;
    // The instance has to be taken before the second program starts, or that program would find
    // nobody ahead of it and run as the first.
    ASSERT_TRUE(app.TakeSingleInstance());
    TestDlg dlg;
    dlg.Create(nullptr);
    app.ListenForLaterCopies(&dlg);
    // Minimised first, so that the later check for a visible, unminimised window can only pass if
    // something raised it.
    dlg.showMinimized();
    ASSERT_TRUE(dlg.isMinimized());

    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(QCoreApplication::applicationDirPath() + "/vistrel_test_program", {});
    // Waiting by pumping keeps this process's event loop turning while the other one runs. A
    // blocking wait would stop the first window from handling what the second start sends it.
    ASSERT_TRUE(uitest::PumpUntil([&] { return second.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(uitest::PumpUntil([&] { return dlg.isVisible() && !dlg.isMinimized(); }));
    // Only this copy's main dialog started.
    int starts = 0;
    // Each line holding the text adds 1 and the others add 0. A second copy that got as far as
    // opening its own main dialog would bring the sum to 2.
    for (const std::string& line : testenv::log_messages(testenv::home() / ".local/share/VistrelInfo/MainAppLog.log"))
        starts += line.find("Started Normally") != std::string::npos;
    EXPECT_EQ(starts, 1);
    dlg.PrepareClose(FALSE);
}

TEST_F(MainDialogTest, WithoutKnownFoldersItSaysSoAndRunsOnDefaults) {
    platform::ui::LoadLanguage(QCoreApplication::applicationDirPath() + "/lang/lan_eng.xml");
    QStringList shown;
    // Armed before Create(), because the messages come up while Create() runs. The return value
    // tells whether to go on watching: after the first and second message the list holds 1 and 2
    // texts and the watch continues, after the third it holds 3 and the watch ends.
    WhileShown<CDuiMessageWnd>([&](CDuiMessageWnd* window) {
        shown << LabelText(window, "text_message");
        Click(window, "btnok");
        return shown.size() < 3;
    });
    TestDlg dlg;
    dlg.folders_found = false;
    dlg.Create(nullptr);

    // The order counts as well as the texts: the general message comes first, then the photo
    // location, then the video location.
    const QStringList expected = {platform::ui::GetText("lbl_invalid_syspath"),
                                  platform::ui::GetText("lbl_need_photo_location"),
                                  platform::ui::GetText("lbl_need_video_location")};
    // Were the language file not loaded, empty texts on both sides could match each other; this
    // keeps the comparison below meaningful.
    EXPECT_FALSE(expected[0].isEmpty());
    EXPECT_EQ(shown, expected);
    // No settings file, log or folder was made, and the cameras are listed.
    EXPECT_FALSE(std::filesystem::exists(testenv::home() / ".local/share/VistrelInfo"));
    EXPECT_EQ(ListTexts(dlg), QStringList{"1 : Virtual Camera"});
    dlg.show();
    EXPECT_TRUE(dlg.isVisible());
    dlg.PrepareClose(FALSE);
}

TEST_F(MainDialogTest, ClosingWhileRecordingAsksAndNoKeepsTheWindow) {
    TestDlg dlg;
    dlg.recording = true;
    dlg.Create(nullptr);
    dlg.show();
    // The cast holds because `recording` was set before Create(), which made CreatePreviewHost()
    // return a RecordingPreview.
    auto* preview = static_cast<RecordingPreview*>(dlg.PreviewHost());
    ASSERT_TRUE(dlg.DeviceWatchRunning());

    QString text;
    const char* answer = "btncancel";
    // Returning false ends the watch after one box, so each close() below needs a watch of its
    // own, armed before the call. The box is answered while close() is still running, which is why
    // `text` can be checked right after it.
    WhileShown<CVistrelMsgBox>([&](CVistrelMsgBox* box) {
        text = LabelText(box, "msgtext");
        Click(box, answer);
        return false;
    });
    dlg.close();
    EXPECT_EQ(text, QString::fromStdU16String(LoadLangString(119, 2)));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(preview->stops, 0);
    EXPECT_TRUE(preview->recording);
    // Refusing to close keeps the window and the recording, but the device watch is stopped by
    // then and stays so.
    EXPECT_FALSE(dlg.DeviceWatchRunning());

    // The first button ends the recording and then the dialog.
    text.clear();
    answer = "btnok";
    WhileShown<CVistrelMsgBox>([&](CVistrelMsgBox* box) {
        text = LabelText(box, "msgtext");
        Click(box, answer);
        return false;
    });
    dlg.close();
    // The text was cleared after the first round, so a filled one proves that the second close
    // asked again.
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(preview->stops, 1);
    // The counters run over both closes. A total of 1 therefore also shows that the refused close
    // did no cleanup.
    EXPECT_EQ(preview->cleanups, 1);
}

TEST_F(MainDialogTest, CamerasPluggedInAndOutWhileRunningFollowInTheList) {
    using quenlo_test::camera_json;
    using quenlo_test::rig_json;
    const std::string format = R"({"format": "MJPG", "width": 640, "height": 480, "intervals": [[1, 30]]})";
    const auto rig = testenv::home() / "rig.json";
    // The temporary stream truncates the file and closes it at the end of the statement, so the
    // whole new rig is on disk before the next Tick() can lead to a read.
    auto write_rig = [&](const std::vector<std::string>& cameras) { std::ofstream(rig) << rig_json(cameras); };
    write_rig({camera_json("Front", format, "", "046d", "0825")});
    // Set before Create(), which already lists the cameras of this rig.
    setenv("QUENLO_RIG", rig.c_str(), 1);

    TestDlg dlg;
    dlg.Create(nullptr);
    EXPECT_EQ(ListTexts(dlg), QStringList{"1 : Front"});

    write_rig({camera_json("Front", format, "", "046d", "0825"), camera_json("Side", format, "", "1bcf", "2c99")});
    // Tick() only starts a poll; its result reaches the list through the event loop, so each
    // change is waited for by pumping.
    dlg.HotPlugWatch().Tick();
    EXPECT_TRUE(uitest::PumpUntil([&] { return ListTexts(dlg).size() == 2; }));
    EXPECT_EQ(ListTexts(dlg), (QStringList{"1 : Front", "2 : Side"}));

    // Unplugged: still listed, last, and disabled; plugged in again: the same entry.
    write_rig({camera_json("Side", format, "", "1bcf", "2c99")});
    dlg.HotPlugWatch().Tick();
    // The count stays at 2, so the wait looks at the second row's flag instead. Until the poll is
    // handled that row is Side, enabled; afterwards it is Front, disabled.
    EXPECT_TRUE(uitest::PumpUntil([&] { return !(dlg.CameraList()->item(1)->flags() & Qt::ItemIsEnabled); }));
    // The number belongs to the camera and not to the row: Front keeps 1 even when it is listed
    // below Side.
    EXPECT_EQ(ListTexts(dlg), (QStringList{"2 : Side", "1 : Front"}));
    write_rig({camera_json("Front", format, "", "046d", "0825"), camera_json("Side", format, "", "1bcf", "2c99")});
    dlg.HotPlugWatch().Tick();
    EXPECT_TRUE(uitest::PumpUntil([&] { return dlg.CameraList()->item(1)->flags() & Qt::ItemIsEnabled; }));
    EXPECT_EQ(ListTexts(dlg), (QStringList{"1 : Front", "2 : Side"}));
    // Still two entries after three lists, so plugging Front in again reused its entry and added
    // no third.
    EXPECT_EQ(dlg.Entries().size(), 2u);

    // Closing stops the watch and ends at once.
    dlg.PrepareClose(FALSE);
    EXPECT_FALSE(dlg.DeviceWatchRunning());
}

TEST_F(MainDialogTest, AHiddenYuy2ModelsCameraKeepsItsYuy2ModesUnlessItsNameHasTheModelCode) {
    using quenlo_test::camera_json;
    using quenlo_test::rig_json;
    const std::string formats = R"({"format": "MJPG", "width": 640, "height": 480, "intervals": [[1, 30]]}, )"
                                R"({"format": "YUY2", "width": 640, "height": 480, "intervals": [[1, 30]]})";
    const auto rig = testenv::home() / "rig.json";
    // The two cameras have the same formats and the same identifiers and differ in name alone, so
    // the name must be what decides between one YUY2 mode and none below.
    std::ofstream(rig) << rig_json(
        {camera_json("Plain Cam", formats, "", "1e45", "8022"), camera_json("DC-12 Cam", formats, "", "1e45", "8022")});
    setenv("QUENLO_RIG", rig.c_str(), 1);

    TestDlg dlg;
    dlg.Create(nullptr);
    ASSERT_EQ(dlg.Entries().size(), 2u);
    EXPECT_EQ(dlg.Entries()[0]->modes.mjpeg.size(), 1u);
    EXPECT_EQ(dlg.Entries()[0]->modes.yuy2.size(), 1u);
    EXPECT_EQ(dlg.Entries()[1]->modes.mjpeg.size(), 1u);
    EXPECT_EQ(dlg.Entries()[1]->modes.yuy2.size(), 0u);
    dlg.PrepareClose(FALSE);
}

namespace {

// The settings window's version value as the dialog opens it, and once
// `until` holds for the window (then it closes).
std::pair<std::string, std::string> VersionValues(CVistrelDlg& dlg, const std::function<void()>& opened,
                                          const std::function<bool(CSettingsWnd*)>& until) {
    std::pair<std::string, std::string> values;
    WhileShown<CSettingsWnd>([&](CSettingsWnd* w) {
        values.first = LabelText(w, "labl_version_val").toStdString();
        opened();
        // EXPECT and not ASSERT: on a timeout the lambda must still go on to close the window, or
        // OpenSettings() would not return.
        EXPECT_TRUE(uitest::PumpUntil([&] { return until(w); }));
        values.second = LabelText(w, "labl_version_val").toStdString();
        w->Close(1);
        return false;
    });
    // Returns only once the watch above has closed the window, so both values are filled in by the
    // next line.
    dlg.OpenSettings();
    return values;
}

}  // namespace

TEST_F(MainDialogTest, TheWindowShowsWhileTheServiceHoldsTheCheckAndTakesItsLateAnswer) {
    testhttps::Server server;
    testhttps::UseAsWebService(server);
    server.respond(200, R"({"code":1000,"body":{"update":1,"full":0,"force":0,"version":"V3.0",)"
                        R"("packageUrl":"https://127.0.0.1/p.zip","md5":"0","fileSize":3000}})");
    testhttps::Server::Shape held;
    held.hold_at = 0;  // the head goes out, the body waits for release()
    server.shape(held);

    TestDlg dlg;
    dlg.Create(nullptr);
    dlg.show();
    // One request received means that the check is under way, and with the body held back it
    // cannot have finished when the window is found visible.
    ASSERT_TRUE(uitest::PumpUntil([&] { return server.requests().size() == 1; }));
    EXPECT_TRUE(dlg.isVisible());

    const QString offer = platform::ui::GetText("lbl_new_upgrade_detect") + "V3.0";
    // The answer is released only after the first value has been read, so `asked` is sure to show
    // the checking state. The wait goes by the title, which becomes the offer, while the value
    // read afterwards is the current version.
    const auto [asked, answered] = VersionValues(
        dlg, [&] { server.release(); }, [&](CSettingsWnd* w) { return LabelText(w, "labl_version_title") == offer; });
    EXPECT_EQ(asked, ("V2.1.260127 (" + platform::ui::GetText("lbl_update_checking") + ")").toStdString());
    EXPECT_EQ(answered, ("(" + platform::ui::GetText("lbl_current_version") + "V2.1.260127)").toStdString());
    EXPECT_TRUE(dlg.isVisible());
    dlg.PrepareClose(FALSE);
}

TEST_F(MainDialogTest, AFailedCheckIsNeverTakenForTheLatestVersion) {
    // The service's port refuses connections.
    TestDlg dlg;
    dlg.Create(nullptr);
    dlg.show();
    const QString failed = "V2.1.260127 (" + platform::ui::GetText("lbl_update_check_failed") + ")";
    const auto [asked, answered] =
        VersionValues(dlg, [] {}, [&](CSettingsWnd* w) { return LabelText(w, "labl_version_val") == failed; });
    // The refusal may arrive before or after the settings window opens, so the first value can be
    // the checking text or the failure. Only the claim of being the latest version is ruled out.
    EXPECT_NE(asked, ("V2.1.260127 (" + platform::ui::GetText("lbl_latest") + ")").toStdString());
    EXPECT_EQ(answered, failed.toStdString());
    dlg.PrepareClose(FALSE);
}

TEST_F(MainDialogTest, MandatoryFullInstallShowsTheNoticeThenEnds) {
    testhttps::Server server;
    testhttps::UseAsWebService(server);
    server.respond(200, R"({"code":1000,"body":{"update":1,"full":1,"force":1,"version":"V3.0","packageUrl":"",)"
                        R"("md5":"","fileSize":0}})");
    std::vector<QString> opened;
    SetUrlOpener([&](const QString& url) { opened.push_back(url); });
    QString title;
    // Armed before the dialog exists, since the notice opens by itself once the service has
    // answered. The click on the download button is the only input the test gives; the main window
    // then has to go without PrepareClose().
    WhileShown<CForceUpdateFullWnd>([&](CForceUpdateFullWnd* window) {
        title = LabelText(window, "labl_version_new");
        Click(window, "btn_goto_download");
        return false;
    });
    TestDlg dlg;
    dlg.Create(nullptr);
    dlg.show();
    EXPECT_TRUE(uitest::PumpUntil([&] { return !dlg.isVisible(); }));
    // The opener refers to the local `opened`, so it is taken out before that vector goes out of
    // scope.
    SetUrlOpener(nullptr);
    EXPECT_TRUE(title.endsWith("V3.0"));
    EXPECT_EQ(opened, (std::vector<QString>{kSupportPageUrl}));
}

TEST_F(MainDialogTest, DestroyingTheDialogStopsTheWatchWithoutHandlingWhatItPosted) {
    int lists = 0;
    auto* dlg = new CountingDlg(&lists);
    dlg->Create(nullptr);
    // The first list comes from the watch's own start and is handled normally, which gives the
    // count a known base of 1.
    ASSERT_TRUE(uitest::PumpUntil([&] { return lists == 1; }));
    // One more poll, posted but not handled as the dialog goes: the watch
    // keeps that list and frees it.
    dlg->HotPlugWatch().Tick();
    // Sleeps instead of pumping, for about 3 seconds at least before giving up: pumping would
    // deliver the posted message and let the handler take the list, and the case under test would
    // be gone.
    for (int i = 0; i < 3000 && !dlg->HotPlugWatch().HasList(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(dlg->HotPlugWatch().HasList());
    delete dlg;
    // A handler run during or after the destruction would have made this 2.
    EXPECT_EQ(lists, 1);
}
