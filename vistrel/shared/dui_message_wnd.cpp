/*
 * Fills a message window from a layout and turns its button clicks into a result code. The control
 * pointers are null until InitWindow has run, so ShowMessageWnd creates the window before it sets
 * the content. The code given to Close, 1 or 2, is what the modal call returns.
 */
#include "vistrel/shared/dui_message_wnd.h"

#include "platform/ui/controls.h"

using namespace platform::ui;

CDuiMessageWnd::CDuiMessageWnd(const QString& layout) : layout_(layout) {}

void CDuiMessageWnd::InitWindow() {
    icon_ = FindControl("labl_msg_icon");
    text_ = FindControl("text_message");
    title_ = FindControl("labl_msg_title");
    ok_ = FindControl("btnok");
    cancel_ = FindControl("btncancel");
    CenterWindow();
}

void CDuiMessageWnd::SetContent(const char16_t* icon, const char16_t* text, const char16_t* title, bool showCancel) {
    if (icon)
        SetBkImage(icon_, QString::fromUtf16(icon));
    if (title) {
        SetControlText(title_, QString::fromUtf16(title));
        setWindowTitle(QString::fromUtf16(title));
    }
    if (text)
        SetControlText(text_, QString::fromUtf16(text));
    // Cancel is only hidden, so the "btncancel" and "closebtn" names still lead to result 2.
    if (!showCancel && cancel_)
        cancel_->hide();
}

void CloseByButton(WindowImplBase& window, const QString& button) {
    if (button == u"btnok")
        window.Close(1);
    else if (button == u"btncancel" || button == u"closebtn")
        window.Close(2);
}

void CDuiMessageWnd::Notify(TNotifyUI& msg) {
    if (msg.sType == u"click")
        CloseByButton(*this, msg.SenderName());
    // A click that has just closed the window is passed on to the base class like any other
    // message.
    WindowImplBase::Notify(msg);
}

int ShowMessageWnd(HWND parent, const char16_t* icon, const char16_t* text, const char16_t* title, bool showCancel) {
    CDuiMessageWnd window(QStringLiteral("DuiMessageWnd.xml"));
    window.Create(parent, QStringLiteral("VistrelMessage"), UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE);
    window.CenterWindow();
    window.SetContent(icon, text, title, showCancel);
    return int(window.ShowModal());
}
