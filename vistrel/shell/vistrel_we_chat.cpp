#include "vistrel/shell/vistrel_we_chat.h"

#include "vistrel/shell/dui_message_wnd.h"

using namespace platform::ui;

// Any notification from these buttons closes the popup, as their only use is
// to dismiss it.
void CVistrelWeChat::Notify(TNotifyUI& msg) {
    CloseByButton(*this, msg.SenderName());
    WindowImplBase::Notify(msg);
}
