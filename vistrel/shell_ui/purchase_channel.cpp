/*
 * Asks for the purchase channel and leads on to the e-mail step. Next stays disabled until a known
 * option is selected; that choice is written to the settings at once, where CEmailInput::Post
 * reads it back.
 */
#include "vistrel/shell_ui/purchase_channel.h"

#include "vistrel/shell_ui/email_input.h"
#include "vistrel/shell_ui/skin_controls.h"

using namespace platform::ui;

namespace {

constexpr UINT kSlideTimer = 101;

}  // namespace

CPurchaseChannel::CPurchaseChannel(const QString& layout, const CIniFile& settings)
    : layout_(layout), settings_(settings) {}

QWidget* CPurchaseChannel::CreateControl(const QString& class_name, QWidget* parent) {
    return CreateSkinControl(class_name, parent);
}

void CPurchaseChannel::Notify(TNotifyUI& msg) {
    if (msg.sType == u"windowinit")
        OnWindowInit();
    else if (msg.sType == u"timer" && msg.wParam == kSlideTimer)
        OnTimer();
    else if (msg.sType == u"selectchanged" && msg.wParam)
        OnChannel(msg.SenderName());
    else if (msg.sType == u"click" && msg.SenderName() == u"btnNext")
        OnNext();
    else if (msg.sType == u"click" && msg.SenderName() == u"closebtn")
        Close(IDOK);
}

void CPurchaseChannel::OnWindowInit() {
    next_ = FindControl("btnNext");
    anim_ = FindControl("AnimLayoutBk");
    if (next_)
        next_->setEnabled(false);
    // OnTimer uses anim_ unchecked, which holds because the timer is started only when the control
    // exists.
    if (anim_)
        SetTimer(anim_, kSlideTimer, 10);
    if (QWidget* detail = FindControl("verDetail"))
        detail->show();
}

// The banner slides up out of sight, 10 pixels a tick.
void CPurchaseChannel::OnTimer() {
    // From 25 the banner moves to 15 and 5; the next tick would give -5, so it stops the timer
    // instead.
    const int top = anim_->y() - 10;
    if (top > 0)
        anim_->move(anim_->x(), top);
    else
        KillTimer(anim_, kSlideTimer);
}

void CPurchaseChannel::OnChannel(const QString& option) {
    static const char* const kOptions[] = {"channel_amz", "channel_indie", "channel_vistrel", "channel_other"};
    for (int channel = 1; channel <= 4; ++channel) {
        // Stores the position counted from 1: "channel_indie" is stored as 2. Unknown names change
        // nothing.
        if (option == QLatin1String(kOptions[channel - 1])) {
            if (next_)
                next_->setEnabled(true);
            settings_.WriteInt(u"SettingInfo", u"PurchaseChannel", channel);
        }
    }
}

void CPurchaseChannel::OnNext() {
    CEmailInput email(QStringLiteral("Email_Input.xml"), settings_);
    if (!email.Create(GetHWND(), QStringLiteral("PurchaseChannel"), UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE))
        return;
    email.CenterWindow();
    // Going back returns IDCANCEL and keeps this window open; posting, skipping or closing the
    // second step ends both.
    if (email.ShowModal() != IDCANCEL)
        Close(IDOK);
}
