/*
 * Lets the window system drag a window, by sending the X11 window manager a _NET_WM_MOVERESIZE
 * message through the root window. A move starts only if the manager lists that message as
 * supported, and a second message with the cancel direction calls it off. Without an X11
 * connection, starting falls back on Qt's own system move and ending does nothing.
 */
#include "platform/ui/window_move.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/ui/x11_connection.h"

namespace platform::ui {
namespace {

// _NET_WM_MOVERESIZE's directions and source (EWMH 1.5).
constexpr uint32_t kMove = 8;
constexpr uint32_t kCancel = 11;
constexpr uint32_t kFromApplication = 1;

// xcb allocates replies with malloc and leaves them to the caller to free.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Asks the server for the root above this very window; none when the query fails, which makes the
// callers give up.
xcb_window_t RootOf(xcb_connection_t* c, xcb_window_t window) {
    const Reply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr),
                                              &std::free);
    return reply ? reply->root : xcb_window_t(XCB_WINDOW_NONE);
}

// Whether the running window manager lists the move among what it supports.
bool Supported(xcb_connection_t* c, xcb_window_t root, xcb_atom_t move_resize) {
    const auto cookie = xcb_get_property(c, 0, root, Atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 1024);
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr), &std::free);
    // A property that is not set comes back with format 0, so this covers a missing list too.
    if (!reply || reply->format != 32)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes, and each atom takes four.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < count; ++i)
        if (atoms[i] == move_resize)
            return true;
    return false;
}

// The point in the X server's pixels, scaled about the origin of the screen
// that holds it, as Qt scales a top-level window's points.
QPoint DevicePoint(const QWidget* window, QPoint point) {
    const QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = window->screen();
    const QPointF origin = screen->geometry().topLeft();
    // On a screen at (1920, 0) with ratio 2, the point (2020, 50) lies 100, 50 from the origin and
    // becomes (2120, 100).
    return ((QPointF(point) - origin) * screen->devicePixelRatio() + origin).toPoint();
}

// The event goes to the root, where the window manager listens, while its window field names the
// window to move.
void Send(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t type, QPoint at,
          uint32_t direction) {
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    message.data.data32[0] = uint32_t(at.x());
    message.data.data32[1] = uint32_t(at.y());
    message.data.data32[2] = direction;
    message.data.data32[3] = direction == kMove ? XCB_BUTTON_INDEX_1 : 0;
    message.data.data32[4] = kFromApplication;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    // xcb buffers requests; unflushed, the message could wait until some later call.
    xcb_flush(c);
}

}  // namespace

// Every check comes before the pointer is released, so a false return leaves the grab as it was.
bool StartWindowMove(QWidget* window, QPoint grab) {
    QWindow* handle = window->windowHandle();
    if (!handle)
        return false;
    xcb_connection_t* c = X11Connection();
    if (!c)
        return handle->startSystemMove();
    // internalWinId reads the id without forcing a native window into being, as winId would.
    const auto id = xcb_window_t(window->internalWinId());
    const xcb_window_t root = RootOf(c, id);
    const xcb_atom_t move_resize = Atom(c, "_NET_WM_MOVERESIZE");
    if (!root || !Supported(c, root, move_resize))
        return false;
    // The window manager takes the pointer with a grab of its own.
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    Send(c, root, id, move_resize, DevicePoint(window, grab), kMove);
    return true;
}

// A cancel needs no position or button, so both go out as zero.
void EndWindowMove(QWidget* window) {
    xcb_connection_t* c = X11Connection();
    if (!c || !window->internalWinId())
        return;
    const auto id = xcb_window_t(window->internalWinId());
    if (const xcb_window_t root = RootOf(c, id))
        Send(c, root, id, Atom(c, "_NET_WM_MOVERESIZE"), QPoint(), kCancel);
}

}  // namespace platform::ui
