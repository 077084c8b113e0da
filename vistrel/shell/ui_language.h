// The language the program shows: the stored [Language] LangType, or, when it
// is -1 or missing, the user's interface language from the locale.
#pragma once
#include <string>

#include "platform/win/types.h"

class CIniFile;

// The LANGID of a POSIX locale name ("zh_TW.UTF-8", "ru_RU", "zh_Hant_HK"):
// Simplified Chinese 2052, Traditional Chinese 1028, Russian 1049, German
// 1031, anything else 1033.
LANGID LangIdOfLocale(const std::string& locale);

// The user's interface language: the first of LC_ALL, LC_MESSAGES and LANG
// that is set decides.
LANGID GetUserDefaultUILanguage();

// 1028 -> 1, 1049 -> 3, 2052 -> 0, anything else -> 2.
int LangTypeOfUiLanguage(LANGID lang);

// [Language] LangType, default -1; -1 becomes the user's interface language.
// Any other stored value is kept as it is.
int ReadLangType(const CIniFile& settings);

// Qt's own texts and formats follow the program's language.
void SetThreadUILanguage(LANGID lang);
