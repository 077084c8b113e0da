// The shared formatter behind JUL_Vsnprintf / JUL_Vsnwprintf.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "harnet.h"
#include "text.h"

namespace {

// Writes into a bounded buffer while counting the whole length.
template <typename Ch>
class Output {
public:
    // The capacity counts units of Ch, not bytes. A null buffer is allowed and makes the object
    // only count.
    Output(Ch* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}
    void put(Ch c) {
        // The last place is kept for the terminator, and pos_ goes on counting past the end so
        // that finish can report the full length.
        if (buffer_ && pos_ + 1 < capacity_)
            buffer_[pos_] = c;
        ++pos_;
    }
    void pad(int count, Ch c) {
        for (int i = 0; i < count; ++i)
            put(c);
    }
    // Terminates the text and returns the length it would have had without a limit. With capacity
    // 4 and "abcdef" the buffer holds "abc", the terminator goes to index 3 and the result is 6.
    int finish() {
        if (buffer_ && capacity_ > 0)
            buffer_[pos_ < capacity_ ? pos_ : capacity_ - 1] = 0;
        return int(pos_);
    }

private:
    Ch* buffer_;
    size_t capacity_;
    size_t pos_ = 0;
};

// One parsed conversion. A width or precision of -1 means that none was given, and conv 0 means
// that no usable conversion letter followed.
struct Spec {
    char flags[8] = {};
    int width = -1;
    int precision = -1;
    enum Length { none, hh, h, l, ll, j, z, t, L, i64, i32, w } length = none;
    char conv = 0;
};

// Appends the units of one string argument, honouring width and precision
// (both counted in the output's units).
template <typename Ch>
void put_units(Output<Ch>& out, const Spec& spec, const Ch* units, size_t count) {
    // Precision only shortens: "%.2s" of "abc" gives "ab", and the width is then measured against
    // the shortened count, so "%5.2s" pads with three spaces.
    if (spec.precision >= 0 && count > size_t(spec.precision))
        count = size_t(spec.precision);
    const bool left = std::strchr(spec.flags, '-') != nullptr;
    const int padding = spec.width > int(count) ? spec.width - int(count) : 0;
    if (!left)
        out.pad(padding, Ch(' '));
    for (size_t i = 0; i < count; ++i)
        out.put(units[i]);
    if (left)
        out.pad(padding, Ch(' '));
}

// Widens generated ASCII text to the output's unit. It stops at 512 units, the size of the largest
// text buffer among its callers.
template <typename Ch>
void put_ascii(Output<Ch>& out, const Spec& spec, const char* text) {
    Ch units[512];
    size_t n = 0;
    for (; text[n] && n < sizeof units / sizeof units[0]; ++n)
        units[n] = Ch(static_cast<unsigned char>(text[n]));
    // The precision is dropped because this text must appear whole: "%.2s" of a null string still
    // prints "(null)".
    Spec plain = spec;
    plain.precision = -1;
    put_units(out, plain, units, n);
}

// The length is taken before precision is applied, so a string argument must be terminated even
// when a precision is given.
void put_string(Output<char>& out, const Spec& spec, const char* s) {
    put_units(out, spec, s, std::strlen(s));
}
void put_string(Output<char16_t>& out, const Spec& spec, const char16_t* s) {
    put_units(out, spec, s, harnet::u16len(s));
}
// A string of the other width is converted as it is copied; malformed input is
// copied unit by unit rather than dropped, so a log line never loses its text.
void put_string(Output<char>& out, const Spec& spec, const char16_t* s) {
    std::string utf8;
    if (!harnet::utf16_to_utf8(s, harnet::u16len(s), &utf8))
        for (const char16_t* p = s; *p; ++p)
            utf8.push_back(char(*p));
    put_units(out, spec, utf8.data(), utf8.size());
}
void put_string(Output<char16_t>& out, const Spec& spec, const char* s) {
    std::u16string utf16;
    if (!harnet::utf8_to_utf16(s, std::strlen(s), &utf16))
        for (const char* p = s; *p; ++p)
            utf16.push_back(char16_t(static_cast<unsigned char>(*p)));
    put_units(out, spec, utf16.data(), utf16.size());
}

template <typename Ch>
bool is_digit(Ch c) {
    return c >= Ch('0') && c <= Ch('9');
}

// Parses what follows the '%' and returns the position after the conversion letter. A '*' takes
// its int from args, which is passed by reference so that the caller's next va_arg continues
// behind it.
template <typename Ch>
const Ch* parse_spec(const Ch* p, Spec* spec, va_list& args) {
    size_t nflags = 0;
    while (*p == Ch('-') || *p == Ch('+') || *p == Ch(' ') || *p == Ch('#') || *p == Ch('0')) {
        // One place stays zero, so flags remains a terminated string for strchr and "%s"; at most
        // seven flags are kept.
        if (nflags + 1 < sizeof spec->flags)
            spec->flags[nflags++] = char(*p);
        ++p;
    }
    if (*p == Ch('*')) {
        spec->width = va_arg(args, int);
        // A negative width argument means left alignment, as in C: -8 becomes the '-' flag and
        // width 8.
        if (spec->width < 0) {
            if (nflags + 1 < sizeof spec->flags)
                spec->flags[nflags++] = '-';
            spec->width = -spec->width;
        }
        ++p;
    } else if (is_digit(*p)) {
        spec->width = 0;
        while (is_digit(*p))
            spec->width = spec->width * 10 + int(*p++ - Ch('0'));
    }
    if (*p == Ch('.')) {
        ++p;
        // A dot without digits means precision 0, so "%.s" prints nothing. A negative value from
        // '*' stays negative, which later code treats as no precision.
        spec->precision = 0;
        if (*p == Ch('*')) {
            spec->precision = va_arg(args, int);
            ++p;
        } else {
            while (is_digit(*p))
                spec->precision = spec->precision * 10 + int(*p++ - Ch('0'));
        }
    }
    // Longer prefixes are tested before their shorter beginnings: I64 and I32 before I, hh before
    // h, ll before l. In another order the rest of the prefix would be taken for the conversion
    // letter.
    if (p[0] == Ch('I') && p[1] == Ch('6') && p[2] == Ch('4')) {
        spec->length = Spec::i64;
        p += 3;
    } else if (p[0] == Ch('I') && p[1] == Ch('3') && p[2] == Ch('2')) {
        spec->length = Spec::i32;
        p += 3;
    } else if (*p == Ch('I')) {
        spec->length = Spec::z;
        ++p;
    } else if (p[0] == Ch('h') && p[1] == Ch('h')) {
        spec->length = Spec::hh;
        p += 2;
    } else if (p[0] == Ch('l') && p[1] == Ch('l')) {
        spec->length = Spec::ll;
        p += 2;
    } else if (*p == Ch('h')) {
        spec->length = Spec::h;
        ++p;
    } else if (*p == Ch('l')) {
        spec->length = Spec::l;
        ++p;
    } else if (*p == Ch('w')) {
        spec->length = Spec::w;
        ++p;
    } else if (*p == Ch('j') || *p == Ch('z') || *p == Ch('t')) {
        spec->length = *p == Ch('j') ? Spec::j : *p == Ch('z') ? Spec::z : Spec::t;
        ++p;
    } else if (*p == Ch('L')) {
        spec->length = Spec::L;
        ++p;
    }
    // Units outside ASCII become 0 rather than being cut to a char that might look like a valid
    // letter.
    spec->conv = (*p > 0 && *p < 0x80) ? char(*p) : 0;
    // The terminator is not stepped over, so a format that ends inside a conversion also ends the
    // caller's loop.
    return *p ? p + 1 : p;
}

// Builds "%<flags><width>.<precision><length><conv>" for one numeric argument.
void numeric_format(const Spec& spec, const char* length, char conv, char* fmt) {
    // The 48 bytes of the callers' arrays suffice: a percent sign, 7 flags, two numbers of up to
    // 10 digits, the dot, "ll", the letter and the terminator make 33.
    int n = std::snprintf(fmt, 48, "%%%s", spec.flags);
    if (spec.width >= 0)
        n += std::snprintf(fmt + n, 48 - n, "%d", spec.width);
    if (spec.precision >= 0)
        n += std::snprintf(fmt + n, 48 - n, ".%d", spec.precision);
    std::snprintf(fmt + n, 48 - n, "%s%c", length, conv);
}

// Rebuilds the conversion as a narrow format and lets snprintf do the work. The type given to
// va_arg must match the length prefix, or the arguments that follow would be read wrongly.
template <typename Ch>
void put_integer(Output<Ch>& out, const Spec& spec, va_list& args) {
    const bool is_signed = spec.conv == 'd' || spec.conv == 'i';
    char fmt[48];
    char text[128];
    switch (spec.length) {
    case Spec::ll:
    case Spec::i64:
    case Spec::j:
        numeric_format(spec, "ll", spec.conv, fmt);
        if (is_signed)
            std::snprintf(text, sizeof text, fmt, (long long)va_arg(args, long long));
        else
            std::snprintf(text, sizeof text, fmt, (unsigned long long)va_arg(args, unsigned long long));
        break;
    // Pointer-sized arguments are fetched at their own size and then widened to long long to match
    // the "ll" in the rebuilt format.
    case Spec::z:
    case Spec::t:
        numeric_format(spec, "ll", spec.conv, fmt);
        if (is_signed)
            std::snprintf(text, sizeof text, fmt, (long long)va_arg(args, intptr_t));
        else
            std::snprintf(text, sizeof text, fmt, (unsigned long long)va_arg(args, uintptr_t));
        break;
    // The argument is still fetched as a native long and only then cut to 32 bits: where long has
    // 64 bits, "%lx" of 0x100000002 prints 2.
    case Spec::l:
        // MSVC's long is 32 bits; keep that meaning for the formats we inherit.
        numeric_format(spec, "", spec.conv, fmt);
        if (is_signed)
            std::snprintf(text, sizeof text, fmt, (int)va_arg(args, long));
        else
            std::snprintf(text, sizeof text, fmt, (unsigned)va_arg(args, unsigned long));
        break;
    default:
        numeric_format(spec, spec.length == Spec::h ? "h" : spec.length == Spec::hh ? "hh" : "", spec.conv, fmt);
        if (is_signed)
            std::snprintf(text, sizeof text, fmt, va_arg(args, int));
        else
            std::snprintf(text, sizeof text, fmt, va_arg(args, unsigned));
        break;
    }
    // snprintf has already applied flags, width and precision, so the text goes out with an empty
    // Spec.
    put_ascii(out, Spec{}, text);
}

template <typename Ch>
void put_float(Output<Ch>& out, const Spec& spec, va_list& args) {
    char fmt[48];
    // Larger than the integer buffer because "%f" writes out every digit: the largest double takes
    // 309 digits, a dot and 6 decimals, 316 characters.
    char text[512];
    numeric_format(spec, "", spec.conv, fmt);
    // A long double must be fetched as such to keep the argument list in step; it is then printed
    // with double precision.
    const double value = spec.length == Spec::L ? double(va_arg(args, long double)) : va_arg(args, double);
    std::snprintf(text, sizeof text, fmt, value);
    put_ascii(out, Spec{}, text);
}

template <typename Ch>
void put_pointer(Output<Ch>& out, const Spec& spec, va_list& args) {
    char text[32];
    // Pointers print as upper-case hexadecimal without 0x, filled with zeros to two digits per
    // byte: with 8-byte pointers 0x1F gives 000000000000001F.
    std::snprintf(text, sizeof text, "%0*llX", int(sizeof(void*) * 2),
                  (unsigned long long)(uintptr_t)va_arg(args, void*));
    // Only width and flags are carried over, so "%20p" pads the 16 digits with four spaces.
    Spec padded{};
    padded.width = spec.width;
    std::memcpy(padded.flags, spec.flags, sizeof padded.flags);
    put_ascii(out, padded, text);
}

template <typename Ch>
void put_char(Output<Ch>& out, const Spec& spec, va_list& args, bool wide) {
    // Character arguments arrive promoted to int, whatever their width, so one fetch serves both
    // kinds.
    const unsigned value = va_arg(args, unsigned);
    Ch unit = wide ? Ch(value & 0xFFFF) : Ch(value & 0xFF);
    // A wide character in narrow output may become several bytes, which go through put_units
    // together so that the width counts them all. This is an ordinary if, so the branch must
    // compile for char16_t too, hence the cast below.
    if (sizeof(Ch) == 1 && wide) {
        std::string utf8;
        const char16_t c16 = char16_t(value & 0xFFFF);
        if (!harnet::utf16_to_utf8(&c16, 1, &utf8))
            utf8.assign(1, '?');
        put_units(out, spec, reinterpret_cast<const Ch*>(utf8.data()), utf8.size());
        return;
    }
    put_units(out, spec, &unit, 1);
}

// Copies plain units and hands each conversion to the put function for its letter. A null format
// gives an empty string and length 0.
template <typename Ch>
int format(Ch* buffer, size_t capacity, const Ch* format, va_list in) {
    Output<Ch> out(buffer, capacity);
    if (!format)
        return out.finish();
    // Works on a copy, so the caller's list is not advanced. The copy is also a true va_list
    // object that can be bound by reference; a va_list parameter may have decayed to a pointer.
    va_list args;
    va_copy(args, in);
    constexpr bool wide_format = sizeof(Ch) == 2;
    for (const Ch* p = format; *p;) {
        if (*p != Ch('%')) {
            out.put(*p++);
            continue;
        }
        Spec spec;
        p = parse_spec(p + 1, &spec, args);
        switch (spec.conv) {
        case '%':
            out.put(Ch('%'));
            break;
        case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
            put_integer(out, spec, args);
            break;
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
            put_float(out, spec, args);
            break;
        case 'p':
            put_pointer(out, spec, args);
            break;
        // C means the width opposite to the format's and ignores the length prefix, whereas for S
        // the prefix wins. A plain c follows h, l or w and otherwise the format's own width.
        case 'c': case 'C': {
            const bool wide_char = spec.conv == 'C' ? !wide_format
                                   : spec.length == Spec::l || spec.length == Spec::w ? true
                                   : spec.length == Spec::h                           ? false
                                                                                      : wide_format;
            put_char(out, spec, args, wide_char);
            break;
        }
        case 's': case 'S': {
            // %s is the format's own width, %S the other one; h and l/w force it.
            bool wide_arg = spec.conv == 'S' ? !wide_format : wide_format;
            if (spec.length == Spec::h)
                wide_arg = false;
            else if (spec.length == Spec::l || spec.length == Spec::w)
                wide_arg = true;
            // Fetched before the null test, so a null string still uses up its argument.
            const void* s = va_arg(args, const void*);
            if (!s)
                put_ascii(out, spec, "(null)");
            else if (wide_arg)
                put_string(out, spec, static_cast<const char16_t*>(s));
            else
                put_string(out, spec, static_cast<const char*>(s));
            break;
        }
        case 'n':
            // Never writes through a pointer taken from the arguments.
            (void)va_arg(args, void*);
            break;
        // An unknown letter prints nothing and takes no argument of its own. A lone '%' at the end
        // also lands here, with conv 0, so "100%" prints "100".
        default:
            break;
        }
    }
    va_end(args);
    return out.finish();
}

}  // namespace

// Returns the length of the whole text without its terminator, so a result of at least capacity
// means that the text was cut.
HARNET_API int JUL_Vsnprintf(char* buffer, size_t capacity, const char* fmt, va_list args) {
    return format(buffer, capacity, fmt, args);
}

// Capacity and result count char16_t units, not bytes, and a plain %s expects a char16_t string
// here.
HARNET_API int JUL_Vsnwprintf(char16_t* buffer, size_t capacity, const char16_t* fmt, va_list args) {
    return format(buffer, capacity, fmt, args);
}
