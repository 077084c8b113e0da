/*
 * Shows a waiting window with an optional tip. The tip is held until "windowinit" arrives, and an
 * empty one leaves the layout's text; WM_CLOSE closes the window with 1.
 */
#include "vistrel/shared/waiting_mask_wnd.h"

#include "platform/ui/controls.h"

using namespace platform::ui;

CWaitingMaskWnd::CWaitingMaskWnd(const QString& layout, const char16_t* tip)
    : layout_(layout), tip_(tip ? QString::fromUtf16(tip) : QString()) {}

void CWaitingMaskWnd::Notify(TNotifyUI& msg) {
    if (msg.sType == u"windowinit" && !tip_.isEmpty())
        SetControlText(FindControl("process_tip"), tip_);
    WindowImplBase::Notify(msg);
}

LRESULT CWaitingMaskWnd::HandleCustomMessage(UINT msg, WPARAM, LPARAM, BOOL&) {
    if (msg == WM_CLOSE)
        Close(1);
    return 0;
}
