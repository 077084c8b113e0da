// Harnet's exports: logs, allocation, copies and conversions.
#include "harnet_log_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/syscall.h>

#include "log_file.h"
#include "text.h"

namespace {

// Compares the whole value, so a combination of level bits gets 'T' like any other level.
char level_letter(unsigned level) {
    switch (level) {
    case LOG_LEVEL_ERROR: return 'E';
    case LOG_LEVEL_WARNING: return 'W';
    case LOG_LEVEL_INFO: return 'I';
    default: return 'T';
    }
}

// The date and time down to the second, formatted once a second per thread.
const char* local_seconds(time_t seconds) {
    // Being per thread, the cache needs no lock. The returned text stays valid until the same
    // thread asks for another second.
    thread_local time_t formatted_second = -1;
    thread_local char text[64];
    if (seconds != formatted_second) {
        tm local;
        localtime_r(&seconds, &local);
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        formatted_second = seconds;
    }
    return text;
}

// "YYYY-MM-DD HH:MM:SS.mmm [tid] L message". Only error lines go to the file
// at once: the crash handler writes out what the others left buffered.
void write_line(harnet::LogFile* log, unsigned level, const char* message) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Asked for once per thread, which spares a system call on every line.
    thread_local const long thread_id = long(syscall(SYS_gettid));
    char prefix[80];
    const int n = std::snprintf(prefix, sizeof prefix, "%s.%03ld [%ld] %c ", local_seconds(now.tv_sec),
                                now.tv_nsec / 1000000, thread_id, level_letter(level));
    log->write_line(prefix, size_t(n), message, level == LOG_LEVEL_ERROR, now);
}

// Shared path of both print functions: filter by the log's mask, format in the caller's width,
// convert to UTF-8, write. The mask is tested first so that a disabled level costs no formatting.
template <typename Ch, typename Format>
void print(JUL_LOG handle, unsigned level, const Ch* format, va_list args, Format vformat,
           const char* (*to_utf8)(const Ch*, std::string*)) {
    auto* log = static_cast<harnet::LogFile*>(handle);
    if (!log || !format || !(log->mask() & level))
        return;
    Ch small[1024];
    // The first pass uses up a copy, because args may be needed again for the second pass and a
    // va_list can be walked only once.
    va_list measure;
    va_copy(measure, args);
    const int length = vformat(small, sizeof small / sizeof small[0], format, measure);
    va_end(measure);
    if (length < 0)
        return;
    std::basic_string<Ch> large;
    const Ch* text = small;
    // The returned length leaves out the terminator: 1023 units still fit in small, while 1024
    // need the second pass into a buffer of 1025.
    if (size_t(length) >= sizeof small / sizeof small[0]) {
        large.resize(size_t(length) + 1);
        vformat(large.data(), large.size(), format, args);
        text = large.data();
    }
    // May own the converted text that to_utf8 returns a pointer to, so it must live until
    // write_line is done.
    std::string utf8;
    write_line(log, level, to_utf8(text, &utf8));
}

const char* narrow_as_is(const char* text, std::string*) { return text; }

const char* wide_to_utf8(const char16_t* text, std::string* out) {
    // On failure any partial output is dropped and the text is kept as ASCII, with '?' for every
    // other unit, so the line is still logged.
    if (!harnet::utf16_to_utf8(text, harnet::u16len(text), out)) {
        out->clear();
        for (const char16_t* p = text; *p; ++p)
            out->push_back(*p < 0x80 ? char(*p) : '?');
    }
    return out->c_str();
}

// Copies without the terminator, since JUL_Alloc returns zeroed memory and the extra byte is
// already 0.
char* copy_out(const std::string& s) {
    auto* out = static_cast<char*>(JUL_Alloc(s.size() + 1));
    if (out)
        std::memcpy(out, s.data(), s.size());
    return out;
}

}  // namespace

// Null for a null path or one that cannot be converted. The caller owns the handle and ends it
// with JUL_Log_Delete.
HARNET_API JUL_LOG JUL_Log_Create(const char16_t* path, unsigned mask, int append) {
    if (!path)
        return nullptr;
    std::string utf8;
    if (!harnet::utf16_to_utf8(path, harnet::u16len(path), &utf8))
        return nullptr;
    return harnet::LogFile::open(utf8, mask, append != 0).release();
}

