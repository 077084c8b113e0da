// Every top-level window the program opens, opened as a user opens it where
// a user can, is titled with its drawn caption in the chosen language: the
// title the window manager shows in the taskbar and the window switcher.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFileDialog>
#include <QPushButton>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/quenlo/rig_fixture.h"
#include "tests/support/test_env.h"
#include "tests/ui/qt_app.h"
#include "tests/vistrel_program/dialog_helpers.h"
#include "vistrel/camera/vistrel_opt_dlg.h"
#include "vistrel/camera/vistrel_preview_dlg.h"
#include "vistrel/camera/vistrel_video_dlg.h"
#include "vistrel/shared/dui_message_wnd.h"
#include "vistrel/shared/waiting_mask_wnd.h"
#include "vistrel/shell/caption_bar.h"
#include "vistrel/shell/ui_language.h"
#include "vistrel/shell_core/private_messages.h"
#include "vistrel/shell_core/string_ids.h"
#include "vistrel/shell_ui/email_input.h"
#include "vistrel/shell_ui/force_update_full_wnd.h"
#include "vistrel/shell_ui/purchase_channel.h"
#include "vistrel/shell_ui/settings_wnd.h"
#include "vistrel/shell_ui/storage_path.h"
#include "vistrel/shell_ui/user_suggest_wnd.h"
#include "vistrel/shell_ui/vistrel_msg_box.h"
#include "vistrel/shell_ui/vistrel_msg_box_mul.h"
#include "vistrel/shell_ui/vistrel_opt_tab.h"
#include "vistrel/shell_ui/vistrel_we_chat.h"
#include "vistrel/watermark/editor_free_flag.h"
#include "vistrel/watermark/vistrel_water_mark.h"
#include "vistrel/watermark/vistrel_wm_pos.h"

