/*
 * Checks an address by splitting it at the first "@" and scanning both sides by ASCII ranges, so
 * accented letters are refused.
 */
#include "vistrel/shared/email_check.h"

namespace {

bool is_word_char(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
}

}  // namespace

bool IsEmailAddress(const std::u16string& text) {
    const size_t at = text.find(u'@');
    if (at == 0 || at == std::u16string::npos)
        return false;
    for (size_t i = 0; i < at; ++i)
        if (!is_word_char(text[i]) && text[i] != u'.')
            return false;
    size_t parts = 0;
    size_t part_length = 0;
    for (size_t i = at + 1; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'.') {
            if (part_length == 0)
                return false;
            ++parts;
            part_length = 0;
        } else if (is_word_char(text[i])) {
            ++part_length;
        } else {
            return false;
        }
    }
    return parts >= 2;
}
