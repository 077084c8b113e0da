/*
 * Converts between UTF-16 and UTF-8 one code point at a time, refusing malformed input instead of
 * replacing it. Both converters clear the output first and stop at the first bad sequence, leaving
 * what was converted so far, so the output counts only after true. They go by the given length, so
 * a zero inside the text converts like any other character.
 */
#include "text.h"

namespace harnet {

size_t u16len(const char16_t* s) {
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

bool utf16_to_utf8(const char16_t* s, size_t n, std::string* out) {
    out->clear();
    // Enough for any input: a single unit needs at most three bytes, a surrogate pair four for its
    // two units.
    out->reserve(n * 3);
    for (size_t i = 0; i < n; ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= n || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF)
                return false;
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The increment consumes the low
            // half.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x80) {
            out->push_back(char(c));
        } else if (c < 0x800) {
            out->push_back(char(0xC0 | (c >> 6)));
            out->push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out->push_back(char(0xE0 | (c >> 12)));
            out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(char(0x80 | (c & 0x3F)));
        } else {
            out->push_back(char(0xF0 | (c >> 18)));
            out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return true;
}

bool utf8_to_utf16(const char* text, size_t n, std::u16string* out) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    out->clear();
    out->reserve(n);
    for (size_t i = 0; i < n;) {
        const unsigned char lead = s[i];
        int extra;
        char32_t c;
        char32_t minimum;
        if (lead < 0x80) {
            extra = 0, c = lead, minimum = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, c = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= n || (s[i + k] & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        // The minimum catches overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes
        // must reach.
        if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        if (c >= 0x10000) {
            // The reverse split: 0x1F600 leaves 0xF600, whose upper bits give D83D and lower ten
            // DE00.
            c -= 0x10000;
            out->push_back(char16_t(0xD800 + (c >> 10)));
            out->push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            out->push_back(char16_t(c));
        }
        i += size_t(extra) + 1;
    }
    return true;
}

}  // namespace harnet
