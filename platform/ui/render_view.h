// A plain child window that shows what a renderer presents to its HWND.
#pragma once
#include <QWidget>

#include "platform/ui/qt_window.h"

namespace platform::ui {

class RenderView : public QWidget {
public:
    explicit RenderView(QWidget* parent = nullptr);

    HWND hwnd() { return &window_; }
    QtWindow& window() { return window_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QtWindow window_;
};

}  // namespace platform::ui