// Takes the address of the handle in order to clear it, so a second call on the same variable does
// nothing. Other copies of the handle are not cleared and must not be used afterwards.
HARNET_API void JUL_Log_Delete(JUL_LOG* handle) {
    if (!handle || !*handle)
        return;
    delete static_cast<harnet::LogFile*>(*handle);
    *handle = nullptr;
}

HARNET_API void JUL_Log_SetRotation(JUL_LOG handle, unsigned long long max_file_bytes, unsigned kept_files) {
    if (handle)
        static_cast<harnet::LogFile*>(handle)->set_rotation(max_file_bytes, kept_files);
}

HARNET_API void JUL_Log_FlushAll() { harnet::flush_all_logs(); }

HARNET_API void JUL_Log_FlushAllAfterCrash() { harnet::flush_all_logs_after_crash(); }

HARNET_API void JUL_Log_PrintA(JUL_LOG log, unsigned level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    print(log, level, format, args, JUL_Vsnprintf, narrow_as_is);
    va_end(args);
}

HARNET_API void JUL_Log_PrintW(JUL_LOG log, unsigned level, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    print(log, level, format, args, JUL_Vsnwprintf, wide_to_utf8);
    va_end(args);
}

// Returns 0 on success, or -1 with the mask untouched when either pointer is null.
HARNET_API int JUL_Log_GetLevel(JUL_LOG handle, unsigned* mask) {
    if (!handle || !mask)
        return -1;
    *mask = static_cast<harnet::LogFile*>(handle)->mask();
    return 0;
}

// The block is zeroed, which the copying functions here rely on for their terminators. Size 0
// still asks for one byte, so null means failure.
HARNET_API void* JUL_Alloc(size_t size) { return std::calloc(1, size ? size : 1); }

HARNET_API void JUL_Free(void* block) { std::free(block); }

namespace {
// Copies from index start on and always terminates within capacity: "abcdef" into 4 units from 0
// gives "abc". A null src only writes the terminator at start.
template <typename Ch>
void bounded_copy(Ch* dst, size_t capacity, const Ch* src, size_t start) {
    if (!dst || capacity == 0)
        return;
    size_t i = start;
    for (; src && *src && i + 1 < capacity; ++i)
        dst[i] = *src++;
    dst[i < capacity ? i : capacity - 1] = 0;
}
}  // namespace

HARNET_API void JUL_Strcopy(char* dst, size_t capacity, const char* src) { bounded_copy(dst, capacity, src, 0); }

HARNET_API void JUL_Wcscopy(char16_t* dst, size_t capacity, const char16_t* src) {
    bounded_copy(dst, capacity, src, 0);
}

HARNET_API void JUL_Wcscat(char16_t* dst, size_t capacity, const char16_t* src) {
    if (!dst || capacity == 0)
        return;
    size_t start = 0;
    // If dst has no terminator within capacity, start ends at the last unit, nothing is appended
    // and that unit becomes the terminator.
    while (start + 1 < capacity && dst[start])
        ++start;
    bounded_copy(dst, capacity, src, start);
}

// Null when the text is null, cannot be converted or memory runs out. The caller releases the
// result with JUL_Free.
HARNET_API char* JUL_Utf16_To_Utf8(const char16_t* text) {
    std::string out;
    if (!text || !harnet::utf16_to_utf8(text, harnet::u16len(text), &out))
        return nullptr;
    return copy_out(out);
}

// The narrow encoding is UTF-8 here, so both conversions give the same bytes.
HARNET_API char* JUL_Utf16_To_Ansi(const char16_t* text) { return JUL_Utf16_To_Utf8(text); }

HARNET_API char16_t* JUL_Utf8_To_Utf16(const char* text) {
    std::u16string out;
    if (!text || !harnet::utf8_to_utf16(text, std::strlen(text), &out))
        return nullptr;
    // The size is in bytes: three units need (3 + 1) * 2 = 8, and the last zeroed unit is the
    // terminator.
    auto* result = static_cast<char16_t*>(JUL_Alloc((out.size() + 1) * sizeof(char16_t)));
    if (result)
        std::memcpy(result, out.data(), out.size() * sizeof(char16_t));
    return result;
}
