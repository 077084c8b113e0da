// How the options page and the panels reach the main dialog: it is the
// top-level window that holds them.
#pragma once
#include <memory>

#include "platform/ui/dialog.h"

// Null when the widget is not inside another dialog.
platform::ui::CDialogBase* MainDialogOf(QWidget* widget);

// Posts a record the receiver frees; it is freed here when nobody takes it.
template <class T>
void PostRecord(QWidget* from, UINT msg, std::unique_ptr<T> record) {
    platform::ui::CDialogBase* owner = MainDialogOf(from);
    if (owner && owner->PostMessage(msg, WPARAM(record.get()), 0))
        record.release();
}
