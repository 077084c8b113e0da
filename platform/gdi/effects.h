// The GDI+ effects the renderer needs beyond plain drawing: the blur effect,
// a vertical linear-gradient fill and an image drawn through an elliptic clip.
// Colours are GDI+ ARGB values (straight alpha).
#pragma once
#include <cstdint>

#include "platform/gdi/dib_surface.h"
#include "platform/win/types.h"

namespace platform {

// Gaussian blur of `radius` pixels (at most 255) inside `region` of a 24- or
// 32-bit surface; pixels outside the region are neither read nor written.
void blur_region(dib_surface* surface, const RECT& region, float radius);

// Fills (x, y, w, h) with a gradient from `top` at the top edge to `bottom`
// at the bottom edge, laid over what is there.
void fill_vertical_gradient(HDC dc, float x, float y, float w, float h, uint32_t top, uint32_t bottom);

// Draws the (sx, sy, sw, sh) part of src stretched into (x, y, w, h) of dst,
// clipped to the ellipse inscribed in that rectangle, anti-aliased.
void draw_in_ellipse(HDC dst, float x, float y, float w, float h, HDC src, int sx, int sy, int sw, int sh);

}  // namespace platform
