/*
 * Fills a message box built from a layout and closes it through its buttons. InitWindow looks up
 * the controls, so the window must be created before SetContent, which writes to the pointers
 * found there.
 */
#include "vistrel/shell_ui/vistrel_msg_box.h"

#include "platform/ui/controls.h"
#include "vistrel/shared/dui_message_wnd.h"
#include "vistrel/shell_core/lang_string.h"
#include "vistrel/shell_core/string_ids.h"

using namespace platform::ui;

CVistrelMsgBox::CVistrelMsgBox(const QString& layout) : layout_(layout) {}

void CVistrelMsgBox::InitWindow() {
    icon_ = FindControl("msgicon");
    icon1_ = FindControl("msgicon1");
    text_ = FindControl("msgtext");
    title_ = FindControl("msgtitle");
    ok_ = FindControl("btnok");
    cancel_ = FindControl("btncancel");
    CenterWindow();
}

void CVistrelMsgBox::SetContent(const char16_t* icon, const char16_t* text, const char16_t* title,
                                bool keepBothButtons) {
    if (icon && *icon)
        SetBkImage(icon_, QString::fromUtf16(icon));
    if (title && *title) {
        SetControlText(title_, QString::fromUtf16(title));
        setWindowTitle(QString::fromUtf16(title));
    }
    // Unlike the icon and the title, an empty text that is not null is written and clears the
    // layout's text.
    if (text)
        SetControlText(text_, QString::fromUtf16(text));
    // With both buttons kept, the OK text and the visibility of icons and buttons stay as the
    // layout has them.
    if (keepBothButtons)
        return;
    SetControlText(ok_, QString::fromStdU16String(LoadLangString(IDS_OK, LangType)));
    // Hidden before shown: the box never holds both icons, even for one pass.
    for (auto [control, visible] : {std::pair{cancel_, false}, {icon1_, false}, {icon_, true}})
        if (control)
            control->setVisible(visible);
}

void CVistrelMsgBox::Notify(TNotifyUI& msg) {
    if (msg.sType == u"click")
        CloseByButton(*this, msg.SenderName());
    WindowImplBase::Notify(msg);
}

LRESULT CVistrelMsgBox::HandleCustomMessage(UINT msg, WPARAM, LPARAM, BOOL&) {
    if (msg == WM_CLOSE)
        Close(1);
    return 0;
}
