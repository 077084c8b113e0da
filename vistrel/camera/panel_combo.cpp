#include "vistrel/camera/panel_combo.h"

#include <QMetaObject>
#include <QStyledItemDelegate>
#include <QWheelEvent>

// The style's own menu-like rows ignore the style sheet: the row under the
// keys would show only a faint frame.
PanelCombo::PanelCombo(QWidget* parent) : QComboBox(parent) { setItemDelegate(new QStyledItemDelegate(this)); }

void PanelCombo::showPopup() {
    if (onDropDown)
        onDropDown();
    QComboBox::showPopup();
}

// Qt hands the row chosen in the list to the box only after hidePopup has
// returned: the close-up handler waits for that, so that a handler which
// rebuilds the list finds the new choice already made instead of taking it
// away.
void PanelCombo::hidePopup() {
    QComboBox::hidePopup();
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (onCloseUp)
                onCloseUp();
        },
        Qt::QueuedConnection);
}

// Never a choice by the wheel: it goes on to what lies behind the box, so that
// a page scrolls on past it.
void PanelCombo::wheelEvent(QWheelEvent* e) { e->ignore(); }
