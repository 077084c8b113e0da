/*
 * Fills in the new and the current version when the window opens, and on a click on the download
 * link opens the support page and closes.
 */
#include "vistrel/shell_ui/force_update_full_wnd.h"

#include "platform/ui/controls.h"
#include "platform/ui/language.h"
#include "vistrel/shell_core/app_version.h"
#include "vistrel/shell_ui/support_page.h"

using namespace platform::ui;

void CForceUpdateFullWnd::Notify(TNotifyUI& msg) {
    if (msg.sType == u"windowinit") {
        SetControlText(FindControl("labl_version_new"), GetText("lbl_new_install_detect") + version_);
        SetControlText(FindControl("labl_version_current"),
                       "(" + GetText("lbl_current_version") + QString::fromLatin1(kAppVersion) + ")");
    } else if (msg.sType == u"click" && msg.SenderName() == u"btn_goto_download") {
        OpenSupportPage();
        Close(1);
        // The window is closing, so this click is not handed to the base; other notifications are.
        return;
    }
    WindowImplBase::Notify(msg);
}

LRESULT CForceUpdateFullWnd::HandleCustomMessage(UINT msg, WPARAM, LPARAM, BOOL&) {
    if (msg == WM_CLOSE)
        Close(1);
    return 0;
}
