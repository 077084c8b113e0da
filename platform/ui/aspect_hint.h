// The aspect a top-level window's content keeps, told to the window manager
// beside the minimum and maximum sizes that Qt tells it, so that a resize by
// the window manager keeps it too. On X11 these are the aspect fields of the
// window's WM_NORMAL_HINTS, which Qt neither sets nor keeps: it writes the
// hints anew whenever it moves or resizes the window, so they are merged in
// again each time. Elsewhere the hint is only kept.
#pragma once
#include <QSize>
#include <QtGlobal>

class QWidget;

namespace platform::ui {

struct AspectHint {
    QSize aspect;  // empty: none
    QSize base;    // what the window has beside the part that keeps the aspect
};

// Sets the window's hint, in the window's own pixels; an empty aspect lifts it.
void SetAspectHint(QWidget* window, const AspectHint& hint);
// The hint last set on the window.
AspectHint GetAspectHint(const QWidget* window);

// The hint as the window manager reads it for a window of that device pixel
// ratio: in device pixels, rounded as Qt rounds the window's size and the
// minimum and maximum it writes beside it, so that all of them count alike.
AspectHint DeviceAspectHint(const AspectHint& hint, qreal device_pixel_ratio);

}  // namespace platform::ui
