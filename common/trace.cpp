/*
 * Writes the Start, End and message lines of a scoped trace to a JUL_LOG. Start and message calls
 * first ask records() whether the log takes the level; with_message() then formats the caller's
 * arguments and a lambda prints them behind the object address and name. The wide forms take the
 * same path with a widened name. A start call arms the End line, which end() or the destructor
 * writes.
 */
#include "common/trace.h"

#include <cstdarg>
#include <cstring>

namespace {

// Counted in characters, terminator included: a text of 4095 characters still uses the stack, one
// of 4096 takes a block.
constexpr int kStackChars = 4096;

// Formats into a stack buffer for short texts and a JUL_Alloc block for long
// ones, then hands the text to `write`. False when the block could not be had.
template <typename Ch, typename Format, typename Write>
bool with_message(const Ch* format, va_list args, Format vformat, Write write) {
    // The comma runs `write` and then answers true; a null format still produces a line, just
    // without message text.
    if (!format)
        return write(static_cast<const Ch*>(nullptr)), true;
    // Measuring consumes a va_list, so it works on a copy and leaves `args` for the real
    // formatting.
    va_list measure;
    va_copy(measure, args);
    const int length = vformat(nullptr, 0, format, measure);
    va_end(measure);
    // An empty text and a failed measurement are treated alike: the line goes out without a
    // message.
    if (length <= 0)
        return write(static_cast<const Ch*>(nullptr)), true;
    if (length < kStackChars) {
        Ch buffer[kStackChars] = {};
        vformat(buffer, size_t(length) + 1, format, args);
        write(static_cast<const Ch*>(buffer));
        return true;
    }
    auto* block = static_cast<Ch*>(JUL_Alloc((size_t(length) + 1) * sizeof(Ch)));
    // `write` is not called here, so the line is left out altogether rather than cut short.
    if (!block)
        return false;
    vformat(block, size_t(length) + 1, format, args);
    write(static_cast<const Ch*>(block));
    JUL_Free(block);
    return true;
}

template <typename Ch>
bool empty(const Ch* s) {
    return !s || !*s;
}

}  // namespace

// The name is copied into the object, but the log and object pointers are kept as given, so the
// log must outlive the End line.
CFTraceVoid::CFTraceVoid(const void* object, JUL_LOG log, const char* name, unsigned level)
    : log_(log), level_(level), object_(object) {
    JUL_Strcopy(name_, sizeof name_, name);
}

// Names are ASCII; each character is sign-extended to a 16-bit unit.
void CFTraceVoid::widen_name(char16_t (&wide)[128]) const {
    // The assignment is the loop condition, so the terminator is stored before the loop breaks.
    for (size_t i = 0; i < 128; ++i)
        if (!(wide[i] = char16_t(int16_t(static_cast<signed char>(name_[i])))))
            break;
}

// Does nothing when a derived destructor has already written the End line, because that cleared
// `active_`.
CFTraceVoid::~CFTraceVoid() { CFTraceVoid::end(); }

void CFTraceVoid::end() { end_line("<0x%p> %s() End"); }

// Formatting a line costs more than the operation it traces on hot paths, so a
// level the log does not record is not formatted at all.
bool CFTraceVoid::records(unsigned level) const {
    unsigned mask = 0;
    // A log whose level cannot be read counts as recording nothing.
    return JUL_Log_GetLevel(log_, &mask) == 0 && (mask & level);
}

void CFTraceVoid::start(const char* format, ...) {
    // Set before the level check, so the End line is still handed to the log when the Start line
    // was skipped here.
    active_ = true;
    if (!records(level_))
        return;
    va_list args;
    va_start(args, format);
    with_message(format, args, JUL_Vsnprintf, [this](const char* message) {
        if (empty(message))
            JUL_Log_PrintA(log_, level_, "<0x%p> %s() Start", object_, name_);
        else
            JUL_Log_PrintA(log_, level_, "<0x%p> %s() Start, %s", object_, name_, message);
    });
    va_end(args);
}

