// The aspect a top-level window's content keeps, told to the window manager
// beside the minimum size that Qt tells it, so that a resize by the window
// manager keeps it too. On X11 these are the aspect fields of the window's
// WM_NORMAL_HINTS, which Qt neither sets nor keeps: it writes the hints anew
// whenever it moves or resizes the window, so they are merged in again each
// time. Elsewhere the hint is only kept.
#pragma once
#include <QSize>

class QWidget;

namespace platform::ui {

struct AspectHint {
    QSize aspect;  // empty: none
    QSize base;    // what the window has beside the part that keeps the aspect
};

// Sets the window's hint; an empty aspect lifts it.
void SetAspectHint(QWidget* window, const AspectHint& hint);
// The hint last set on the window.
AspectHint GetAspectHint(const QWidget* window);

}  // namespace platform::ui
