// The main dialog's cameras with the rig (Qt offscreen) and a stand-in
// preview host: the scan's model rules, opening and closing from the camera
// list with their tabs and panels, the limits, and cameras unplugged while
// open.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QListWidget>
#include <QScrollBar>
#include <QTabBar>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/quenlo/rig_fixture.h"
#include "tests/support/test_env.h"
#include "tests/ui/qt_app.h"
#include "platform/ui/aspect_hint.h"
#include "tests/vistrel_program/dialog_helpers.h"
#include "vistrel/camera/vistrel_grab_dlg.h"
#include "vistrel/camera/vistrel_preview_dlg.h"
#include "vistrel/camera/vistrel_record.h"
#include "vistrel/camera/vistrel_show_dlg.h"
#include "vistrel/shell/countdown.h"
#include "vistrel/shell_core/lang_string.h"
#include "vistrel/shell_core/private_messages.h"
#include "vistrel/shell_ui/purchase_channel.h"
#include "vistrel/shell_ui/vistrel_bk_dlg.h"
#include "vistrel/shell_ui/vistrel_msg_box.h"
#include "vistrel/shell_ui/vistrel_opt_tab.h"
#include "vistrel/shared/web_request.h"

namespace {

using quenlo_test::camera_json;

// One request as OpenDev received it, refused requests included, so tests can tell what the dialog
// asked for from what was opened.
struct Opened {
    int id;
    int format;
    int width;
    int height;
};

// Opens every camera except the busy one and keeps a view per device path.
class StandInPreview : public CVistrelPreviewDlg {
public:
    using CVistrelPreviewDlg::CVistrelPreviewDlg;
    // The request is recorded before the busy check, so opened counts attempts while views counts
    // successes. A refused camera therefore adds to opened only, and the non-zero 20 is what makes
    // the dialog treat the open as failed.
    int OpenDev(CameraEntry& camera, int id, int format, int width, int height, int, bool) override {
        opened.push_back({id, format, width, height});
        if (camera.path.find(busy) != std::u16string::npos)
            return 20;
        views.push_back(camera.path);
        return 0;
    }
    // Every request is recorded, even one for a path without a view, so a test comparing closed
    // with an exact list also catches a second close of the same camera. Erasing keeps the
    // remaining views in the order they were opened.
    int CloseDev(const std::u16string& path) override {
        closed.push_back(path);
        const auto it = std::find(views.begin(), views.end(), path);
        if (it == views.end())
            return 2;
        views.erase(it);
        return 0;
    }
    // Taken from the recorded paths because no real view windows exist here. It must follow
    // OpenDev and CloseDev for the dialog to see a consistent number.
    int GetViewCount() const override { return int(views.size()); }

    // Searched for as a substring of the device path, so the default has to be text that occurs in
    // no path. It must not be empty, since find would succeed at position 0 and every camera would
    // be refused.
    std::u16string busy = u"<none>";
    std::vector<Opened> opened;
    std::vector<std::u16string> views;
    std::vector<std::u16string> closed;
};

// Runs the real dialog code with three hooks replaced: no crash handler is installed, the preview
// only records requests, and the questionnaire is counted instead of shown.
class CameraDlg : public CVistrelDlg {
public:
    // The cast holds because CreatePreviewHost below makes nothing but a StandInPreview. Tests
    // call this only after Create.
    StandInPreview* Preview() const { return static_cast<StandInPreview*>(PreviewHost()); }
    int questionnaires = 0;

protected:
    void InstallCrashHandler(const std::u16string&) override {}
    CVistrelPreviewDlg* CreatePreviewHost() override { return new StandInPreview(this); }
    void ShowPurchaseChannel() override { ++questionnaires; }
};

// The main dialog as it runs, questionnaire included.
class QuestionnaireDlg : public CVistrelDlg {
protected:
    void InstallCrashHandler(const std::u16string&) override {}
    CVistrelPreviewDlg* CreatePreviewHost() override { return new StandInPreview(this); }
};

// Gives one mode object with no separator around it, so a camera with several modes is built by
// joining the results with ",". The order of joining is the order in which the rig lists the
// modes.
std::string Mjpeg(int width, int height) {
    return R"({"format": "MJPG", "width": )" + std::to_string(width) + R"(, "height": )" + std::to_string(height) +
           R"(, "intervals": [[1, 30]]})";
}

std::string Yuy2(int width, int height) {
    return R"({"format": "YUY2", "width": )" + std::to_string(width) + R"(, "height": )" + std::to_string(height) +
           R"(, "intervals": [[1, 30]]})";
}

// The pid comes early because every test sets it, while formats and vid have defaults; camera_json
// takes vid before pid, hence the changed order. The pid also appears in the device path, as
// "pid_0003" for "0003", which is how a test marks a camera busy.
std::string Camera(const std::string& name, const std::string& pid, const std::string& formats = Mjpeg(640, 480),
                   const std::string& vid = "1bcf") {
    return camera_json(name, formats, "", vid, pid);
}

class CameraCommandsTest : public testing::Test {
protected:
    void SetUp() override {
        // Sets only where the rig is read from. The file itself is written by Plug, which each
        // test calls before creating its dialog.
        PrepareMainDialogRun();
        setenv("QUENLO_RIG", rig_.c_str(), 1);
    }