namespace {

using platform::ui::WindowImplBase;

class TitlesDlg : public CVistrelDlg {
protected:
    void InstallCrashHandler(const std::u16string&) override {}
};

// A window's title beside the caption it draws.
struct Titled {
    QString title;
    QString caption;
};

// Notes the title and caption of the next shown window of type T, lets
// `act` work on it, then closes it.
template <class T>
void NoteNext(std::map<std::string, Titled>* seen, const std::string& name, const char* caption,
              std::function<void(T*)> act = nullptr) {
    WhileShown<T>([=](T* window) {
        (*seen)[name] = {window->windowTitle(), LabelText(window, caption)};
        if (act)
            act(window);
        window->Close(IDCANCEL);
        return false;
    });
}

// A window opened the way its opener opens it, shown until it has been noted.
void NoteOpened(std::map<std::string, Titled>* seen, const std::string& name, const char* caption,
                WindowImplBase* window, HWND parent, const QString& opener_title) {
    ASSERT_TRUE(window->Create(parent, opener_title, UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE)) << name;
    NoteNext<WindowImplBase>(seen, name, caption);
    window->ShowModal();
}

// The skinned windows of one language, with the main window's.
std::map<std::string, Titled> TitlesIn(int lang) {
    PrepareMainDialogRun();
    LangType = lang;
    TitlesDlg dlg;
    dlg.Create(nullptr);
    dlg.show();
    uitest::Pump();
    std::map<std::string, Titled> seen;
    seen["main"] = {dlg.windowTitle(), QStringLiteral("Vistrel Camera")};

    // From the settings window: feedback, WeChat, and the message about a
    // folder that cannot be used.
    int picks = 0;
    SetFolderPicker([&](QWidget*, const QString&) {
        return picks++ == 0 ? QString::fromStdString((testenv::home() / "no/such/folder").string()) : QString();
    });
    NoteNext<CSettingsWnd>(&seen, "settings", "labl_title", [&](CSettingsWnd* settings) {
        NoteNext<CUserSuggestWnd>(&seen, "feedback", "labl_title");
        uitest::Click(settings, "btn_suggest");
        NoteNext<CVistrelWeChat>(&seen, "WeChat", "labl_title");
        uitest::Click(settings, "btn_wechart");
        NoteNext<CDuiMessageWnd>(&seen, "message", "labl_msg_title");
        uitest::Click(settings, "btn_set_photo_path");
    });
    dlg.Caption()->SettingsButton()->click();
    SetFolderPicker(nullptr);

    // The questionnaire after the first camera, and its e-mail page.
    NoteNext<CPurchaseChannel>(&seen, "questionnaire", "labl_title", [&](CPurchaseChannel* questionnaire) {
        NoteNext<CEmailInput>(&seen, "e-mail", "labl_title");
        uitest::Click(questionnaire, "channel_amz");
        uitest::Click(questionnaire, "btnNext");
    });
    dlg.PostMessage(WM_MSG_PURCHASECHANNEL, 0, 0);
    uitest::PumpUntil([&] { return seen.count("e-mail") && !uitest::Shown<CPurchaseChannel>(); });

    // The default virtual camera stops sending pictures.
    EXPECT_FALSE(dlg.Entries().empty());
    if (!dlg.Entries().empty()) {
        NoteNext<CVistrelMsgBox>(&seen, "message box", "msgtitle");
        dlg.PostMessage(WM_MSG_VIDEOFRAMEERR, WPARAM(dlg.Entries()[0]->id), 0);
        uitest::PumpUntil([&] { return seen.count("message box") && !uitest::Shown<CVistrelMsgBox>(); });
    }

    // Those a user cannot bring up here: a forced full upgrade at start, a
    // recording size the encoder refuses, the wait while feedback is sent.
    CForceUpdateFullWnd upgrade("ForceUpdateFullWindow.xml", "V3.0");
    NoteOpened(&seen, "upgrade", "labl_title", &upgrade, dlg.GetSafeHwnd(), "Upgrade");
    const char* const kResolutionBoxes[] = {"MessageBoxMulti.xml", "MessageBoxMulti-traditional.xml",
                                            "MessageBoxMulti-en.xml", "MessageBoxMulti-russian.xml"};
    CVistrelMsgBoxMul resolution_box(kResolutionBoxes[lang]);
    NoteOpened(&seen, "resolution box", "msgtitle", &resolution_box, dlg.GetSafeHwnd(), QString());
    CWaitingMaskWnd waiting("WaitingMaskWnd.xml", nullptr);
    NoteOpened(&seen, "waiting", "process_tip", &waiting, dlg.GetSafeHwnd(), QString());

    dlg.PrepareClose(FALSE);
    return seen;
}

// The title and the button texts of the next Qt dialog of type T that
// shows; then the dialog is cancelled.
template <class T>
void NoteQtDialog(QStringList* texts) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, texts] {
        auto* dialog = uitest::Shown<T>();
        if (!dialog)
            return;
        *texts << dialog->windowTitle();
        for (const QPushButton* button : dialog->template findChildren<QPushButton*>())
            *texts << button->text();
        dialog->reject();
        timer->stop();
        timer->deleteLater();
    });
    timer->start();
}

}  // namespace

// Qt's own folder chooser, opened from the settings window's folder button,
// is titled with the folder it chooses and speaks the language on its
// buttons, as the language chosen at start says.
TEST(WindowTitles, TheFolderChooserSpeaksTheChosenLanguage) {
    struct Case {
        int lang;
        const char* title;
        const char* cancel;
        const char* choose;
    };
    for (const Case& c : {Case{3, "Папка для фото", "Отмена", "&Выбрать"}, Case{0, "照片保存位置", "取消", "选择(&C)"}}) {
        SCOPED_TRACE(c.lang);
        PrepareMainDialogRun();
        LangType = c.lang;
        SetThreadUILanguage(LangIdOf(c.lang));
        TitlesDlg dlg;
        dlg.Create(nullptr);
        dlg.show();
        uitest::Pump();
        QStringList texts;
        WhileShown<CSettingsWnd>([&](CSettingsWnd* settings) {
            NoteQtDialog<QFileDialog>(&texts);
            uitest::Click(settings, "btn_set_photo_path");
            settings->Close(IDCANCEL);
            return false;
        });
        dlg.Caption()->SettingsButton()->click();
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_EQ(texts[0], QString::fromUtf8(c.title));
        EXPECT_TRUE(texts.contains(QString::fromUtf8(c.cancel))) << texts.join("|").toStdString();
        EXPECT_TRUE(texts.contains(QString::fromUtf8(c.choose))) << texts.join("|").toStdString();
        dlg.PrepareClose(FALSE);
    }
    SetThreadUILanguage(LangIdOf(2));
}

