// Asks an X window whether its program answers, as a window manager does:
// sends it a _NET_WM_PING every INTERVAL milliseconds until the window is
// gone, and then prints one line a ping, when it was sent and when its
// answer came (seconds since the epoch; "-" for none). A program answers
// from the thread that runs its windows, so the time a ping waited is the
// time that thread was held up.
//   window_ping WINDOW [INTERVAL]
#include <poll.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Told apart from the window manager's own pings, whose answers come to the
// root window too.
constexpr uint32_t kOurs = 0x70696e67;
constexpr uint8_t kBadWindow = 3;

double Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Ping {
    double sent;
    double answered = -1;
};

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

void Listen(xcb_connection_t* connection, xcb_window_t window, uint32_t mask) {
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_ping WINDOW [INTERVAL]\n");
        return 2;
    }
    const auto window = xcb_window_t(std::strtoul(argv[1], nullptr, 0));
    const double interval = (argc > 2 ? std::atof(argv[2]) : 50.0) / 1000;
    int screen_number = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(connection) || window == 0 || interval <= 0) {
        std::fprintf(stderr, "window_ping: no display, window or interval\n");
        return 2;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen_number; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    const xcb_atom_t protocols = Atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t ping = Atom(connection, "_NET_WM_PING");
    // The answer goes to the root window, for whoever listens there for
    // either of the masks that programs send it with.
    Listen(connection, root, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    Listen(connection, window, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    std::vector<Ping> pings;
    double next = Now();
    for (bool gone = false; !gone && !xcb_connection_has_error(connection);) {
        if (Now() >= next) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = window;
            event.type = protocols;
            event.data.data32[0] = ping;
            event.data.data32[1] = XCB_CURRENT_TIME;
            event.data.data32[2] = window;
            event.data.data32[3] = kOurs;
            event.data.data32[4] = uint32_t(pings.size());
            pings.push_back({Now()});
            xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
            xcb_flush(connection);
            next += interval;
        }
        pollfd wire{xcb_get_file_descriptor(connection), POLLIN, 0};
        const double wait = next - Now();
        poll(&wire, 1, wait > 0 ? int(wait * 1000) + 1 : 0);
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const uint8_t type = event->response_type & 0x7f;
            // A ping sent as the window goes fails with BadWindow.
            if (type == 0)
                gone = gone || reinterpret_cast<xcb_generic_error_t*>(event)->error_code == kBadWindow;
            if (type == XCB_DESTROY_NOTIFY)
                gone = gone || reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == window;
            const auto* answer = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (type == XCB_CLIENT_MESSAGE && answer->type == protocols && answer->data.data32[0] == ping &&
                answer->data.data32[3] == kOurs && answer->data.data32[4] < pings.size()) {
                Ping& answered = pings[answer->data.data32[4]];
                if (answered.answered < 0)
                    answered.answered = Now();
            }
            std::free(event);
        }
    }
    xcb_disconnect(connection);
    for (const Ping& p : pings) {
        if (p.answered < 0)
            std::printf("%.6f -\n", p.sent);
        else
            std::printf("%.6f %.6f\n", p.sent, p.answered);
    }
    return 0;
}
