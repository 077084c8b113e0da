// Local time as time-stamp labels write it, read through a replaceable clock
// so that tests can fix the time.
#pragma once
#include <cstddef>
#include <cstdint>

struct local_time {
    int year, month, day, hour, minute, second;
};

using local_clock = local_time (*)();

// Null restores the system's local clock.
void set_label_clock(local_clock clock);
local_time read_label_clock();

// Writes the time in a timestamp_format (0-9); an empty text for other values.
void timestamp_text(char16_t* out, size_t capacity, int32_t format, const local_time& time);
