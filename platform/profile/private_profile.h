// Private-profile (INI) functions with the meaning Windows gives them: section
// and key names match case-insensitively, the first occurrence wins, values
// are trimmed and lose one pair of enclosing quotes, lines starting with ';'
// are comments. Files are UTF-8; every write replaces the file atomically.
#pragma once
#include "platform/win/types.h"

// Copies the value (or the default, trailing blanks removed) into buffer,
// cut to size - 1 characters; returns the number of characters copied.
DWORD GetPrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* default_value,
                               char16_t* buffer, DWORD size, const char16_t* path);

// The leading decimal integer of the value (optional blanks and sign first);
// 0 when the value does not start with one, the default when the key is missing
// or empty, or when the number is out of an int's range.
int GetPrivateProfileIntW(const char16_t* section, const char16_t* key, int default_value, const char16_t* path);

// Replaces the key's first occurrence in place, or adds it at the end of its
// section, or adds the section at the end of the file; every other line stays
// as it was. Refuses (FALSE) null arguments and text holding a line break,
// which would otherwise split into lines of their own.
BOOL WritePrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* value,
                                const char16_t* path);
