// The program's localized strings: the language setting and the string table
// compiled in from vistrel/res/strings.txt.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "platform/win/types.h"

// 0 simplified Chinese, 1 traditional Chinese, 2 English, 3 Russian; -1 until
// start-up decides. Any other value reads as English.
extern int LangType;

// 0 -> 2052, 1 -> 1028, 3 -> 1049, anything else -> 1033.
LANGID LangIdOf(int lang_type);

class StringTable {
public:
    // Reads the text format of strings.txt; false (with the line in error) on
    // a line that is neither an id, an entry nor a comment.
    bool Parse(std::string_view text, std::string* error);
    // The text of id under that language, or null.
    const std::u16string* Find(UINT id, LANGID lang) const;

private:
    std::map<std::pair<UINT, LANGID>, std::u16string> texts_;
};

// The table compiled into the program.
const StringTable& ProgramStrings();

// The text of id in the language of lang_type, else in English, else empty.
std::u16string LoadLangString(const StringTable& table, UINT id, int lang_type);
std::u16string LoadLangString(UINT id, int lang_type);