TEST(WindowTitles, EveryWindowIsTitledWithItsCaptionInTheChosenLanguage) {
    std::map<std::string, Titled> english;
    for (const int lang : {2, 0, 1, 3}) {
        const std::map<std::string, Titled> seen = TitlesIn(lang);
        if (lang == 2)
            english = seen;
        EXPECT_EQ(seen.size(), 11u) << lang;
        for (const auto& [name, window] : seen) {
            SCOPED_TRACE(name + " in language " + std::to_string(lang));
            EXPECT_EQ(window.title, window.caption);
            EXPECT_FALSE(window.title.isEmpty());
            EXPECT_FALSE(window.title.contains("%["));
            // The product's name is the same in every language.
            if (lang != 2 && name != "main") {
                EXPECT_NE(window.title, english[name].title);
            }
        }
    }
}

// The watermark editor, opened from a camera's options page, its position
// picker, opened from the editor's position button, and its question.
TEST(WindowTitles, TheWatermarkEditorItsPositionPickerAndItsQuestionFollowTheLanguage) {
    const auto rig = testenv::home() / "rig.json";
    std::ofstream(rig) << quenlo_test::rig_json({quenlo_test::camera_json(
        "Alpha", R"({"format": "MJPG", "width": 640, "height": 360, "intervals": [[1, 30]]})")});
    const char* const kTitles[] = {"水印", "浮水印", "Watermark", "Водяной знак"};
    for (int lang = 0; lang < 4; ++lang) {
        SCOPED_TRACE(lang);
        PrepareMainDialogRun();
        LangType = lang;
        setenv("QUENLO_RIG", rig.c_str(), 1);
        ReleaseWaterMarkEditor();
        TitlesDlg dlg;
        dlg.Create(nullptr);
        dlg.show();
        auto* page = OpenTheOnlyCamera(dlg);
        ASSERT_TRUE(page);
        // The editor starts from a still of the camera's picture.
        const platform::ui::QtWindow* view = platform::ui::QtWindow::from(dlg.PreviewHost()->GetView(0)->view->GetSafeHwnd());
        ASSERT_TRUE(uitest::PumpUntil([&] { return view->present_count() > 2; }, 30000));
        QString editor_title, picker_title, box_title, box_caption;
        // A new layout, its time's position picker, and the question on
        // leaving the layout unsaved.
        WhileShown<CVistrelWaterMark>([&](CVistrelWaterMark* editor) {
            editor_title = editor->windowTitle();
            uitest::Click(editor, "addWM");
            uitest::Click(editor, "timePos");
            if (uitest::PumpUntil([] { return uitest::Shown<CVistrelWMPos>() != nullptr; }))
                picker_title = uitest::Shown<CVistrelWMPos>()->windowTitle();
            WhileShown<CVistrelMsgBox>([&](CVistrelMsgBox* box) {
                box_title = box->windowTitle();
                box_caption = LabelText(box, "msgtitle");
                box->Close(IDCANCEL);
                return false;
            });
            uitest::Click(editor, "closebtn");
            return false;
        });
        static_cast<QAbstractButton*>(page->GetDlgItem(CVistrelOptDlg::IDC_WATERMARK))->click();
        ASSERT_TRUE(uitest::PumpUntil([&] { return !editor_title.isEmpty() && IsWaterMarkEditorFree(); }, 30000));
        EXPECT_EQ(editor_title, QString::fromUtf8(kTitles[lang]));
        EXPECT_EQ(picker_title, QString::fromUtf8(kTitles[lang]));
        EXPECT_EQ(box_title, box_caption);
        EXPECT_EQ(box_title, QString::fromStdU16String(LoadLangString(IDS_TIPS, lang)));
        dlg.PrepareClose(FALSE);
        unsetenv("QUENLO_RIG");
    }
}
