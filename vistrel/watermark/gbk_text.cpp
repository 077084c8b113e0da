/*
 * Converts text between code page 936 and UTF-16 through iconv, giving up single characters
 * instead of the whole text. Both functions cut their input at the first NUL and let a Converter
 * run the loop; they differ in the replacement and in how many bytes a bad character takes.
 */
#include "vistrel/watermark/gbk_text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace {

// One conversion with iconv, where each unconvertible input character is
// skipped and stands as the replacement in the output.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != iconv_t(-1))
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // skip(in, left) says how many input bytes one bad character takes.
    template <class Out, class Skip>
    Out Run(const char* data, size_t size, typename Out::value_type replacement, Skip skip) {
        Out out;
        // When iconv does not know a code page, the result is empty text, not an error.
        if (cd_ == iconv_t(-1))
            return out;
        char* in = const_cast<char*>(data);
        size_t in_left = size;
        char buffer[1024];
        while (in_left > 0) {
            char* at = buffer;
            size_t room = sizeof buffer;
            const size_t result = iconv(cd_, &in, &in_left, &at, &room);
            // What was converted before a stop is kept first, so the replacement lands in its
            // right place. A full buffer (E2BIG) just starts another round from where the input
            // stopped.
            Append(&out, buffer, size_t(at - buffer));
            if (result != size_t(-1) || errno == E2BIG)
                continue;
            // EILSEQ or EINVAL (cut short at the end): one character is lost.
            out.push_back(replacement);
            const size_t bad = std::min(in_left, skip(in, in_left));
            in += bad;
            in_left -= bad;
        }
        return out;
    }

private:
    static void Append(std::string* out, const char* bytes, size_t size) { out->append(bytes, size); }
    static void Append(std::u16string* out, const char* bytes, size_t size) {
        // Low byte first whatever the machine's order: the bytes 2D 4E give 0x4E2D.
        for (size_t i = 0; i + 1 < size; i += 2)
            out->push_back(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
    }

    iconv_t cd_;
};

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::u16string GbkToWide(std::string_view gbk) {
    gbk = gbk.substr(0, gbk.find('\0'));
    Converter converter("UTF-16LE", "CP936");
    // Only one byte is skipped, because the byte after a bad one may start a valid character.
    return converter.Run<std::u16string>(gbk.data(), gbk.size(), u'\uFFFD', [](const char*, size_t) { return size_t(1); });
}

std::string WideToGbk(std::u16string_view wide) {
    wide = wide.substr(0, wide.find(u'\0'));
    std::string bytes;
    bytes.reserve(wide.size() * 2);
    for (char16_t c : wide) {
        bytes.push_back(char(c & 0xFF));
        bytes.push_back(char(c >> 8));
    }
    Converter converter("CP936", "UTF-16LE");
    // A surrogate pair is one character: one "?" for the pair.
    return converter.Run<std::string>(bytes.data(), bytes.size(), '?', [](const char* in, size_t left) {
        const char16_t first = char16_t(uint8_t(in[0]) | uint8_t(in[1]) << 8);
        // D83D DE00 takes 4 bytes and gives one "?"; a surrogate without its partner takes 2.
        const bool pair = left >= 4 && IsHighSurrogate(first) &&
                          IsLowSurrogate(char16_t(uint8_t(in[2]) | uint8_t(in[3]) << 8));
        return size_t(pair ? 4 : 2);
    });
}
