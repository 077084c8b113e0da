/*
 * Climbs to the widget's top-level window and returns it as a dialog; null for any other kind of
 * window.
 */
#include "vistrel/camera/request_post.h"

platform::ui::CDialogBase* MainDialogOf(QWidget* widget) {
    QWidget* top = widget->window();
    return top == widget ? nullptr : dynamic_cast<platform::ui::CDialogBase*>(top);
}
