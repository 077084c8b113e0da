// Colours as log text; `rgba_color` packs red in bits 0-7 up to alpha in 24-31.
#pragma once
#include <cstdint>

using rgba_color = uint32_t;

// Each writes into a 128-character destination and returns it.
char* color_to_text(char* dst, rgba_color c);      // "#aarrggbb"
char* color_to_text_rgb(char* dst, rgba_color c);  // "#rrggbb"
char16_t* color_to_text_w(char16_t* dst, rgba_color c);
