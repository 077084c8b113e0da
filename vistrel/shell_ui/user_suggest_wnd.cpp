/*
 * Checks the user's description and e-mail address, then posts them on another thread while a
 * waiting mask is up and the buttons are disabled. The outcome comes back as one of two window
 * messages: success thanks the user and closes the window, failure takes the mask away and enables
 * the buttons again. OnWindowInit has to run before a submit, since it finds the text fields and
 * fills in the language and system name that each posted form starts from.
 */
#include "vistrel/shell_ui/user_suggest_wnd.h"

#include <QCoreApplication>

#include "common/url_encode.h"
#include "common/utf_text.h"
#include "platform/ui/controls.h"
#include "platform/ui/language.h"
#include "vistrel/shared/dui_message_wnd.h"
#include "vistrel/shared/email_check.h"
#include "vistrel/shell_core/lang_string.h"
#include "vistrel/shared/main_log.h"
#include "vistrel/shared/os_name.h"
#include "vistrel/shared/waiting_mask_wnd.h"
#include "vistrel/shared/web_request.h"

using namespace platform::ui;

CUserSuggestWnd::CUserSuggestWnd(const QString& layout) : layout_(layout) {}

CUserSuggestWnd::~CUserSuggestWnd() { CloseMask(); }

void CUserSuggestWnd::Notify(TNotifyUI& msg) {
    if (msg.sType == u"windowinit")
        OnWindowInit();
    else if (msg.sType == u"click" && msg.SenderName() == u"btn_submit")
        Submit();
    else if (msg.sType == u"click" && msg.SenderName() == u"btn_cancel")
        Handle()->post(WM_CLOSE, 0, 0);
    WindowImplBase::Notify(msg);
}

void CUserSuggestWnd::OnWindowInit() {
    describe_ = FindControl("richedt_describe");
    email_ = FindControl("edt_email");
    form_.lang = SuggestLangCode(LangType);
    GetOsName(&form_.os);
    if (describe_)
        describe_->setFocus();
}

void CUserSuggestWnd::Submit() {
    std::u16string description = ControlText(describe_).toStdU16String();
    if (description.empty()) {
        if (QWidget* warning = FindControl("labl_suggest_warning"))
            warning->show();
        return;
    }
    const QString email = ControlText(email_);
    if (email.isEmpty() || !IsEmailAddress(email.toStdU16String())) {
        if (QWidget* warning = FindControl("labl_email_format_warning"))
            warning->show();
        return;
    }
    // An earlier mask is closed, not merely destroyed, before mask_ takes a new one. If the new
    // one cannot be created, the post still goes ahead without it.
    CloseMask();
    mask_ = std::make_unique<CWaitingMaskWnd>(QStringLiteral("WaitingMaskWnd.xml"), nullptr);
    if (mask_->Create(GetHWND(), QString(), UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE)) {
        mask_->CenterWindow();
        mask_->ShowWindow(true);
    }
    SetBusy(true);

    // Only this local copy is encoded. The field keeps the user's own text, so a second submit
    // does not encode it twice.
    UrlEncode(&description);
    // The form is a copy and the lambda captures it by value, so the posting thread shares no form
    // data with the window.
    SuggestForm form = form_;
    form.description = to_utf8(description);
    form.email = email.toStdString();
    const std::string url = ServiceUrl(kSuggestFormPath);
    const int error = post_.Start(
        [url, form](const std::atomic<bool>* cancel) { return post_user_suggest(url, form, cancel); }, Handle(),
        WM_MSG_SUGGESTPOSTOK, WM_MSG_SUGGESTPOSTFAIL);
    if (error) {
        SHELL_LOG(LOG_LEVEL_ERROR, "CUserSuggestWnd::Notify", "Create CrashPostThread Failed, GLE = %d", error);
        // Nothing will answer.
        GiveBack();
    }
}

// The window goes back to the user as it was before the submit, text and
// all, so that the same text can be sent again.
void CUserSuggestWnd::GiveBack() {
    // The mask goes before the message, which would otherwise come up while the mask is still
    // there.
    CloseMask();
    SetBusy(false);
    Answer(nullptr, "lbl_submit_NG");
}

void CUserSuggestWnd::SetBusy(bool busy) {
    for (const char* name : {"closebtn", "btn_submit", "btn_cancel"})
        if (QWidget* control = FindControl(name))
            control->setEnabled(!busy);
}

// Does nothing when there is no mask, so the destructor, a new submit and both outcomes can call
// it whatever came before.
void CUserSuggestWnd::CloseMask() {
    if (mask_)
        mask_->Close(1);
    mask_.reset();
}

void CUserSuggestWnd::Answer(const char* icon, const char* text) {
    // Both strings stay in locals because the message window gets bare pointers into them.
    const std::u16string icon_path =
        icon ? (QCoreApplication::applicationDirPath() + "/skin/" + icon).toStdU16String() : std::u16string();
    const std::u16string message = GetText(text).toStdU16String();
    ShowMessageWnd(GetHWND(), icon ? icon_path.c_str() : nullptr, message.c_str(), nullptr, false);
}

LRESULT CUserSuggestWnd::HandleCustomMessage(UINT msg, WPARAM, LPARAM, BOOL&) {
    if (msg == WM_CLOSE) {
        Close(1);
    } else if (msg == WM_MSG_SUGGESTPOSTOK) {
        // The buttons stay disabled here, as the window closes right after the thanks.
        CloseMask();
        Answer("flag_zan.png", "lbl_thank_feedback");
        Close(1);
    } else if (msg == WM_MSG_SUGGESTPOSTFAIL) {
        GiveBack();
    }
    return 0;
}
