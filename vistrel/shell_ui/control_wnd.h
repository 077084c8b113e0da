// A skin control that hosts a child window in which the renderer presents a
// camera picture, kept at the picture's aspect ratio and centred (skin class
// "WndMediaDisplay"; the child window is named "CControlWnd").
#pragma once
#include <QWidget>

#include "pentrel.h"
#include "platform/ui/render_view.h"

// What the control reads of its owner's preview record.
struct RenderTarget {
    renderer_handle renderer = nullptr;
    int camera = 0;    // presented as camera + 20
    int width = 0;     // picture size, or the aspect pair 16:9 / 8:9
    int height = 0;
    int rotation = 0;  // degrees; 90 and 270 swap width and height
};

class CControlWnd : public QWidget {
public:
    explicit CControlWnd(QWidget* parent = nullptr);

    // Not owned; it must outlive the control or be replaced first. Presents
    // at once when not null.
    void SetRenderTarget(const RenderTarget* target);
    // The child window the renderer presents to.
    HWND GetHWND();
    QWidget* ChildWindow() const;

    // Asks the renderer to present the target's picture again.
    void UpdateTarget();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    class Child;
    void PlaceChild();

    Child* child_;
    const RenderTarget* target_ = nullptr;
};
