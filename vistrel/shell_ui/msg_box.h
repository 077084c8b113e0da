// The program's modal message boxes, in the language of LangType.
#pragma once
#include <string>

#include "platform/win/types.h"

// The layout of the message box for a language type.
const char* MsgBoxLayout(int lang_type);

// Text and title from the string table; a null or empty icon shows
// "skin/flag_NG.png" next to the executable. With buttons 0 only OK shows.
// IDOK for OK, IDCANCEL for cancel or the close button.
int ShowMsgBox(HWND parent, const char16_t* icon, UINT textId, UINT titleId, int buttons);
// The same with the text given.
int ShowMsgBoxEx(HWND parent, const char16_t* icon, const std::u16string& text, UINT titleId, int buttons);
