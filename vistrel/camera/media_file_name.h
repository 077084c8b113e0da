// The time-stamped names of the program's videos and photos.
#pragma once
#include <string>

struct LocalTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// The folder unchanged (no separator added), the local time as
// "YYYY-MM-DD_HHMMSS" and the milliseconds with at least two digits, then
// the extension, e.g. "2026-12-08_09050742.mp4".
std::u16string MediaFileName(const std::u16string& folder, const char16_t* extension);

// The clock names are read from; tests put a fixed one in. Null restores the
// system's local time.
using LocalClock = LocalTime (*)();
void SetMediaClock(LocalClock clock);
