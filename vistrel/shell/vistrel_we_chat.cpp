#include "vistrel/shell/vistrel_we_chat.h"

using namespace platform::ui;

// Any notification from these buttons closes the popup, as their only use is
// to dismiss it.
void CVistrelWeChat::Notify(TNotifyUI& msg) {
    const QString name = msg.SenderName();
    if (name == u"btnok")
        Close(1);
    else if (name == u"btncancel" || name == u"closebtn")
        Close(2);
    WindowImplBase::Notify(msg);
}
