#include "vistrel/shell_ui/vistrel_we_chat.h"

#include "vistrel/shared/dui_message_wnd.h"

using namespace platform::ui;

// Any notification from these buttons closes the popup, as their only use is
// to dismiss it.
void CVistrelWeChat::Notify(TNotifyUI& msg) {
    CloseByButton(*this, msg.SenderName());
    WindowImplBase::Notify(msg);
}
