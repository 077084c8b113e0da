// A combo box of the panels: the mouse wheel never changes its selection but
// passes on to the panel behind it, and its owner may act just before the
// list drops down and once it has closed with the choice made. Its list takes
// the panel style's row rules.
#pragma once
#include <QComboBox>
#include <functional>

class PanelCombo : public QComboBox {
public:
    explicit PanelCombo(QWidget* parent = nullptr);

    std::function<void()> onDropDown;
    std::function<void()> onCloseUp;

    void showPopup() override;
    void hidePopup() override;

protected:
    void wheelEvent(QWheelEvent* e) override;
};
