/*
 * Closes the box with the result 1 both on a click on "btnok" and on WM_CLOSE, so that value does
 * not tell the two apart.
 */
#include "vistrel/shell_ui/vistrel_msg_box_mul.h"

using namespace platform::ui;

void CVistrelMsgBoxMul::Notify(TNotifyUI& msg) {
    if (msg.sType == u"click" && msg.SenderName() == u"btnok")
        Close(1);
    WindowImplBase::Notify(msg);
}

LRESULT CVistrelMsgBoxMul::HandleCustomMessage(UINT msg, WPARAM, LPARAM, BOOL&) {
    if (msg == WM_CLOSE)
        Close(1);
    return 0;
}
