#include "vistrel/shell/vistrel_app.h"

#include <QApplication>
#include <QFont>
#include <QString>

#include "platform/shell/single_instance.h"
#include "platform/ui/instance_channel.h"
#include "vistrel/shared/app_folders.h"
#include "vistrel/shared/ini_file.h"
#include "vistrel/shell_core/lang_string.h"
#include "vistrel/shell/ui_language.h"
#include "vistrel/shell/vistrel_dlg.h"

namespace {

platform::SingleInstance g_instance;

QString InstancePath(const char* suffix) {
    const std::string folder = platform::runtime_folder("vistrel");
    return folder.empty() ? QString() : QString::fromStdString(folder + "/Vistrel" + suffix);
}

}  // namespace

void ReleaseSingleInstance() { g_instance.release(); }

void RetakeSingleInstance() {
    const QString lock = InstancePath(".lock");
    if (!lock.isEmpty())
        g_instance.acquire(lock.toStdString());
}

CVistrelApp::CVistrelApp() = default;
CVistrelApp::~CVistrelApp() = default;

bool CVistrelApp::TakeSingleInstance() {
    const QString lock = InstancePath(".lock");
    if (lock.isEmpty())
        return true;
    if (g_instance.acquire(lock.toStdString()) != platform::SingleInstance::Result::already_running)
        return true;
    platform::ui::AskRunningInstanceToShow(InstancePath(".socket"));
    return false;
}

void CVistrelApp::ListenForLaterCopies(CVistrelDlg* dlg) {
    if (!g_instance.held())
        return;
    server_ = std::make_unique<platform::ui::InstanceServer>();
    server_->listen(InstancePath(".socket"), [dlg] { dlg->ShowAndRaise(); });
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
    ListenForLaterCopies(&dlg);
    dlg.DoModal();
    server_.reset();
    return FALSE;
}
