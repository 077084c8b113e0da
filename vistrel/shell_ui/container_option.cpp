/*
 * Keeps one selected flag per option and reflects it in the state bits, the painting and the
 * "selectchanged" notice. Activate and the "selected" attribute both go through Selected, which
 * clears the other members of the option's group. The group itself lives in the window's manager,
 * so the option registers there once it has both a manager and a group name, whichever comes
 * first, and leaves again on a group change or destruction.
 */
#include "vistrel/shell_ui/container_option.h"

#include "platform/ui/skin_image.h"
#include "platform/ui/skin_window.h"

using namespace platform::ui;

CContainerOption::CContainerOption(QWidget* parent) : CContainerButton(parent) {}

CContainerOption::~CContainerOption() {
    // Leaves the group first, so the manager's list does not keep a pointer to a destroyed option.
    if (GetManager() && !group_.isEmpty())
        GetManager()->RemoveOptionGroup(group_, this);
}

void* CContainerOption::GetInterface(const QString& name) {
    return name == u"ContainerOption" ? this : CContainerButton::GetInterface(name);
}

void CContainerOption::SetAttribute(const QString& name, const QString& value) {
    // Only the exact text "true" selects; other text deselects. A colour that parses to 0 counts
    // as unset when painting.
    if (name == u"group")
        SetGroup(value);
    else if (name == u"selected")
        Selected(value == u"true");
    else if (name == u"selectedimage")
        selected_image_ = value;
    else if (name == u"selectedhotimage")
        selected_hot_image_ = value;
    else if (name == u"foreimage")
        selected_fore_image_ = value;
    else if (name == u"selectedbkcolor")
        selected_bk_color_ = ParseColor(value);
    else if (name == u"selectedtextcolor")
        selected_text_color_ = ParseColor(value);
    else if (name == u"selectedbordercolor")
        selected_border_color_ = ParseColor(value);
    else
        return CContainerButton::SetAttribute(name, value);
    Invalidate();
}

void CContainerOption::SetManager(WindowImplBase* manager) {
    // The group name may have been set before there was a manager; SetGroup could not register
    // then, so it is done here.
    CContainerButton::SetManager(manager);
    if (manager && !group_.isEmpty())
        manager->AddOptionGroup(group_, this);
}

void CContainerOption::SetGroup(const QString& group) {
    if (group == group_)
        return;
    // Must run while group_ still holds the old name, which is the key to leave by.
    if (GetManager() && !group_.isEmpty())
        GetManager()->RemoveOptionGroup(group_, this);
    group_ = group;
    if (GetManager() && !group_.isEmpty())
        GetManager()->AddOptionGroup(group_, this);
}

void CContainerOption::Selected(bool selected) {
    if (selected == selected_)
        return;
    selected_ = selected;
    state_ = selected ? state_ | UISTATE_SELECTED : state_ & ~UISTATE_SELECTED;
    if (WindowImplBase* manager = GetManager()) {
        if (group_.isEmpty()) {
            manager->SendNotify(this, QStringLiteral("selectchanged"));
        } else if (selected_) {
            // Clearing a member calls this method again with false, which takes neither notifying
            // branch, so the recursion stops there and a group sends one notice, from the newly
            // selected option.
            for (QWidget* member : manager->GetOptionGroup(group_))
                if (auto* other = dynamic_cast<CContainerOption*>(member); other && other != this)
                    other->Selected(false);
            manager->SendNotify(this, QStringLiteral("selectchanged"));
        }
    }
    Invalidate();
}

bool CContainerOption::Activate() {
    if (!CContainerButton::Activate())
        return false;
    // Activating the selected member of a group changes nothing, because Selected returns early;
    // so a click cannot leave the group empty.
    Selected(group_.isEmpty() ? !selected_ : true);
    return true;
}

void CContainerOption::SetEnabled(bool enable) {
    // A disabled option drops its hot and pushed bits but keeps showing whether it is selected.
    CContainerButton::SetEnabled(enable);
    if (!IsEnabled())
        state_ = selected_ ? UISTATE_SELECTED : 0;
}

void CContainerOption::PaintStatusImage(QPainter& painter) {
    state_ &= ~UISTATE_PUSHED;  // an option shows no pushed state
    // Tries the selected hot image, then the selected image, then the selected colour; an image
    // that cannot be drawn falls back to the button's own painting.
    if ((state_ & UISTATE_HOT) && selected_ && !selected_hot_image_.isEmpty()) {
        if (!DrawImage(painter, selected_hot_image_))
            CContainerButton::PaintStatusImage(painter);
    } else if (selected_) {
        if (!selected_image_.isEmpty()) {
            if (!DrawImage(painter, selected_image_))
                CContainerButton::PaintStatusImage(painter);
        } else if (selected_bk_color_) {
            FillRect(painter, selected_bk_color_);
            return;
        } else {
            CContainerButton::PaintStatusImage(painter);
        }
    } else {
        CContainerButton::PaintStatusImage(painter);
    }
    if (!selected_fore_image_.isEmpty())
        DrawImage(painter, selected_fore_image_);
}

void CContainerOption::PaintBorder(QPainter& painter) {
    if (selected_ && selected_border_color_)
        DrawBorder(painter, selected_border_color_);
    else
        CContainerButton::PaintBorder(painter);
}
