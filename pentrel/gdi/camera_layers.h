// The layers drawn over a camera's frame (blur, border, logo, glass mask,
// grid lines) and the back-buffer and window hand-over. Each copies its
// settings under the record's settings lock and draws without it; a failing
// drawing call is logged and leaves its layer out.
#pragma once
#include "common/trace.h"
#include "pentrel/gdi/camera_record.h"

namespace Gdiplus { struct Color; }

namespace pentrel::gdi {

Gdiplus::Color gdiplus_color(rgba_color color);

void draw_blur(camera_record* camera, dib_surface* surface);
void draw_border(const RECT& area, camera_record* camera, dib_surface* surface);
void draw_camera_logo(const RECT& area, camera_record* camera, dib_surface* surface, CFTraceVoid& trace);
void draw_glassmask(const RECT& area, camera_record* camera, dib_surface* surface, CFTraceVoid& trace);
void draw_gridlines(const RECT& area, overlay_record* record, dib_surface* surface);

// A surface made at `bits` per pixel; false (nothing made) for an empty size.
bool make_surface(dib_surface* surface, int width, int height, int bits);
// Keeps `surface` when it has this size and depth (its pixels as they are),
// else remakes it as make_surface does.
bool fit_surface(dib_surface* surface, int width, int height, int bits);
// Copies `from` into the 24-bit `buffer`, remaking the buffer when its size
// differs; a 32-bit `from` must be opaque.
void copy_to_buffer(dib_surface* buffer, dib_surface* from);
// Hands the surface to the window, placed at (x, y) of its client area.
void present_surface(HWND window, const dib_surface* surface, int x, int y);

}  // namespace pentrel::gdi
