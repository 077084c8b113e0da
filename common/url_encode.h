// Escaping of free text for a form field, shared by the main program and the
// crash reporter.
#pragma once
#include <string>

// Escapes "%" first, then "+", "&", "=" and "?" (as %25, %2B, %26, %3D, %3F),
// in place; nothing else changes. Always 0.
int UrlEncode(std::u16string* text);
