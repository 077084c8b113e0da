/*
 * Turns a class name from a skin layout into a new widget under the given parent; a name that
 * matches none of the three gives null.
 */
#include "vistrel/shell_ui/skin_controls.h"

#include "vistrel/shell_ui/container_option.h"
#include "vistrel/shell_ui/control_wnd.h"

QWidget* CreateSkinControl(const QString& class_name, QWidget* parent) {
    if (class_name == u"ContainerButton")
        return new CContainerButton(parent);
    if (class_name == u"ContainerOption")
        return new CContainerOption(parent);
    if (class_name == u"WndMediaDisplay")
        return new CControlWnd(parent);
    return nullptr;
}
