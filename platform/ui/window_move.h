// The window manager's move of a top-level window, started from a drag the
// window began itself. Qt's QWindow::startSystemMove() tells the window
// manager that the pointer was pressed where Qt last saw it over the window,
// so a move started once the pointer has gone some way loses that way; here
// the window manager is told the point the drag holds.
#pragma once
#include <QPoint>

class QWidget;

namespace platform::ui {

// Hands the drag of `window` to the window manager's move, which keeps
// `grab` (a point of the screen, in device-independent pixels, where the
// button is held) under the pointer. Call it while the button is down;
// false where no window manager moves the window.
bool StartWindowMove(QWidget* window, QPoint grab);

// The button went up: a move whose button went up before the window manager
// took the pointer would otherwise follow the pointer until the next click.
void EndWindowMove(QWidget* window);

}  // namespace platform::ui
