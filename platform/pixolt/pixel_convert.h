// Conversions between the pixel layouts of pixolt.h.
#pragma once
#include <cstdint>

namespace pixolt {

enum class layout { bgr, rgb, rgba, bgra, gray, black_white };

int bits_per_pixel(layout format);

// A new JUL_Alloc buffer holding src (width x height in layout `from`) in
// layout `to`. Returns a JIL_Result.
int32_t convert(layout from, layout to, int width, int height, const void* src, void** dst);

}  // namespace pixolt
