/*
 * Keeps an aspect ratio in a window's WM_NORMAL_HINTS although Qt rewrites that property.
 * SetAspectHint stores the hint in an AspectKeeper, a child object of the window, which writes it
 * at once if it can. The keeper also filters native events: when the property changes on its
 * window, it reads the hints, merges the aspect in and writes them back only if they differ.
 * Without an X11 connection the keeper just remembers the hint.
 */
#include "platform/ui/aspect_hint.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/ui/x11_connection.h"

namespace platform::ui {
namespace {

// WM_SIZE_HINTS: 18 words, the flags first (ICCCM 4.1.2.3).
constexpr int kHintWords = 18;
constexpr uint32_t kAspectFlag = 1u << 7;
constexpr uint32_t kBaseSizeFlag = 1u << 8;
// Indexes into the 18 words; the enumerators after kMinAspectX count on from 11, so kBaseHeight is
// 16.
enum Word { kFlags = 0, kMinAspectX = 11, kMinAspectY, kMaxAspectX, kMaxAspectY, kBaseWidth, kBaseHeight };

struct SizeHints {
    uint32_t words[kHintWords] = {};
};

// Waits for the server's reply. A missing or shorter property leaves the remaining words zero, a
// longer one is cut to 18.
SizeHints ReadHints(xcb_connection_t* c, xcb_window_t window) {
    SizeHints hints;
    const auto cookie = xcb_get_property(c, 0, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, kHintWords);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr)) {
        // The length is in bytes: 72 bytes make 18 words.
        const int words = std::min(xcb_get_property_value_length(reply) / 4, kHintWords);
        std::memcpy(hints.words, xcb_get_property_value(reply), size_t(words) * 4);
        std::free(reply);
    }
    return hints;
}

// `hint` in device pixels.
SizeHints Merged(SizeHints hints, const AspectHint& hint) {
    uint32_t* w = hints.words;
    // Lifting the hint clears only the aspect flag; the base size and every other field stay as
    // read.
    if (hint.aspect.isEmpty()) {
        w[kFlags] &= ~kAspectFlag;
        return hints;
    }
    w[kFlags] |= kAspectFlag | kBaseSizeFlag;
    // Equal minimum and maximum allow exactly one ratio.
    w[kMinAspectX] = w[kMaxAspectX] = uint32_t(hint.aspect.width());
    w[kMinAspectY] = w[kMaxAspectY] = uint32_t(hint.aspect.height());
    w[kBaseWidth] = uint32_t(hint.base.width());
    w[kBaseHeight] = uint32_t(hint.base.height());
    return hints;
}

// Written only when the merge changes what is there, so that the notice of
// this very write ends the round.
void WriteHint(xcb_connection_t* c, xcb_window_t window, const AspectHint& hint) {
    const SizeHints present = ReadHints(c, window);
    const SizeHints wanted = Merged(present, hint);
    if (std::memcmp(present.words, wanted.words, sizeof wanted.words) == 0)
        return;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        kHintWords, wanted.words);
    xcb_flush(c);
}

// Lives as the window's child; on X11 it watches the window's normal hints
// and merges the aspect in again whenever Qt has written them.
class AspectKeeper : public QObject, public QAbstractNativeEventFilter {
public:
    explicit AspectKeeper(QWidget* window) : QObject(window), window_(window), connection_(X11Connection()) {
        if (connection_)
            qGuiApp->installNativeEventFilter(this);
    }

    AspectHint hint;

    void Apply() {
        // internalWinId is 0 until the native window exists and, unlike winId, does not create
        // one. A hint set earlier is applied once the property is written for the new window.
        if (connection_ && window_->internalWinId())
            WriteHint(connection_, xcb_window_t(window_->internalWinId()),
                      DeviceAspectHint(hint, window_->devicePixelRatio()));
    }

    // Returns false in every case, so Qt still handles the event itself.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit only marks events sent by another client; masking it leaves the event's
        // type.
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->atom == XCB_ATOM_WM_NORMAL_HINTS && notify->state == XCB_PROPERTY_NEW_VALUE &&
            WId(notify->window) == window_->internalWinId())
            Apply();
        return false;
    }

private:
    QWidget* window_;
    xcb_connection_t* connection_;
};

AspectKeeper* KeeperOf(const QWidget* window) {
    // AspectKeeper has no Q_OBJECT macro, so qobject_cast cannot find it and dynamic_cast is used.
    for (QObject* child : window->children())
        if (auto* keeper = dynamic_cast<AspectKeeper*>(child))
            return keeper;
    return nullptr;
}

}  // namespace

void SetAspectHint(QWidget* window, const AspectHint& hint) {
    AspectKeeper* keeper = KeeperOf(window);
    if (!keeper)
        keeper = new AspectKeeper(window);
    keeper->hint = hint;
    keeper->Apply();
}

AspectHint GetAspectHint(const QWidget* window) {
    const AspectKeeper* keeper = KeeperOf(window);
    return keeper ? keeper->hint : AspectHint{};
}

// QSize rounds each side to the nearest integer: a base of 10 x 31 at ratio 1.5 becomes 15 x 47.
AspectHint DeviceAspectHint(const AspectHint& hint, qreal device_pixel_ratio) {
    // The aspect is a ratio of sizes and needs no scaling.
    return {hint.aspect, hint.base * device_pixel_ratio};
}

}  // namespace platform::ui
