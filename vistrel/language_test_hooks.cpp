// The test copy's hook for a language change through the settings window
// (see test_hooks.h).
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "vistrel/camera/vistrel_record.h"
#include "vistrel/shared/dui_message_wnd.h"
#include "vistrel/shell/caption_bar.h"
#include "vistrel/shell/vistrel_dlg.h"
#include "vistrel/shell_core/lang_string.h"
#include "vistrel/shell_ui/settings_wnd.h"
#include "vistrel/test_hooks.h"

namespace {

// "<pid> <LangType>\t<audio panel title>\t<target of each open descriptor>|..."
void Report(CVistrelDlg* dlg, const std::string& file) {
    std::string descriptors;
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error))
        descriptors += std::filesystem::read_symlink(fd.path(), error).string() + "|";
    const auto* title = dlg->AudioPanel()->findChild<QLabel*>(QStringLiteral("title"));
    std::ofstream(file, std::ios::app) << getpid() << " " << LangType << "\t" << title->text().toStdString() << "\t"
                                       << descriptors << "\n";
}

// Steps the open list to the row with the keys and takes it with Enter.
bool PickRow(QComboBox* box, int row) {
    QAbstractItemView* view = box->view();
    if (!view->isVisible())
        return false;
    while (view->currentIndex().row() != row)
        QTest::keyClick(view, view->currentIndex().row() < row ? Qt::Key_Down : Qt::Key_Up);
    QTest::keyClick(view, Qt::Key_Return);
    return true;
}

// As a user does: the settings button, the language page, the language list,
// then OK to the question whether to restart.
void ChangeLanguage(CVistrelDlg* dlg, int lang_type) {
    Poll([] {
        auto* box = ShownWindow<CDuiMessageWnd>();
        if (!box || box->IsClosing())
            return false;
        box->FindControl<QAbstractButton>("btnok")->click();
        return true;
    });
    Poll([lang_type] {
        auto* settings = ShownWindow<CSettingsWnd>();
        if (!settings)
            return false;
        settings->FindControl<QAbstractButton>("Settings_System_Language")->click();
        auto* languages = settings->FindControl<QComboBox>("combo_language");
        languages->showPopup();
        Poll([languages, lang_type] { return PickRow(languages, lang_type + 1); });
        return true;
    });
    dlg->Caption()->SettingsButton()->click();
}

}  // namespace

void InstallLanguageTestHook(CVistrelDlg* dlg) {
    const char* wanted = std::getenv("VISTREL_TEST_LANGUAGE");
    const char* report = std::getenv("VISTREL_TEST_REPORT");
    if (!wanted || !*wanted || !report || !*report)
        return;
    const int lang_type = std::atoi(wanted);
    if (lang_type == LangType) {
        Report(dlg, report);
        dlg->PrepareClose(FALSE);
        return;
    }
    // A descriptor as a library might leave it, without close-on-exec: the
    // restarted program must not inherit it.
    open((std::string(report) + ".probe").c_str(), O_RDONLY | O_CREAT, 0600);
    Report(dlg, report);
    ChangeLanguage(dlg, lang_type);
}
