// Names of the library's enumerations for log lines; null outside a table.
#pragma once
#include <cstdint>

const char* device_status_name(int32_t status);
const char16_t* control_name(int32_t id);
const char16_t* media_format_name_w(int32_t format);
