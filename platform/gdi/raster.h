// The GDI raster calls the renderer composes with, over DIB surfaces:
// solid fills, outlines, block copies (plain, stretched, per-pixel alpha).
// Coordinates are pixels of the device context's bitmap; whatever falls
// outside a bitmap is clipped, as GDI does.
#pragma once
#include "platform/gdi/dib_surface.h"
#include "platform/win/types.h"

namespace platform {

// Fills the rectangle (right and bottom excluded) with a solid colour.
void fill_rect(HDC dc, const RECT& rect, COLORREF color);

// GDI Rectangle with a solid pen of `width` and the null brush: the outline
// centred on the rectangle's edges.
void frame_rect(HDC dc, const RECT& rect, int width, COLORREF color);

// SRCCOPY of w x h pixels from (sx, sy) of src to (x, y) of dst.
void bit_blt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy);

// AlphaBlend with constant alpha 255 and per-pixel alpha: a 32-bit
// premultiplied source laid over the destination, scaled when the sizes differ.
void alpha_blend(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh);

}  // namespace platform
