// Names of the CUDA driver's and NVENC's status codes for the log.
#pragma once
#include <cstddef>

constexpr int kCudaTable = 0;
constexpr int kNvencTable = 1;

// Writes the name of `code` from the table ("OUT_OF_MEMORY"), or the code as
// a number when the table has no such entry or the table is unknown.
void driver_error_name(int code, int table, char* buffer, size_t size);
