/*
 * A widget driven by named string attributes and its own event type on top of Qt. Setting a
 * dynamic property reaches SetAttribute through event(), which stores the value and asks for a
 * repaint. Enter, leave and mouse events are translated by Dispatch into a TEventUI with window
 * coordinates and handed to DoEvent. paintEvent then draws colour, image, status image and border
 * from the stored fields, one over the other.
 */
#include "platform/ui/container_ui.h"

#include <QDynamicPropertyChangeEvent>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include "platform/ui/skin_image.h"

namespace platform::ui {

CContainerUI::CContainerUI(QWidget* parent) : QWidget(parent) {}

// Names match exactly, case included; an unknown one returns before the repaint.
void CContainerUI::SetAttribute(const QString& name, const QString& value) {
    if (name == u"bkcolor")
        bk_color_ = ParseColor(value);
    else if (name == u"bkimage")
        bk_image_ = value;
    else if (name == u"bordercolor")
        border_color_ = ParseColor(value);
    else if (name == u"bordersize") {
        // Four numbers are left, top, right and bottom, so "0,1,0,1" draws lines above and below
        // only; any other count is read as one width for all sides. Text that is not a number
        // counts as 0.
        const QStringList parts = value.split(u',');
        if (parts.size() == 4)
            border_sides_ = QMargins(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
        else
            border_size_ = value.toInt();
    } else if (name == u"foreimage")
        SetForeImage(value);
    else if (name == u"mouse")
        SetMouseEnabled(value == u"true");
    else
        return;
    Invalidate();
}

void CContainerUI::SetForeImage(const QString& image) {
    fore_image_ = image;
    Invalidate();
}

void CContainerUI::SetMouseEnabled(bool enable) {
    mouse_enabled_ = enable;
    // When disabled, mouse events pass this widget and its children by and go to whatever lies
    // beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents, !enable);
}

// Relative to the top-level window, not the parent, so it can be compared with the points Dispatch
// puts into events.
QRect CContainerUI::GetPos() const { return QRect(mapTo(window(), QPoint(0, 0)), size()); }

void CContainerUI::DoEvent(TEventUI& event) {
    // Dropping the widget's own cursor lets the parent's show through.
    if (event.Type == UIEVENT_SETCURSOR)
        unsetCursor();
}

// Only reports whether activation is possible; a hidden or disabled ancestor also makes it false.
bool CContainerUI::Activate() { return isVisible() && isEnabled(); }

void CContainerUI::SetEnabled(bool enable) {
    setEnabled(enable);
    Invalidate();
}

void CContainerUI::Dispatch(UIEVENT type, const QPoint& local) {
    TEventUI event{type, mapTo(window(), local)};
    DoEvent(event);
}

bool CContainerUI::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::DynamicPropertyChange: {
        // Qt sends this event after the property has changed, so property() returns the new value;
        // a removed property reads as an empty string.
        const QByteArray name = static_cast<QDynamicPropertyChangeEvent*>(e)->propertyName();
        SetAttribute(QString::fromUtf8(name), property(name.constData()).toString());
        return true;
    }
    case QEvent::Enter:
        Dispatch(UIEVENT_MOUSEENTER, static_cast<QEnterEvent*>(e)->position().toPoint());
        Dispatch(UIEVENT_SETCURSOR, static_cast<QEnterEvent*>(e)->position().toPoint());
        return true;
    case QEvent::Leave:
        // A leave event carries no position, so the pointer's present one is used; it may lie
        // outside the widget.
        Dispatch(UIEVENT_MOUSELEAVE, mapFromGlobal(QCursor::pos()));
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(e);
        // A move reports no button of its own, hence the exception. Other buttons go on to
        // QWidget's handling.
        if (mouse->button() != Qt::LeftButton && e->type() != QEvent::MouseMove)
            break;
        // Qt sends a double click in place of the second press, so the sequence is down, up,
        // double click, up.
        const UIEVENT type = e->type() == QEvent::MouseButtonPress     ? UIEVENT_BUTTONDOWN
                             : e->type() == QEvent::MouseButtonRelease ? UIEVENT_BUTTONUP
                             : e->type() == QEvent::MouseMove          ? UIEVENT_MOUSEMOVE
                                                                       : UIEVENT_DBLCLICK;
        Dispatch(type, mouse->position().toPoint());
        return true;
    }
    default:
        break;
    }
    return QWidget::event(e);
}

void CContainerUI::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The order is the stacking: each step covers the ones before it, and the border ends on top.
    PaintBkColor(painter);
    PaintBkImage(painter);
    PaintStatusImage(painter);
    PaintBorder(painter);
}

void CContainerUI::PaintBkColor(QPainter& painter) {
    // Colour 0 stands for "none", here and for the border.
    if (bk_color_)
        FillRect(painter, bk_color_);
}

void CContainerUI::PaintBkImage(QPainter& painter) {
    if (!bk_image_.isEmpty())
        DrawImage(painter, bk_image_);
}

void CContainerUI::PaintBorder(QPainter& painter) {
    if (border_color_)
        DrawBorder(painter, border_color_);
}

bool CContainerUI::DrawImage(QPainter& painter, QString& image) {
    // Qualified because this member hides the free function of the same name. An image that fails
    // to draw is cleared from the caller's field, so later paints do not try it again.
    if (platform::ui::DrawImage(painter, rect(), image))
        return true;
    image.clear();
    return false;
}

void CContainerUI::FillRect(QPainter& painter, uint32_t color) { painter.fillRect(rect(), ToQColor(color)); }

void CContainerUI::DrawBorder(QPainter& painter, uint32_t color) {
    const QColor c = ToQColor(color);
    const QRect r = rect();
    // Widths per side take precedence; the single width applies only while all four are 0.
    if (border_sides_.isNull()) {
        const int n = border_size_;
        if (n <= 0)
            return;
        painter.fillRect(QRect(r.left(), r.top(), r.width(), n), c);
        // QRect's bottom() and right() are the last pixel inside, hence the + 1: at height 100 and
        // width 2, bottom() is 99 and the strip starts at 98.
        painter.fillRect(QRect(r.left(), r.bottom() + 1 - n, r.width(), n), c);
        painter.fillRect(QRect(r.left(), r.top(), n, r.height()), c);
        painter.fillRect(QRect(r.right() + 1 - n, r.top(), n, r.height()), c);
        return;
    }
    const QMargins& s = border_sides_;
    if (s.left() > 0)
        painter.fillRect(QRect(r.left(), r.top(), s.left(), r.height()), c);
    if (s.top() > 0)
        painter.fillRect(QRect(r.left(), r.top(), r.width(), s.top()), c);
    if (s.right() > 0)
        painter.fillRect(QRect(r.right() + 1 - s.right(), r.top(), s.right(), r.height()), c);
    if (s.bottom() > 0)
        painter.fillRect(QRect(r.left(), r.bottom() + 1 - s.bottom(), r.width(), s.bottom()), c);
}

}  // namespace platform::ui
