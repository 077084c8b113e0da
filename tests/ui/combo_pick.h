// Choosing in a combo box as a user does: the list is opened and a row is
// picked in it, by a click on the row or by the arrow keys and Enter, so that
// the box goes through its own drop-down and close-up.
#pragma once
#include <QComboBox>
#include <QString>

namespace uitest {

enum class Pick { mouse, keys };

inline const char* PickName(Pick how) { return how == Pick::mouse ? "mouse" : "keys"; }

// Opens the box's list and picks `row` in it; the list is closed and the
// events the choice queued are handled when it returns. False, with a test
// failure, when the row cannot be reached in the list.
bool PickRow(QComboBox* box, int row, Pick how);

// Same, for the row that shows `text`.
bool PickText(QComboBox* box, const QString& text, Pick how);

}  // namespace uitest
