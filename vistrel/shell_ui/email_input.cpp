/*
 * Takes an e-mail address, checks it as it is typed and posts it with the system name and the
 * stored purchase channel. Notify routes the window's events; the OK button is enabled only while
 * the text passes IsUsableEmail. Post starts the request in the background, and its outcome comes
 * back as a window message to HandleCustomMessage, which either closes the window or allows
 * another try.
 */
#include "vistrel/shell_ui/email_input.h"

#include <QLineEdit>

#include "platform/ui/controls.h"
#include "platform/ui/language.h"
#include "vistrel/shared/dui_message_wnd.h"
#include "vistrel/shared/email_check.h"
#include "vistrel/shared/main_log.h"
#include "vistrel/shared/os_name.h"
#include "vistrel/shell_ui/skin_controls.h"
#include "vistrel/shell_core/user_forms.h"
#include "vistrel/shared/web_request.h"

using namespace platform::ui;

namespace {

constexpr char kTextColour[] = "color: #FFFFFF;";
constexpr char kPlaceholderColour[] = "color: #58606F;";

// The length is tested before IsEmailAddress, so longer text is never parsed.
bool IsUsableEmail(const QString& text) {
    return !text.isEmpty() && size_t(text.size()) <= kMaxEmailInput && IsEmailAddress(text.toStdU16String());
}

}  // namespace

CEmailInput::CEmailInput(const QString& layout, const CIniFile& settings) : layout_(layout), settings_(settings) {}

QWidget* CEmailInput::CreateControl(const QString& class_name, QWidget* parent) {
    // Only this class is built here; null is returned for the others.
    return class_name == u"ContainerButton" ? CreateSkinControl(class_name, parent) : nullptr;
}

void CEmailInput::Notify(TNotifyUI& msg) {
    if (msg.sType == u"windowinit")
        OnWindowInit();
    else if (msg.sType == u"textchanged" && msg.pSender == email_)
        OnTextChanged();
    else if ((msg.sType == u"setfocus" || msg.sType == u"killfocus") && msg.pSender == email_)
        OnFocus(msg.sType == u"setfocus");
    else if (msg.sType == u"click")
        ClickEvent(msg.SenderName());
}

void CEmailInput::OnWindowInit() {
    email_ = FindControl<QLineEdit>("edtEmail");
    ok_ = FindControl("btnOk");
    SetControlText(FindControl("edtSupportEMail"), GetText("lbl_our_email"));
    ShowPlaceholder();
    if (ok_)
        ok_->setEnabled(false);
}

void CEmailInput::ShowPlaceholder() {
    if (!email_)
        return;
    // Without the blocker the prompt would count as typed text and run OnTextChanged.
    const QSignalBlocker quiet(email_);
    email_->setText(GetText("lbl_enter_email"));
    email_->setStyleSheet(kPlaceholderColour);
}

void CEmailInput::OnTextChanged() {
    if (ok_)
        ok_->setEnabled(IsUsableEmail(email_->text()));
}

void CEmailInput::OnFocus(bool gained) {
    if (gained) {
        // Only the prompt is cleared; an address already entered stays for editing.
        if (email_->text() == GetText("lbl_enter_email")) {
            const QSignalBlocker quiet(email_);
            email_->clear();
        }
        // Losing the focus with unusable text discards it and brings the prompt back.
        email_->setStyleSheet(kTextColour);
    } else if (!IsUsableEmail(email_->text())) {
        ShowPlaceholder();
    }
}

void CEmailInput::ClickEvent(const QString& name) {
    if (name == u"btnOk") {
        Post();
    } else if (name == u"btnIgnore") {
        // Skipping sets the same mark as a successful post, but sends nothing.
        settings_.WriteInt(u"SettingInfo", u"UpdateTrainning", 1);
        Close(5);
    } else {
        // 2 equals IDCANCEL, which CPurchaseChannel::OnNext takes as going back, so the
        // questionnaire stays open.
        Close(2);
    }
}

void CEmailInput::Post() {
    std::string os;
    GetOsName(&os);
    const std::string channel = PurchaseChannelName(settings_.GetInt(u"SettingInfo", u"PurchaseChannel", 0));
    const std::u16string email = email_ ? email_->text().toStdU16String() : std::u16string();
    // Stored before the post starts, so the address is kept even if sending fails.
    settings_.WriteString(u"SettingInfo", u"TrainningEMail", email);
    const std::string url = ServiceUrl(kPurchaseFormPath);
    const std::string address = QString::fromStdU16String(email).toStdString();
    // The strings are captured by value because the request outlives this call.
    const int error = post_.Start(
        [url, os, channel, address](const std::atomic<bool>* cancel) {
            return post_user_email_input(url, os, channel, address, cancel);
        },
        Handle(), WM_MSG_EMAILPOSTOK, WM_MSG_EMAILPOSTFAIL);
    // Nothing was started, so no message will follow; returning here leaves the button enabled for
    // another try.
    if (error) {
        SHELL_LOG(LOG_LEVEL_ERROR, "CEmailInput::ClickEvent", "Create CrashPostThread Failed, GLE = %d", error);
        return;
    }
    // One post at a time: a failed one gives the button back.
    if (ok_)
        ok_->setEnabled(false);
}

LRESULT CEmailInput::HandleCustomMessage(UINT msg, WPARAM, LPARAM, BOOL&) {
    if (msg == WM_CLOSE) {
        // 1 is not IDCANCEL, so closing the window here also ends the questionnaire behind it.
        Close(1);
    } else if (msg == WM_MSG_EMAILPOSTOK) {
        settings_.WriteInt(u"SettingInfo", u"UpdateTrainning", 1);
        Close(1);
    } else if (msg == WM_MSG_EMAILPOSTFAIL) {
        const std::u16string text = GetText("lbl_check_network").toStdU16String();
        ShowMessageWnd(GetHWND(), nullptr, text.c_str(), nullptr, false);
        if (ok_)
            ok_->setEnabled(true);
    }
    return 0;
}
