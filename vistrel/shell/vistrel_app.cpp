/*
 * Brings the program up and runs it to its end: font, single-instance lock, settings, language,
 * then the modal main dialog. A later copy stops at the lock, after asking the running one to
 * show. The language reaches the dialog through LangType, which the dialog reads as it opens, so
 * it is set first.
 */
#include "vistrel/shell/vistrel_app.h"

#include <QApplication>
#include <QFont>
#include <QString>

#include "platform/ui/instance_channel.h"
#include "vistrel/shared/app_folders.h"
#include "vistrel/shared/ini_file.h"
#include "vistrel/shell_core/lang_string.h"
#include "vistrel/shell/ui_language.h"
#include "vistrel/shell/single_instance_lock.h"
#include "vistrel/shell/vistrel_dlg.h"

CVistrelApp::CVistrelApp() = default;
CVistrelApp::~CVistrelApp() = default;

bool CVistrelApp::TakeSingleInstance() {
    if (TakeSingleInstanceLock())
        return true;
    platform::ui::AskRunningInstanceToShow(SingleInstanceSocketPath());
    return false;
}

void CVistrelApp::ListenForLaterCopies(CVistrelDlg* dlg) {
    // Without a runtime folder the program runs with no lock and an empty socket path, so there is
    // nothing to listen on.
    if (!SingleInstanceLockHeld())
        return;
    server_ = std::make_unique<platform::ui::InstanceServer>();
    server_->listen(SingleInstanceSocketPath(), [dlg] { dlg->ShowAndRaise(); });
}

BOOL CVistrelApp::InitInstance() {
    // The windows name the font of their design; here it is found under other names.
    QFont::insertSubstitutions(QStringLiteral("微软雅黑"),
                               {QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei"),
                                QStringLiteral("DejaVu Sans")});
    QApplication::setFont(QFont(QStringLiteral("微软雅黑"), 9));
    if (!TakeSingleInstance())
        return FALSE;

    // Without the known folders there is no settings file: every read below
    // then gives its default.
    CIniFile settings;
    if (InitKnownFolders() == FOLDER_OK) {
        std::u16string info_folder, exe_folder;
        GetAppInfoPath(&info_folder);
        GetModuleDir(&exe_folder);
        settings.Init(exe_folder, info_folder, u"config.ini");
    }
    LangType = ReadLangType(settings);
    SetThreadUILanguage(LangIdOf(LangType));

    CVistrelDlg dlg;
    // Set up before DoModal, which returns only once the dialog has ended.
    ListenForLaterCopies(&dlg);
    dlg.DoModal();
    // The listener's callback holds a bare pointer to dlg, a local of this method, so the server
    // has to go before dlg does.
    server_.reset();
    return FALSE;
}
