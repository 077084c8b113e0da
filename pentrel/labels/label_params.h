// The label record's name tables, validation and log line.
#pragma once
#include "harnet.h"
#include "pentrel.h"

// Names of the enumerations as log lines show them; null for a value that is
// not in the table.
const char16_t* label_kind_name(int32_t value);
const char16_t* timestamp_format_name(int32_t value);
const char16_t* label_position_name(int32_t value);
const char16_t* shape_type_name(int32_t value);
const char16_t* dash_style_name(int32_t value);
const char16_t* picture_format_name(int32_t value);

// 0 when the record may be used, else the first failing check's code.
int32_t check_label_params(const label_params& params);

// One trace line: prefix, the record, and ", suffix" when a suffix is given.
void label_params_to_string(JUL_LOG log, const char16_t* prefix, const label_params& params,
                            const char16_t* suffix = nullptr);

// Number of points of a path handle, or -JGL_ERR_INVALID_HANDLE when it names
// no live path.
int32_t path_point_count(path_handle path);

// Copies a fixed-capacity UTF-16 field into `out` (capacity N + 1), stopping at
// the field's terminator or its capacity, whichever comes first.
template <size_t N>
void copy_field(char16_t (&out)[N + 1], const char16_t (&field)[N]) {
    size_t i = 0;
    for (; i < N && field[i]; ++i)
        out[i] = field[i];
    out[i] = 0;
}

// A bounded wide printf through the family's formatter.
void format_w(char16_t* out, size_t capacity, const char16_t* format, ...);