    // Plugs exactly these cameras in.
    void Plug(const std::vector<std::string>& cameras) {
        // The new rig is written beside the old one and renamed over it, so a poll running
        // meanwhile reads either the whole old file or the whole new one. The unnamed stream is
        // closed at the end of its statement, before the rename.
        const auto temporary = testenv::home() / "rig.json.new";
        std::ofstream(temporary) << quenlo_test::rig_json(cameras);
        std::filesystem::rename(temporary, rig_);
    }

    // Reads the file anew on each call, which lets it serve as a condition inside PumpUntil while
    // the dialog is still logging.
    std::vector<std::string> LogMessages() const {
        return testenv::log_messages(testenv::home() / ".local/share/VistrelInfo/MainAppLog.log");
    }

    const std::filesystem::path rig_ = testenv::home() / "rig.json";
};

// Checks a camera whose open fails and returns the message shown.
QString CheckExpectingMessage(CVistrelDlg& dlg, int id) {
    QString text;
    // The handler is put in place before the box is ticked, because ticking is what brings the
    // message up. Returning false ends the watching after this one box.
    WhileShown<CVistrelMsgBox>([&](CVistrelMsgBox* box) {
        text = LabelText(box, "msgtext");
        Click(box, "btnok");
        return false;
    });
    Item(dlg, id)->setCheckState(Qt::Checked);
    // Both conditions are needed: the text shows that the message was read, and the cleared tick
    // shows that the dialog has finished backing out of the open.
    EXPECT_TRUE(uitest::PumpUntil([&] { return !text.isEmpty() && Item(dlg, id)->checkState() == Qt::Unchecked; }));
    return text;
}

QStringList TabTexts(const CVistrelDlg& dlg) {
    QStringList texts;
    for (int i = 0; i < dlg.OptionTabs()->count(); ++i)
        texts << dlg.OptionTabs()->tabText(i);
    return texts;
}

// The expected states depend on the number of open cameras: none enables nothing, one enables only
// button 0, two enable all three, and three enable buttons 0 and 2.
std::vector<bool> LayoutButtons(const CVistrelDlg& dlg) {
    const CVistrelShowDlg* show = dlg.RecordingIndicator();
    return {show->IsLayoutButtonEnabled(0), show->IsLayoutButtonEnabled(1), show->IsLayoutButtonEnabled(2)};
}

// Expected messages come from the string table by id, so the tests don't depend on the wording.
QString Text(UINT id) { return QString::fromStdU16String(LoadLangString(id, 2)); }

}  // namespace

