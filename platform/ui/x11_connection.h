// The X server connection Qt holds, for the few window manager hints and
// messages Qt does not send itself; null off X11.
#pragma once
#include <QGuiApplication>
#include <xcb/xcb.h>

namespace platform::ui {

inline xcb_connection_t* X11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

}  // namespace platform::ui
