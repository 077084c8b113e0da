// Harnet: logging, memory that crosses library boundaries, bounded string
// copies and UTF-8/UTF-16 conversions shared by every library of the family.
#pragma once
#include <cstdarg>
#include <cstddef>

#define HARNET_API extern "C" __attribute__((visibility("default")))

typedef void* JUL_LOG;

enum log_level : unsigned {
    LOG_LEVEL_ERROR = 1,
    LOG_LEVEL_WARNING = 2,
    LOG_LEVEL_INFO = 4,
    LOG_LEVEL_TRACE = 8,
};

// Opens (creating if needed) the UTF-16 named log file; `mask` enables levels.
// A nonzero `append` keeps earlier lines, zero starts the file afresh.
HARNET_API JUL_LOG JUL_Log_Create(const char16_t* path, unsigned mask, int append);
HARNET_API void JUL_Log_Delete(JUL_LOG* log);
// Each call writes one whole line, whatever other threads print to the same log.
// A null log prints nothing.
HARNET_API void JUL_Log_PrintA(JUL_LOG log, unsigned level, const char* format, ...);
HARNET_API void JUL_Log_PrintW(JUL_LOG log, unsigned level, const char16_t* format, ...);
// Fills the enabled level mask; 0 on success, -1 for a null log or mask.
HARNET_API int JUL_Log_GetLevel(JUL_LOG log, unsigned* mask);

// Zero-filled; any library of the family may free what another allocated.
HARNET_API void* JUL_Alloc(size_t size);
HARNET_API void JUL_Free(void* block);

// Bounded copies: at most capacity - 1 characters, always terminated.
HARNET_API void JUL_Strcopy(char* dst, size_t capacity, const char* src);
HARNET_API void JUL_Wcscopy(char16_t* dst, size_t capacity, const char16_t* src);
HARNET_API void JUL_Wcscat(char16_t* dst, size_t capacity, const char16_t* src);

// Newly allocated conversions (free with JUL_Free); null for null or malformed
// input. "ANSI" is UTF-8 on this platform.
HARNET_API char* JUL_Utf16_To_Utf8(const char16_t* text);
HARNET_API char* JUL_Utf16_To_Ansi(const char16_t* text);
HARNET_API char16_t* JUL_Utf8_To_Utf16(const char* text);

// The family's one printf: MSVC meaning of the conversions (in a wide format %s
// is a wide string and %S/%hs a narrow one; %I64d/%I64u are 64-bit; %p prints
// the pointer as upper-case hexadecimal zero-padded to its width, without 0x).
// Writes at most capacity - 1 characters plus the terminator and returns the
// full length of the text; buffer may be null when capacity is 0.
HARNET_API int JUL_Vsnprintf(char* buffer, size_t capacity, const char* format, va_list args);
HARNET_API int JUL_Vsnwprintf(char16_t* buffer, size_t capacity, const char16_t* format, va_list args);
