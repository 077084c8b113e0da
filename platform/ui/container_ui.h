// The skins' container control: a widget that holds other controls (through
// its layout) and draws a background colour, a background image, a status
// image and a border. Derived controls add state through the DoEvent and
// Paint* hooks. Attributes come from the layout as dynamic properties, or
// from SetAttribute.
#pragma once
#include <QPoint>
#include <QString>
#include <QWidget>

#include "platform/win/types.h"

class QPainter;

namespace platform::ui {

class WindowImplBase;

enum UIEVENT {
    UIEVENT_MOUSEMOVE,
    UIEVENT_MOUSELEAVE,
    UIEVENT_MOUSEENTER,
    UIEVENT_BUTTONDOWN,
    UIEVENT_BUTTONUP,
    UIEVENT_SETCURSOR,
    UIEVENT_DBLCLICK,
};

struct TEventUI {
    UIEVENT Type;
    QPoint ptMouse;  // in the window's coordinates
};

constexpr UINT UISTATE_FOCUSED = 0x01;
constexpr UINT UISTATE_SELECTED = 0x02;
constexpr UINT UISTATE_DISABLED = 0x04;
constexpr UINT UISTATE_HOT = 0x08;
constexpr UINT UISTATE_PUSHED = 0x10;
constexpr UINT UISTATE_CAPTURED = 0x40;

class CContainerUI : public QWidget {
public:
    explicit CContainerUI(QWidget* parent = nullptr);

    // "bkcolor", "bkimage", "bordercolor", "bordersize" ("n" or "l,t,r,b"),
    // "foreimage", "mouse"; others are ignored.
    virtual void SetAttribute(const QString& name, const QString& value);
    virtual void DoEvent(TEventUI& event);
    // The base activation: refused when hidden or disabled.
    virtual bool Activate();
    virtual void SetEnabled(bool enable);
    virtual void SetManager(WindowImplBase* manager) { manager_ = manager; }

    WindowImplBase* GetManager() const { return manager_; }
    bool IsEnabled() const { return isEnabled(); }
    bool IsFocused() const { return hasFocus(); }
    bool IsMouseEnabled() const { return mouse_enabled_; }
    void SetMouseEnabled(bool enable);
    void Invalidate() { update(); }
    // The control's rectangle in the window's coordinates.
    QRect GetPos() const;

    const QString& GetForeImage() const { return fore_image_; }
    void SetForeImage(const QString& image);
    int GetBorderSize() const { return border_size_; }

protected:
    virtual void PaintBkColor(QPainter& painter);
    virtual void PaintBkImage(QPainter& painter);
    virtual void PaintStatusImage(QPainter&) {}
    virtual void PaintBorder(QPainter& painter);
    // Draws an image description over the control; on failure it clears the
    // description so that it is not tried again, and returns false.
    bool DrawImage(QPainter& painter, QString& image);
    void FillRect(QPainter& painter, uint32_t color);
    void DrawBorder(QPainter& painter, uint32_t color);

    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;

    QString fore_image_;

private:
    void Dispatch(UIEVENT type, const QPoint& local);

    WindowImplBase* manager_ = nullptr;
    bool mouse_enabled_ = true;
    uint32_t bk_color_ = 0;
    uint32_t border_color_ = 0;
    QString bk_image_;
    int border_size_ = 0;
    QMargins border_sides_;  // per-side widths; all zero: border_size_ alone
};

}  // namespace platform::ui