TEST_F(CameraCommandsTest, ScanKeepsTheModesOfEachModelAndOffersTheQuestionnaireOnce) {
    // Wide reports five modes and must keep four, its 4608 x 3456 being dropped so that 4000 x
    // 3000 comes first. VX-900 Desk must lose its YUY2 mode. Two Survey cameras are plugged in so
    // that offering the questionnaire once per camera would be noticed.
    Plug({Camera("Wide", "0c10", Mjpeg(4608, 3456) + "," + Mjpeg(4000, 3000) + "," +
                                                         Mjpeg(1920, 1080) + "," + Mjpeg(1280, 720) + "," +
                                                         Mjpeg(640, 480), "2e7e"),
          Camera("VX-900 Desk", "0b01", Mjpeg(640, 480) + "," + Yuy2(640, 480), "2e7e"),
          Camera("Survey A", "0d01", Mjpeg(640, 480), "2e7e"), Camera("Survey B", "0d02", Mjpeg(640, 480), "2e7e")});
    CameraDlg dlg;
    dlg.Create(nullptr);
    ASSERT_EQ(dlg.Entries().size(), 4u);
    EXPECT_EQ(dlg.Entries()[0]->modes.mjpeg.size(), 4u);
    EXPECT_EQ(dlg.Entries()[0]->modes.mjpeg[0].width, 4000);
    EXPECT_EQ(dlg.Entries()[0]->default_format, 1);
    EXPECT_TRUE(dlg.Entries()[1]->modes.yuy2.empty());
    EXPECT_EQ(ListTexts(dlg), (QStringList{"1 : Wide", "2 : VX-900 Desk", "3 : Survey A", "4 : Survey B"}));
    // Waits only for the first offer. The exact count is checked after the later hot plug, which
    // would reveal a second one.
    EXPECT_TRUE(uitest::PumpUntil([&] { return dlg.questionnaires > 0; }));

    // Plugged in later: the next id, its YUY2 modes kept although the model
    // hides them at start, and no second questionnaire.
    Plug({Camera("Wide", "0c10", Mjpeg(640, 480), "2e7e"), Camera("VX-900 Desk", "0b01", Mjpeg(640, 480), "2e7e"),
          Camera("Survey A", "0d01", Mjpeg(640, 480), "2e7e"), Camera("Survey B", "0d02", Mjpeg(640, 480), "2e7e"),
          Camera("VX-900 Late", "0b01", Yuy2(640, 480), "2e7e")});
    // Tick starts a poll by hand, but its result arrives through the event loop, so the new entry
    // has to be waited for.
    dlg.HotPlugWatch().Tick();
    ASSERT_TRUE(uitest::PumpUntil([&] { return dlg.Entries().size() == 5; }));
    EXPECT_EQ(dlg.Entries()[4]->id, 5);
    EXPECT_EQ(dlg.Entries()[4]->modes.yuy2.size(), 1u);
    // Its only mode is YUY2, so format 2 is chosen, where Wide with MJPG modes got format 1.
    EXPECT_EQ(dlg.Entries()[4]->default_format, 2);
    EXPECT_EQ(ListTexts(dlg).last(), "5 : VX-900 Late");
    EXPECT_EQ(dlg.questionnaires, 1);
    dlg.PrepareClose(FALSE);
}

