// Opaque 32-bit surfaces packed into 24-bit rows. Pictures are drawn on
// 32-bit surfaces, where drawing is several times faster than on 24-bit ones,
// and packed once where a 24-bit picture is handed on.
#pragma once
#include <cstdint>

#include "platform/gdi/dib_surface.h"

namespace pentrel::gdi {

// The first three bytes (B, G, R) of each of `width` 4-byte pixels.
void pack_bgr24(uint8_t* to, const uint8_t* from, int width);
// Every row of a 32-bit surface into BGR24 rows `to_stride` apart; each row's
// padding up to whole 32-bit words is zeroed.
void pack_surface_rows(uint8_t* to, int to_stride, const dib_surface& from);

}  // namespace pentrel::gdi
