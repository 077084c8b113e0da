#include "vistrel/camera/panel_combo.h"

#include <QWheelEvent>

void PanelCombo::showPopup() {
    if (onDropDown)
        onDropDown();
    QComboBox::showPopup();
}

void PanelCombo::hidePopup() {
    QComboBox::hidePopup();
    if (onCloseUp)
        onCloseUp();
}

// Swallowed, so that scrolling over the page never changes a camera setting.
void PanelCombo::wheelEvent(QWheelEvent* e) { e->accept(); }
