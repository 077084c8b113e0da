/*
 * Builds a message box from string table ids or given text and runs it modally. ShowMsgBox only
 * loads its text and hands over to ShowMsgBoxEx, which picks the layout by LangType.
 */
#include "vistrel/shell_ui/msg_box.h"

#include <QCoreApplication>

#include "vistrel/shell_core/lang_string.h"
#include "vistrel/shell_ui/vistrel_msg_box.h"

using namespace platform::ui;

// Language types other than 2 and 3 share the default layout.
const char* MsgBoxLayout(int lang_type) {
    switch (lang_type) {
    case 2:
        return "MessageBox-en.xml";
    case 3:
        return "MessageBox-russian.xml";
    default:
        return "MessageBox.xml";
    }
}

int ShowMsgBoxEx(HWND parent, const char16_t* icon, const std::u16string& text, UINT titleId, int buttons) {
    const std::u16string title = LoadLangString(titleId, LangType);
    std::u16string icon_path;
    if (icon && *icon)
        icon_path = icon;
    else
        icon_path = (QCoreApplication::applicationDirPath() + QStringLiteral("/skin/flag_NG.png")).toStdU16String();

    CVistrelMsgBox box(QString::fromLatin1(MsgBoxLayout(LangType)));
    box.Create(parent, QString::fromStdU16String(title), UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE);
    box.SetContent(icon_path.c_str(), text.c_str(), title.c_str(), buttons != 0);
    // Returns only once the user has closed the box; box lives on this stack frame until then.
    return int(box.ShowModal());
}

int ShowMsgBox(HWND parent, const char16_t* icon, UINT textId, UINT titleId, int buttons) {
    return ShowMsgBoxEx(parent, icon, LoadLangString(textId, LangType), titleId, buttons);
}
