// Device names arrive as UTF-8 (JSON, V4L2 card names, ALSA); the library's
// records hold UTF-16.
#pragma once
#include <string>

#include "harnet.h"

namespace capture {

inline std::u16string utf16(const std::string& text) {
    char16_t* converted = JUL_Utf8_To_Utf16(text.c_str());
    if (!converted)  // not UTF-8: keep the bytes as Latin-1
        return std::u16string(text.begin(), text.end());
    std::u16string out(converted);
    JUL_Free(converted);
    return out;
}

}  // namespace capture
