// std::string forms of Harnet's UTF-8/UTF-16 conversions.
#pragma once
#include <string>

#include "harnet.h"

// False (and *out untouched) for malformed text.
inline bool to_utf8(const char16_t* text, std::string* out) {
    char* utf8 = JUL_Utf16_To_Utf8(text);
    if (!utf8)
        return false;
    out->assign(utf8);
    JUL_Free(utf8);
    return true;
}

inline bool to_utf16(const char* text, std::u16string* out) {
    char16_t* wide = JUL_Utf8_To_Utf16(text);
    if (!wide)
        return false;
    out->assign(wide);
    JUL_Free(wide);
    return true;
}

// Empty for malformed text.
inline std::string to_utf8(const std::u16string& text) {
    std::string out;
    to_utf8(text.c_str(), &out);
    return out;
}

inline std::u16string to_utf16(const std::string& text) {
    std::u16string out;
    to_utf16(text.c_str(), &out);
    return out;
}
