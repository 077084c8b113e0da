#include "common/url_encode.h"

namespace {

void replace_all(std::u16string* text, char16_t from, const char16_t* to) {
    const std::u16string escape(to);
    for (size_t at = text->find(from); at != std::u16string::npos; at = text->find(from, at + escape.size()))
        text->replace(at, 1, escape);
}

}  // namespace

int UrlEncode(std::u16string* text) {
    // "%" goes first so that the escapes added after it stay as they are.
    replace_all(text, u'%', u"%25");
    replace_all(text, u'+', u"%2B");
    replace_all(text, u'&', u"%26");
    replace_all(text, u'=', u"%3D");
    replace_all(text, u'?', u"%3F");
    return 0;
}
