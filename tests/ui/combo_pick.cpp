#include "tests/ui/combo_pick.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QTest>

#include "tests/ui/qt_app.h"

namespace uitest {
namespace {

bool ClickRow(QAbstractItemView* view, const QModelIndex& index) {
    view->scrollTo(index);
    const QRect list = view->viewport()->rect();
    // An item may reach past a list narrower than its text: aim at the part in view.
    const QPoint at(list.center().x(), view->visualRect(index).center().y());
    if (!list.contains(at)) {
        ADD_FAILURE() << "row " << index.row() << " is not in the open list";
        return false;
    }
    QTest::mouseMove(view->viewport(), at);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    return true;
}

// Steps from the list's current row to the wanted one, as many presses as a
// user needs (rows the list hides are stepped over by the list itself).
bool KeyToRow(QAbstractItemView* view, const QModelIndex& index) {
    for (int presses = 0; view->currentIndex().row() != index.row(); ++presses) {
        if (presses > view->model()->rowCount()) {
            ADD_FAILURE() << "the keys do not reach row " << index.row();
            return false;
        }
        const bool down = view->currentIndex().row() < index.row();
        QTest::keyClick(view, down ? Qt::Key_Down : Qt::Key_Up);
    }
    QTest::keyClick(view, Qt::Key_Return);
    return true;
}

}  // namespace

bool PickRow(QComboBox* box, int row, Pick how) {
    if (!box || row < 0 || row >= box->count()) {
        ADD_FAILURE() << "no row " << row << " to pick";
        return false;
    }
    box->showPopup();
    QAbstractItemView* view = box->view();
    if (!PumpUntil([view] { return view->isVisible(); })) {
        ADD_FAILURE() << "the list did not open";
        return false;
    }
    const QModelIndex index = box->model()->index(row, box->modelColumn(), box->rootModelIndex());
    const bool picked = how == Pick::mouse ? ClickRow(view, index) : KeyToRow(view, index);
    if (!picked)
        box->hidePopup();
    if (!PumpUntil([view] { return !view->isVisible(); })) {
        ADD_FAILURE() << "the list stayed open";
        return false;
    }
    Pump();
    return picked;
}

bool PickText(QComboBox* box, const QString& text, Pick how) {
    const int row = box ? box->findText(text) : -1;
    if (row < 0) {
        ADD_FAILURE() << "no row shows " << text.toStdString();
        return false;
    }
    return PickRow(box, row, how);
}

}  // namespace uitest
