// Strict UTF-8 <-> UTF-16 conversion used by the conversions and the formatter.
#pragma once
#include <cstddef>
#include <string>

namespace harnet {

size_t u16len(const char16_t* s);
// False on malformed input (lone surrogates, bad or overlong UTF-8 sequences).
bool utf16_to_utf8(const char16_t* s, size_t n, std::string* out);
bool utf8_to_utf16(const char* s, size_t n, std::u16string* out);

}  // namespace harnet
