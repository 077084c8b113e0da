/*
 * Turns a packed colour into hex log text by shifting out each 8-bit channel; the wide form widens
 * the narrow one's output, so both spell a colour alike.
 */
#include "common/color_text.h"

#include <cstdio>

namespace {
unsigned red(rgba_color c) { return c & 0xFF; }
unsigned green(rgba_color c) { return (c >> 8) & 0xFF; }
unsigned blue(rgba_color c) { return (c >> 16) & 0xFF; }
unsigned alpha(rgba_color c) { return (c >> 24) & 0xFF; }
}  // namespace

// Alpha comes first in the text: 0x80332211 gives "#80112233".
char* color_to_text(char* dst, rgba_color c) {
    std::snprintf(dst, 128, "#%02x%02x%02x%02x", alpha(c), red(c), green(c), blue(c));
    return dst;
}

char* color_to_text_rgb(char* dst, rgba_color c) {
    std::snprintf(dst, 128, "#%02x%02x%02x", red(c), green(c), blue(c));
    return dst;
}

char16_t* color_to_text_w(char16_t* dst, rgba_color c) {
    char narrow[128];
    color_to_text(narrow, c);
    int i = 0;
    for (; narrow[i]; ++i)
        dst[i] = char16_t(narrow[i]);
    dst[i] = 0;
    return dst;
}