TEST_F(CameraCommandsTest, TabsFollowCameraIdsAndClosingTheFirstShiftsTheRest) {
    Plug({Camera("One", "0001"), Camera("Two", "0002"), Camera("Three", "0003")});
    CameraDlg dlg;
    dlg.Create(nullptr);
    EXPECT_TRUE(dlg.BackgroundPanel()->isVisibleTo(&dlg));
    // The cameras are opened in the order 3, 1, 2, so tabs reading 1, 2, 3 prove that a tab is
    // placed by camera id and not by time of opening.
    SetChecked(dlg, 3, true);
    EXPECT_EQ(LayoutButtons(dlg), (std::vector<bool>{true, false, false}));
    EXPECT_FALSE(dlg.BackgroundPanel()->isVisibleTo(&dlg));
    SetChecked(dlg, 1, true);
    EXPECT_EQ(LayoutButtons(dlg), (std::vector<bool>{true, true, true}));
    SetChecked(dlg, 2, true);
    EXPECT_EQ(TabTexts(dlg), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(dlg.OptionTabs()->tabBar()->tabTextColor(0), QColor(157, 163, 176));
    // Camera 2 was opened last and its tab sits at index 1, so opening a camera also selects its
    // tab. Tab 0, whose colour is checked above, is therefore an unselected one.
    EXPECT_EQ(dlg.OptionTabs()->currentIndex(), 1);
    EXPECT_EQ(LayoutButtons(dlg), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(ListTexts(dlg), (QStringList{"1 : One", "2 : Two", "3 : Three"}));

    // An unknown id changes nothing; a known one selects its tab.
    dlg.SendMessage(WM_MSG_SELECTCAMERA, 9, 0);
    EXPECT_EQ(dlg.OptionTabs()->currentIndex(), 1);
    // The message carries a camera id, not a tab index: id 3 selects index 2.
    dlg.SendMessage(WM_MSG_SELECTCAMERA, 3, 0);
    EXPECT_EQ(dlg.OptionTabs()->currentIndex(), 2);

    SetChecked(dlg, 1, false);
    EXPECT_EQ(TabPages(dlg), "2 3");
    // The entries keep their scan order although the list below moves the closed camera to its
    // end, so index 0 is still camera 1. Its page pointer must be cleared once the tab has gone.
    EXPECT_EQ(dlg.Entries()[0]->page, nullptr);
    EXPECT_EQ(LayoutButtons(dlg), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(ListTexts(dlg), (QStringList{"2 : Two", "3 : Three", "1 : One"}));

    dlg.RecordingIndicator()->SetRecordingImage();
    // The size in bytes is split over the two parameters, the high 32 bits first. High 1 and low 0
    // make 4,294,967,296 bytes, shown as 4.00GB.
    dlg.SendMessage(WM_MSG_RECORDSIZE, 1, 0);
    EXPECT_EQ(dlg.RecordingIndicator()->FileSizeText(), "(4.00GB)");
    // 3 << 19 is 1,572,864 bytes, which is 1.5 times 1,048,576 and so 1.50MB.
    dlg.SendMessage(WM_MSG_RECORDSIZE, 0, 3 << 19);
    EXPECT_EQ(dlg.RecordingIndicator()->FileSizeText(), "(1.50MB)");
    // A notice that comes after the stop changes nothing.
    dlg.RecordingIndicator()->SetIdleImage();
    dlg.SendMessage(WM_MSG_RECORDSIZE, 0, 3 << 19);
    EXPECT_EQ(dlg.RecordingIndicator()->FileSizeText().toStdString(), "(0.00MB)");

    SetChecked(dlg, 2, false);
    SetChecked(dlg, 3, false);
    EXPECT_EQ(LayoutButtons(dlg), (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(dlg.BackgroundPanel()->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.OptionTabs()->isVisibleTo(&dlg));
    dlg.PrepareClose(FALSE);
}

// With the last camera closed the window manager no longer holds the window
// to that camera's aspect, nor to the least window of it.
TEST_F(CameraCommandsTest, ClosingTheLastCameraLiftsItsAspectFromTheHints) {
    Plug({Camera("One", "0001")});
    OnScreen<CameraDlg> dlg({0, 0, 1920, 1080});
    dlg.Create(nullptr);
    // The window must be shown before its hints are read, since windowHandle() is null until a
    // native window exists.
    dlg.show();
    uitest::Pump();
    SetChecked(dlg, 1, true);
    // What the preview sends for the camera's 4:3 picture.
    dlg.SendMessage(WM_MSG_SETASPECT, 640, 480);
    uitest::Pump();
    // Asserted before the close, so that the empty aspect found afterwards is known to have been
    // lifted and not simply never set.
    ASSERT_EQ(platform::ui::GetAspectHint(&dlg).aspect, QSize(640, 480));
    ASSERT_EQ(Size(dlg.windowHandle()->minimumSize()), "1495x1030");
    SetChecked(dlg, 1, false);
    EXPECT_TRUE(platform::ui::GetAspectHint(&dlg).aspect.isEmpty());
    // Only the height bound belonged to the camera: the least width stays 1495 while the least
    // height falls from 1030 to 760.
    EXPECT_EQ(Size(dlg.windowHandle()->minimumSize()), "1495x760");
    dlg.PrepareClose(FALSE);
}

TEST_F(CameraCommandsTest, OversizedModesBusyDevicesAndAFifthCameraOpenNothing) {
    // Camera 1 lists an oversized mode first and a usable 8000 x 6000 next, so it opens with its
    // second mode. Camera 6 has nothing but the oversized mode.
    Plug({Camera("Huge", "0001", Mjpeg(9248, 6936) + "," + Mjpeg(8000, 6000) + "," + Mjpeg(640, 480)),
          Camera("Two", "0002"), Camera("Busy", "0003"), Camera("Four", "0004"), Camera("Five", "0005"),
          Camera("Only huge", "0006", Mjpeg(9248, 6936))});
    CameraDlg dlg;
    dlg.Create(nullptr);
    StandInPreview* preview = dlg.Preview();
    // Set after Create, because the preview host doesn't exist earlier.
    preview->busy = u"pid_0003";

    SetChecked(dlg, 1, true);
    ASSERT_EQ(preview->opened.size(), 1u);
    EXPECT_EQ(preview->opened[0].width, 8000);
    EXPECT_EQ(preview->opened[0].height, 6000);
    EXPECT_EQ(preview->opened[0].format, 1);

    // Every mode oversized: refused before the preview is asked.
    EXPECT_EQ(CheckExpectingMessage(dlg, 6), Text(196));
    EXPECT_EQ(preview->opened.size(), 1u);
    // A busy device says the open failed, not that four cameras are open.
    EXPECT_EQ(CheckExpectingMessage(dlg, 3), Text(196));
    // The count rises from 1 to 2: unlike camera 6, the busy camera was passed to the preview,
    // which refused it. It still gets no tab.
    EXPECT_EQ(preview->opened.size(), 2u);
    EXPECT_EQ(TabTexts(dlg), QStringList{"1"});

    SetChecked(dlg, 2, true);
    SetChecked(dlg, 4, true);
    SetChecked(dlg, 5, true);
    ASSERT_EQ(dlg.OpenCount(), 4);
    // Five by now: cameras 1, 2, 4 and 5 plus the refused try for camera 3. The fifth camera must
    // leave this number alone, which shows that the limit is checked before the preview is asked.
    const size_t asked = preview->opened.size();
    // The fifth: string 168 and nothing opened.
    const QString four = Text(168);
    EXPECT_FALSE(four.isEmpty());
    // Camera 3 is made openable again, so the limit of four is the only reason left to refuse it.
    preview->busy = u"<none>";
    EXPECT_EQ(CheckExpectingMessage(dlg, 3), four);
    EXPECT_EQ(preview->opened.size(), asked);
    EXPECT_EQ(dlg.OpenCount(), 4);
    EXPECT_EQ(TabTexts(dlg), (QStringList{"1", "2", "4", "5"}));
    dlg.PrepareClose(FALSE);
}

TEST_F(CameraCommandsTest, AnUnpluggedOpenCameraClosesItsViewAndComesBackClosed) {
    Plug({Camera("Front", "0001"), Camera("Side", "0002")});
    CameraDlg dlg;
    dlg.Create(nullptr);
    SetChecked(dlg, 1, true);
    SetChecked(dlg, 2, true);
    ASSERT_EQ(LayoutButtons(dlg), (std::vector<bool>{true, true, true}));

    Plug({Camera("Front", "0001")});
    dlg.HotPlugWatch().Tick();
    ASSERT_TRUE(uitest::PumpUntil([&] { return dlg.OpenCount() == 1; }));
    // The entry of an unplugged camera stays in place, so its path can still be read here and
    // compared with the one that was closed.
    const std::u16string side = dlg.Entries()[1]->path;
    EXPECT_EQ(dlg.Preview()->views, std::vector<std::u16string>{dlg.Entries()[0]->path});
    EXPECT_EQ(dlg.Preview()->closed, std::vector<std::u16string>{side});
    EXPECT_EQ(LayoutButtons(dlg), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(TabTexts(dlg), QStringList{"1"});
    EXPECT_EQ(dlg.Entries()[1]->page, nullptr);
    EXPECT_EQ(ListTexts(dlg), (QStringList{"1 : Front", "2 : Side"}));
    EXPECT_EQ(Item(dlg, 1)->checkState(), Qt::Checked);
    EXPECT_FALSE(Item(dlg, 2)->flags() & Qt::ItemIsEnabled);

    // One line per entry and poll: (gone, present) before the change.
    dlg.HotPlugWatch().Tick();
    ASSERT_TRUE(uitest::PumpUntil([&] {
        const auto lines = LogMessages();
        return std::count(lines.begin(), lines.end(), "detect-------1, 0") > 0;
    }));
    std::vector<std::string> detect;
    for (const std::string& line : LogMessages())
        if (line.rfind("detect-------", 0) == 0)
            detect.push_back(line);
    // "1, 1" means gone now but present until now, which fits only the poll that noticed the
    // removal. The line before it must be Front's from the same poll.
    const auto removal = std::find(detect.begin(), detect.end(), "detect-------1, 1");
    ASSERT_NE(removal, detect.end());
    ASSERT_GE(removal - detect.begin(), 1);
    EXPECT_EQ(*(removal - 1), "detect-------0, 1");
    const std::vector<std::string> after(removal, detect.end());
    // The first three lines finish the poll that noticed the removal. The last two are the next
    // poll: Front unchanged, then Side gone and already marked absent.
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 5),
              (std::vector<std::string>{"detect-------1, 1", "detect-------1", "detect-------2", "detect-------0, 1",
                                        "detect-------1, 0"}));

    Plug({Camera("Front", "0001"), Camera("Side", "0002")});
    dlg.HotPlugWatch().Tick();
    ASSERT_TRUE(uitest::PumpUntil([&] { return Item(dlg, 2)->flags() & Qt::ItemIsEnabled; }));
    EXPECT_EQ(Item(dlg, 2)->checkState(), Qt::Unchecked);
    // Still two entries: the returning camera takes up its old entry instead of adding a third.
    // Its row is enabled but unticked, and Front has stayed open throughout.
    EXPECT_EQ(dlg.Entries().size(), 2u);
    EXPECT_EQ(dlg.OpenCount(), 1);
    dlg.PrepareClose(FALSE);
}

TEST_F(CameraCommandsTest, ClosesAskedForWhileAMessageBoxIsUpWaitForItsReturn) {
    Plug({Camera("Front", "0001"), Camera("Side", "0002")});
    CameraDlg dlg;
    dlg.Create(nullptr);
    SetChecked(dlg, 1, true);
    SetChecked(dlg, 2, true);
    // The watch's first list is in, so the only list below is the test's.
    ASSERT_TRUE(uitest::PumpUntil([&] {
        // One poll logs one line per entry, so two lines for two present cameras mean exactly one
        // poll has been handled.
        const auto lines = LogMessages();
        return std::count(lines.begin(), lines.end(), "detect-------0, 1") == 2;
    }));
    const std::u16string front = dlg.Entries()[0]->path, side = dlg.Entries()[1]->path;
    QString text;
    // Starts at -1 so that a handler that never got this far can't be mistaken for one that saw no
    // open cameras.
    int open_while_shown = -1;
    std::vector<std::u16string> closed_while_shown;
    bool asked = false;
    // The indicator shows sizes only while it shows a recording.
    dlg.RecordingIndicator()->SetRecordingImage();
    WhileShown<CVistrelMsgBox>([&](CVistrelMsgBox* box) {
        // The handler is called again for as long as it returns true, so the flag keeps the
        // messages from being posted more than once.
        if (!asked) {
            asked = true;
            text = LabelText(box, "msgtext");
            // A failed resolution change closing Front, then Side unplugged;
            // the record size only marks that both were delivered.
            dlg.PostMessage(WM_MSG_DESTROYVIEW, WPARAM(new std::u16string(front)), 0);
            // The list names only Front, so Side counts as unplugged.
            dlg.PostMessage(WM_MSG_RELAYOUT, WPARAM(new DeviceList{{dlg.Entries()[0]->name, front, {}}}), 0);
            dlg.PostMessage(WM_MSG_RECORDSIZE, 1, 0);
            return true;
        }
        // Posted messages arrive in order, so once the label shows this size the two before it
        // have been delivered. Until then the box is left open.
        if (dlg.RecordingIndicator()->FileSizeText() != "(4.00GB)")
            return true;
        // Recorded before the click, while the box is still up. Both cameras must still be open
        // and no close may have reached the preview.
        open_while_shown = dlg.OpenCount();
        closed_while_shown = dlg.Preview()->closed;
        Click(box, "btnok");
        return false;
    });
    dlg.MsgBoxThreadProc();
    ASSERT_TRUE(uitest::PumpUntil([&] { return dlg.OpenCount() == 0; }));
    EXPECT_EQ(text, Text(196));
    EXPECT_EQ(open_while_shown, 2);
    EXPECT_TRUE(closed_while_shown.empty());
    // The held-back closes run in the order they were posted, Front before Side, and each runs
    // once.
    EXPECT_EQ(dlg.Preview()->closed, (std::vector<std::u16string>{front, side}));
    EXPECT_EQ(ListTexts(dlg), (QStringList{"1 : Front", "2 : Side"}));
    EXPECT_FALSE(Item(dlg, 2)->flags() & Qt::ItemIsEnabled);
    dlg.PrepareClose(FALSE);
}

TEST_F(CameraCommandsTest, AQuestionnaireCameraOpensTheQuestionnaireWindow) {
    Plug({Camera("Survey A", "0d01", Mjpeg(640, 480), "2e7e")});
    bool shown = false;
    // Watching starts before the dialog is created, so the questionnaire is caught however early
    // it appears. Finding btnNext shows that its controls were really built.
    WhileShown<CPurchaseChannel>([&](CPurchaseChannel* questionnaire) {
        shown = questionnaire->FindControl("btnNext") != nullptr;
        questionnaire->Close(IDOK);
        return false;
    });
    QuestionnaireDlg dlg;
    dlg.Create(nullptr);
    EXPECT_TRUE(uitest::PumpUntil([&] { return shown; }));
}

// The side panel with four cameras open, as a user sees it: every camera in
// the list without scrolling, a ticked box drawn as the skin's square alone,
// and every camera's option tab in view.
TEST_F(CameraCommandsTest, FourOpenCamerasShowWholeInTheListAndTheTabs) {
    Plug({Camera("One", "0001"), Camera("Two", "0002"), Camera("Three", "0003"), Camera("Four", "0004")});
    CameraDlg dlg;
    dlg.Create(nullptr);
    dlg.show();
    // Checked after every opening and not just at four, since each new tab lays the bar out
    // afresh.
    for (int id = 1; id <= 4; ++id) {
        SetChecked(dlg, id, true);
        uitest::Pump();
        const QTabBar* bar = dlg.OptionTabs()->tabBar();
        for (int i = 0; i < bar->count(); ++i)
            EXPECT_TRUE(bar->rect().contains(bar->tabRect(i))) << id << " cameras open, tab " << i;
    }
    QListWidget* list = dlg.CameraList();
    EXPECT_FALSE(list->verticalScrollBar()->isVisible());
    for (int i = 0; i < list->count(); ++i)
        EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(list->item(i)))) << "row " << i;

    const QColor ticked(47, 128, 237), background(58, 65, 79);
    const QImage shot = list->viewport()->grab().toImage();
    const QRect row = list->visualItemRect(list->item(0));
    // Walks right along the middle of the first row to the first pixel in the ticked colour, the
    // square's left edge. Item rectangles are in viewport coordinates, so they match the grabbed
    // image directly.
    int square = row.left();
    while (square < row.right() && shot.pixelColor(square, row.center().y()) != ticked)
        ++square;
    // Without a square the search would stop at the row's end and the count below would say
    // nothing about a ticked box.
    ASSERT_LT(square, row.right()) << "no ticked square";
    int stray = 0;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x < square - 1; ++x)  // the square's edge is smoothed
            stray += shot.pixelColor(x, y) != background;
    EXPECT_EQ(stray, 0) << "pixels beside the ticked square";
    dlg.PrepareClose(FALSE);
}

// The countdown is drawn over the preview: the picture stays as it was
// around its disc and shows through the disc darkened by a fifth.
TEST_F(CameraCommandsTest, TheCountdownLeavesThePreviewClearAroundItsTranslucentDisc) {
    const auto photos = testenv::home() / "photos";
    const auto info = testenv::home() / ".local/share/VistrelInfo";
    std::filesystem::create_directories(photos);
    std::filesystem::create_directories(info);
    // The settings are written before the dialog is created, with the photo folder already in
    // place.
    std::ofstream(info / "config.ini") << "[SettingInfo]\nPhotoStoragePath=" << photos.string() << "/\n";
    Plug({Camera("One", "0001")});
    // The test never advances the manual clock, so the countdown can't move on between the click
    // and the grab. The setting is static and is put back at the end for the tests that follow.
    Countdown::UseManualClock(true);
    CameraDlg dlg;
    dlg.Create(nullptr);
    dlg.show();
    SetChecked(dlg, 1, true);
    static_cast<QAbstractButton*>(dlg.AudioPanel()->GetDlgItem(CVistrelRecord::IDC_COUNTDOWN))->click();
    uitest::Pump();
    // Taken after the countdown is switched on, so that the button's changed look is in both
    // images and doesn't count as a difference.
    const QImage before = dlg.grab().toImage();
    static_cast<QAbstractButton*>(dlg.CapturePanel()->GetDlgItem(CVistrelGrabDlg::IDC_PHOTO))->click();
    uitest::Pump();
    ASSERT_TRUE(dlg.CountdownState().Running());
    const CountdownIndicator* indicator = dlg.CountdownState().Indicator();
    const QImage during = dlg.grab().toImage();
    // Mapped into the dialog's coordinates because both images are grabs of the whole dialog.
    const QRect box(indicator->mapTo(&dlg, QPoint(0, 0)), indicator->size());
    EXPECT_LE(std::abs(box.center().x() - dlg.PreviewHost()->geometry().center().x()), 1);
    EXPECT_LE(std::abs(box.center().y() - dlg.PreviewHost()->geometry().center().y()), 1);
    // Three pixels in from each corner is inside the indicator's square but outside its disc, so
    // these pixels must be untouched.
    for (const QPoint corner : {box.topLeft() + QPoint(3, 3), box.topRight() + QPoint(-3, 3),
                                box.bottomLeft() + QPoint(3, -3), box.bottomRight() + QPoint(-3, -3)})
        EXPECT_EQ(during.pixelColor(corner), before.pixelColor(corner)) << corner.x() << "," << corner.y();
    // Inside the ring, below the digits.
    const QPoint disc = box.center() + QPoint(0, box.height() / 4);
    const QColor under = before.pixelColor(disc), shown = during.pixelColor(disc);
    // On a black picture a fifth less is still black, and the checks below would pass without any
    // disc being drawn.
    ASSERT_GT(under.red() + under.green() + under.blue(), 30) << "a picture dark enough to hide the disc";
    // A channel of 100 under the disc should show as 80. The tolerance of 2 leaves room for
    // rounding in the blending.
    EXPECT_NEAR(shown.red(), under.red() * 0.8, 2);
    EXPECT_NEAR(shown.green(), under.green() * 0.8, 2);
    EXPECT_NEAR(shown.blue(), under.blue() * 0.8, 2);
    // A second click on the photo button while the countdown runs cancels it.
    static_cast<QAbstractButton*>(dlg.CapturePanel()->GetDlgItem(CVistrelGrabDlg::IDC_PHOTO))->click();
    uitest::Pump();
    EXPECT_FALSE(dlg.CountdownState().Running());
    Countdown::UseManualClock(false);
    dlg.PrepareClose(FALSE);
}
