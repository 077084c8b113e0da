/*
 * Turns mouse events into button states, paints by those states and sends "click" when a press is
 * completed. DoEvent sets and clears bits in state_ and asks for a repaint; PaintStatusImage and
 * PaintBorder then choose the image, fill and border from the same bits. The captured bit
 * remembers that a press began on this button, while the pushed bit says whether it looks pressed
 * now. Skin attributes fill the images and colours, and names not known here go to the base
 * container.
 */
#include "vistrel/shell_ui/container_button.h"

#include <QPainter>

#include "platform/ui/skin_image.h"
#include "platform/ui/skin_window.h"

using namespace platform::ui;

CContainerButton::CContainerButton(QWidget* parent) : CContainerUI(parent) {}

void* CContainerButton::GetInterface(const QString& name) {
    // The result is a void pointer to a CContainerButton, so callers must cast it back to exactly
    // that type; a cast straight to a base class could miss that base's offset.
    return name == u"ContainerButton" ? this : nullptr;
}

void CContainerButton::SetAttribute(const QString& name, const QString& value) {
    QString* image = name == u"normalimage"     ? &normal_image_
                     : name == u"hotimage"      ? &hot_image_
                     : name == u"pushedimage"   ? &pushed_image_
                     : name == u"focusedimage"  ? &focused_image_
                     : name == u"disabledimage" ? &disabled_image_
                     : name == u"hotforeimage"  ? &hot_fore_image_
                                                : nullptr;
    if (image) {
        *image = value;
        Invalidate();
        return;
    }
    // The skin's name for the pushed border is "pushbordercolor", without the "ed" that
    // "pushedtextcolor" has.
    uint32_t* color = name == u"hotbkcolor"          ? &hot_bk_color_
                      : name == u"hottextcolor"      ? &hot_text_color_
                      : name == u"pushedtextcolor"   ? &pushed_text_color_
                      : name == u"focusedtextcolor"  ? &focused_text_color_
                      : name == u"hotbordercolor"    ? &hot_border_color_
                      : name == u"pushbordercolor"   ? &pushed_border_color_
                                                     : nullptr;
    if (color) {
        *color = ParseColor(value);
        return;
    }
    CContainerUI::SetAttribute(name, value);
}

void CContainerButton::DoEvent(TEventUI& event) {
    // With the mouse switched off the button is transparent to events: the parent container
    // handles them, and they are dropped when the parent is not a CContainerUI.
    if (!IsMouseEnabled()) {
        if (auto* parent = dynamic_cast<CContainerUI*>(parentWidget()))
            parent->DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
        if (Contains(event.ptMouse) && IsEnabled()) {
            state_ |= UISTATE_PUSHED | UISTATE_CAPTURED;
            Invalidate();
        }
        return;
    case UIEVENT_MOUSEMOVE:
        // Dragging off the button clears only the pushed bit. The captured bit stays, so moving
        // back presses it again: press, leave, return and release activates, while a release
        // outside does not.
        if (state_ & UISTATE_CAPTURED) {
            if (Contains(event.ptMouse))
                state_ |= UISTATE_PUSHED;
            else
                state_ &= ~UISTATE_PUSHED;
            Invalidate();
        }
        return;
    case UIEVENT_BUTTONUP:
        // A release whose press began elsewhere finds no captured bit and does nothing.
        if (state_ & UISTATE_CAPTURED) {
            const bool inside = Contains(event.ptMouse);
            state_ &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
            Invalidate();
            // Activation may close the window; the state is settled first.
            if (inside)
                Activate();
        }
        return;
    case UIEVENT_MOUSEENTER:
        if (IsEnabled()) {
            state_ |= UISTATE_HOT;
            Invalidate();
        }
        return;
    case UIEVENT_MOUSELEAVE:
        if (IsEnabled()) {
            state_ &= ~UISTATE_HOT;
            Invalidate();
        }
        return;
    case UIEVENT_SETCURSOR:
        setCursor(Qt::PointingHandCursor);
        return;
    default:
        // A double click's second press is not a press of the button, so a
        // double click activates it once.
        CContainerUI::DoEvent(event);
        return;
    }
}

bool CContainerButton::Activate() {
    if (!CContainerUI::Activate())
        return false;
    // Without a manager nobody is told of the click, yet the activation still counts as done.
    if (WindowImplBase* manager = GetManager())
        manager->SendNotify(this, QStringLiteral("click"));
    return true;
}

void CContainerButton::SetEnabled(bool enable) {
    CContainerUI::SetEnabled(enable);
    // Clearing all bits also drops a press in progress, so a release after the button was disabled
    // does not activate it. The hot bit must go too, because a disabled button ignores the mouse
    // leaving.
    if (!IsEnabled())
        state_ = 0;
}

void CContainerButton::DrawFore(QPainter& painter, QString& own_fore) {
    // This is a reference to the chosen member and not a copy, so a change DrawImage makes to the
    // string reaches the member itself.
    QString& fore = own_fore.isEmpty() ? fore_image_ : own_fore;
    if (!fore.isEmpty())
        DrawImage(painter, fore);
}

void CContainerButton::PaintStatusImage(QPainter& painter) {
    // The focused and disabled bits are brought up to date only here, so GetButtonState gives them
    // as of the last paint.
    state_ = IsFocused() ? state_ | UISTATE_FOCUSED : state_ & ~UISTATE_FOCUSED;
    state_ = !IsEnabled() ? state_ | UISTATE_DISABLED : state_ & ~UISTATE_DISABLED;

    QString none;
    // The first matching state wins, in the order disabled, pushed, hot, focused. A button that is
    // hot and focused but has neither hot image nor hot colour gets the normal image; the focused
    // one is not tried.
    if (state_ & UISTATE_DISABLED) {
        // A disabled image that fails falls back to the normal one at once.
        if (!disabled_image_.isEmpty() && DrawImage(painter, disabled_image_)) {
            DrawFore(painter, none);
            return;
        }
    } else if (state_ & UISTATE_PUSHED) {
        // A pushed or hot image that fails is only forgotten; the next paint
        // falls back.
        if (!pushed_image_.isEmpty()) {
            if (DrawImage(painter, pushed_image_))
                DrawFore(painter, pushed_fore_image_);
            return;
        }
    } else if (state_ & UISTATE_HOT) {
        if (!hot_image_.isEmpty()) {
            if (DrawImage(painter, hot_image_))
                DrawFore(painter, hot_fore_image_);
            return;
        }
        // A colour of 0 means not set. The fill takes the place of both the normal and the fore
        // image.
        if (hot_bk_color_) {
            FillRect(painter, hot_bk_color_);
            return;
        }
    } else if (state_ & UISTATE_FOCUSED) {
        if (!focused_image_.isEmpty() && DrawImage(painter, focused_image_)) {
            DrawFore(painter, none);
            return;
        }
    }
    if (!normal_image_.isEmpty())
        DrawImage(painter, normal_image_);
    DrawFore(painter, none);
}

void CContainerButton::PaintBorder(QPainter& painter) {
    const bool pushed = (state_ & UISTATE_PUSHED) && pushed_border_color_;
    const bool hot = (state_ & UISTATE_HOT) && hot_border_color_;
    // A state's border needs both its bit and a nonzero colour; with neither pair complete the
    // base draws its own border.
    if (pushed || hot) {
        DrawBorder(painter, (state_ & UISTATE_HOT) ? hot_border_color_ : pushed_border_color_);
        return;
    }
    CContainerUI::PaintBorder(painter);
}
