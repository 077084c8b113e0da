// The test copy's hook for a language change through the settings window
// (see test_hooks.h).
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "vistrel/camera/vistrel_record.h"
#include "vistrel/shared/dui_message_wnd.h"
#include "vistrel/shell/caption_bar.h"
#include "vistrel/shell/vistrel_dlg.h"
#include "vistrel/shell_core/lang_string.h"
#include "vistrel/shell_ui/settings_wnd.h"
#include "vistrel/test_hook_support.h"
#include "vistrel/test_hooks.h"

namespace {

constexpr int kLastLangType = 3;  // Russian
const char kSettings[] = "the settings window";

int g_lang_type = -1;
std::string g_report;

// "<pid> <LangType>\t<audio panel title>\t<target of each open descriptor>|..."
bool Report(CVistrelDlg* dlg) {
    const auto* title = dlg->AudioPanel()->findChild<QLabel*>(QStringLiteral("title"));
    if (!title) {
        Refuse("the audio panel's title is missing");
        return false;
    }
    std::string descriptors;
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error))
        descriptors += std::filesystem::read_symlink(fd.path(), error).string() + "|";
    std::ofstream out(g_report, std::ios::app);
    MadeFile(g_report);
    out << getpid() << " " << LangType << "\t" << title->text().toStdString() << "\t" << descriptors << "\n";
    if (!out.flush()) {
        Refuse("the report cannot be written to " + g_report);
        return false;
    }
    return true;
}

// Steps the open list to the row with the keys and takes it with Enter.
bool PickRow(QComboBox* box, int row) {
    QAbstractItemView* view = box->view();
    if (!view->isVisible())
        return false;
    for (int step = 0; step <= box->count() && view->currentIndex().row() != row; ++step)
        QTest::keyClick(view, view->currentIndex().row() < row ? Qt::Key_Down : Qt::Key_Up);
    if (view->currentIndex().row() != row) {
        Refuse("the language list does not reach row " + std::to_string(row));
        return true;
    }
    QTest::keyClick(view, Qt::Key_Return);
    return true;
}

// The language page, then the language's row in the language list.
void ChooseLanguage(CSettingsWnd* settings) {
    if (!ClickControl(settings, "Settings_System_Language", kSettings))
        return;
    auto* languages = settings->FindControl<QComboBox>(QStringLiteral("combo_language"));
    if (!CanUse(languages, std::string(kSettings) + "'s combo_language"))
        return;
    const int row = g_lang_type + 1;
    if (row >= languages->count()) {
        Refuse("the language list has no row " + std::to_string(row));
        return;
    }
    languages->showPopup();
    WaitFor("the language list did not open", [languages, row] { return PickRow(languages, row); });
}

// As a user does: the settings button, the language page, the language list,
// then OK to the question whether to restart.
void ChangeLanguage(CVistrelDlg* dlg) {
    WaitFor("no question whether to restart came up", [] {
        auto* box = ShownWindow<CDuiMessageWnd>();
        if (!box || box->IsClosing())
            return false;
        ClickControl(box, "btnok", "the restart question");
        return true;
    });
    WaitFor("the settings window did not come up", [] {
        auto* settings = ShownWindow<CSettingsWnd>();
        if (settings)
            ChooseLanguage(settings);
        return settings != nullptr;
    });
    ClickButton(dlg->Caption()->SettingsButton(), "the settings button");
}

void RunLanguageRequest(CVistrelDlg* dlg) {
    if (g_lang_type == LangType) {
        if (Report(dlg))
            dlg->PrepareClose(FALSE);
        return;
    }
    // A descriptor as a library might leave it, without close-on-exec: the
    // restarted program must not inherit it.
    open((g_report + ".probe").c_str(), O_RDONLY | O_CREAT, 0600);
    MadeFile(g_report + ".probe");
    if (Report(dlg))
        ChangeLanguage(dlg);
}

}  // namespace

bool ReadLanguageTestHook() {
    g_report = HookValue("VISTREL_TEST_REPORT");
    return Needs("VISTREL_TEST_LANGUAGE", !g_report.empty(), "VISTREL_TEST_REPORT") &&
           Needs("VISTREL_TEST_REPORT", HookSet("VISTREL_TEST_LANGUAGE"), "VISTREL_TEST_LANGUAGE") &&
           ReadNumber("VISTREL_TEST_LANGUAGE", 0, kLastLangType, &g_lang_type);
}

void InstallLanguageTestHook() {
    if (g_lang_type >= 0)
        WhenShown(RunLanguageRequest);
}