void CFTraceVoid::start_w(const char16_t* format, ...) {
    active_ = true;
    if (!records(level_))
        return;
    // The wide format takes its strings as 16-bit text, so the narrow name needs a widened copy.
    char16_t wide_name[128];
    widen_name(wide_name);
    va_list args;
    va_start(args, format);
    with_message(format, args, JUL_Vsnwprintf, [&](const char16_t* message) {
        if (empty(message))
            JUL_Log_PrintW(log_, level_, u"<0x%p> %s() Start", object_, wide_name);
        else
            JUL_Log_PrintW(log_, level_, u"<0x%p> %s() Start, %s", object_, wide_name, message);
    });
    va_end(args);
}

// Filters by the line's own `level`, not `level_`, so an error can be recorded while the Start
// line's level is off. Name "Open", sub-name "Read" and text "x" print as "Open::Read(): x";
// without a sub-name it is "Open(): x", and without a text the colon goes as well.
void CFTraceVoid::print(const char* sub_name, const char* format, va_list args, unsigned level) {
    if (!records(level))
        return;
    with_message(format, args, JUL_Vsnprintf, [&](const char* message) {
        const bool sub = !empty(sub_name);
        if (!empty(message))
            sub ? JUL_Log_PrintA(log_, level, "<0x%p> %s::%s(): %s", object_, name_, sub_name, message)
                : JUL_Log_PrintA(log_, level, "<0x%p> %s(): %s", object_, name_, message);
        else
            sub ? JUL_Log_PrintA(log_, level, "<0x%p> %s::%s()", object_, name_, sub_name)
                : JUL_Log_PrintA(log_, level, "<0x%p> %s()", object_, name_);
    });
}

void CFTraceVoid::print_w(const char16_t* sub_name, const char16_t* format, va_list args, unsigned level) {
    if (!records(level))
        return;
    char16_t wide_name[128];
    widen_name(wide_name);
    with_message(format, args, JUL_Vsnwprintf, [&](const char16_t* message) {
        const bool sub = !empty(sub_name);
        if (!empty(message))
            sub ? JUL_Log_PrintW(log_, level, u"<0x%p> %s::%s(): %s", object_, wide_name, sub_name, message)
                : JUL_Log_PrintW(log_, level, u"<0x%p> %s(): %s", object_, wide_name, message);
        else
            sub ? JUL_Log_PrintW(log_, level, u"<0x%p> %s::%s()", object_, wide_name, sub_name)
                : JUL_Log_PrintW(log_, level, u"<0x%p> %s()", object_, wide_name);
    });
}

// The variadic tail holds the parameters that stand before the format, with their trailing comma,
// so an empty tail leaves the format as the first parameter. Each method only opens the va_list,
// passes it on and closes it.
#define TRACE_FORWARD(method, sub_type, fmt_type, level, printer, ...)  \
    void CFTraceVoid::method(__VA_ARGS__ fmt_type format, ...) {        \
        va_list args;                                                   \
        va_start(args, format);                                         \
        printer(sub_type, format, args, level);                         \
        va_end(args);                                                   \
    }

// Methods without a sub-name parameter pass null, which selects the shorter line shape.
TRACE_FORWARD(error, sub_name, const char*, LOG_LEVEL_ERROR, print, const char* sub_name, )
TRACE_FORWARD(warning, sub_name, const char*, LOG_LEVEL_WARNING, print, const char* sub_name, )
TRACE_FORWARD(info, nullptr, const char*, LOG_LEVEL_INFO, print, )
TRACE_FORWARD(trace, nullptr, const char*, LOG_LEVEL_TRACE, print, )
TRACE_FORWARD(error_w, sub_name, const char16_t*, LOG_LEVEL_ERROR, print_w, const char16_t* sub_name, )
TRACE_FORWARD(info_w, static_cast<const char16_t*>(nullptr), const char16_t*, LOG_LEVEL_INFO, print_w, )
