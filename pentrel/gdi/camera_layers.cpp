/*
 * Paints a camera's decorations onto DIB surfaces and looks after those surfaces until their
 * pixels go to a window. Each layer changes the surface it is given in place, so the caller's
 * order of calls decides which layer covers or blurs which. Rectangles are kept as fractions and
 * become whole pixels, cut towards zero, at draw time, so they follow the current size. The caller
 * owns the surfaces: fit_surface and copy_to_buffer release an unsuitable one before handing it to
 * make_surface, which overwrites the struct.
 */
#include "pentrel/gdi/camera_layers.h"

#include <algorithm>
#include <cstdint>

#include "common/auto_lock.h"
#include "pentrel/gdi/pixel_rows.h"
#include "platform/gdi/effects.h"
#include "platform/gdi/gdiplus.h"
#include "platform/gdi/raster.h"
#include "platform/win/window.h"

namespace pentrel::gdi {

// The packed colour has alpha in its top byte and red in its lowest, while GDI+ takes alpha, red,
// green, blue: 0x80FF0010 becomes alpha 0x80, red 0x10, green 0x00, blue 0xFF.
Gdiplus::Color gdiplus_color(rgba_color c) {
    return Gdiplus::Color(uint8_t(c >> 24), uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16));
}

// Clears the struct without releasing what it held, so a surface already in use must go through
// release_dib_dc first. After a false return the struct holds no usable surface.
bool make_surface(dib_surface* surface, int width, int height, int bits) {
    *surface = dib_surface{};
    if (width < 1 || height < 1)
        return false;
    surface->width = width;
    surface->height = height;
    create_dib_dc(surface, bits);
    if (surface->hdc && surface->bits)
        return true;
    release_dib_dc(surface);
    return false;
}

bool fit_surface(dib_surface* surface, int width, int height, int bits) {
    if (surface->hdc && surface->bits && surface->width == width && surface->height == height &&
        surface->bit_count == bits)
        return true;
    release_dib_dc(surface);
    return make_surface(surface, width, height, bits);
}

void copy_to_buffer(dib_surface* buffer, dib_surface* from) {
    // The depth is not compared, so a buffer passed here must already be 24-bit or empty; the row
    // packing below writes 24-bit rows into it.
    if (!buffer->hdc || buffer->width != from->width || buffer->height != from->height) {
        release_dib_dc(buffer);
        if (!make_surface(buffer, from->width, from->height, 24))
            return;
    }
    if (from->bit_count == 32 && from->bits)
        pack_surface_rows(buffer->bits, dib_stride(buffer->width, 24), *from);
    else
        platform::bit_blt(buffer->hdc, 0, 0, from->width, from->height, from->hdc, 0, 0);
}

void present_surface(HWND window, const dib_surface* surface, int x, int y) {
    if (!surface->bits)
        return;
    platform::Picture picture;
    picture.bits = surface->bits;
    picture.width = surface->width;
    picture.height = surface->height;
    picture.stride = dib_stride(surface->width, surface->bit_count);
    picture.bits_per_pixel = surface->bit_count;
    picture.x = x;
    picture.y = y;
    platform::Window::with_live(window, [&](platform::Window& w) { w.present(picture); });
}

void draw_blur(camera_record* camera, dib_surface* surface) {
    blur_settings blur;
    {
        CAutoLock lock(&camera->settings_lock);
        blur = camera->blur;
    }
    if (blur.radius == 0)
        return;
    const int W = surface->width, H = surface->height;
    const int l = int(float(W) * blur.rect.left), t = int(float(H) * blur.rect.top);
    const int r = int(float(W) * blur.rect.right), b = int(float(H) * blur.rect.bottom);
    const float radius = float(blur.radius);
    if (!blur.negate) {
        platform::blur_region(surface, RECT{l, t, r, b}, radius);
        return;
    }
    // The negated blur covers the outside as four strips that do not overlap, so no pixel is
    // blurred twice. On 640 x 480 with the rectangle 0.25 to 0.75 both ways, the top strip is rows
    // 0 to 120, the side strips are columns 0 to 160 and 480 to 640 of rows 120 to 360, and the
    // bottom strip is rows 360 to 480.
    if (t > 0)
        platform::blur_region(surface, RECT{0, 0, W, t}, radius);
    if (l > 0)
        platform::blur_region(surface, RECT{0, t, l, b}, radius);
    if (r < W)
        platform::blur_region(surface, RECT{r, t, W, b}, radius);
    if (b < H)
        platform::blur_region(surface, RECT{0, b, W, H}, radius);
}

void draw_border(const RECT& area, camera_record* camera, dib_surface* surface) {
    unsigned width;
    COLORREF color;
    {
        CAutoLock lock(&camera->settings_lock);
        width = camera->border_width;
        color = camera->border_color;
    }
    if (width)
        platform::frame_rect(surface->hdc, area, int(width), color);
}

void draw_camera_logo(const RECT& area, camera_record* camera, dib_surface* surface, CFTraceVoid& trace) {
    // Held until the drawing is done, because the GDI+ bitmap below reads logo.pixels in place
    // instead of copying them; the buffer must not be replaced or freed meanwhile.
    CAutoLock lock(&camera->settings_lock);
    const logo_picture& logo = camera->logo;
    if (!logo.pixels) {
        trace.trace("Camera Logo pixels data is empty");
        return;
    }
    const int W = area.right - area.left, H = area.bottom - area.top, w = logo.width, h = logo.height;
    int x = 0, y = 0;
    // Corners run clockwise from the top left with a margin of 8 pixels; another value puts the
    // logo at (0, 0) without one. A 100 x 50 logo in a 640 x 480 area lands at (532, 422) for
    // corner 3.
    switch (camera->logo_corner) {
    case 1: x = 8, y = 8; break;
    case 2: x = W - w - 8, y = 8; break;
    case 3: x = W - w - 8, y = H - h - 8; break;
    case 4: x = 8, y = H - h - 8; break;
    default: break;
    }
    Gdiplus::Bitmap bitmap(w, h, dib_stride(w, 32), Gdiplus::PixelFormat32bppARGB, logo.pixels);
    Gdiplus::Graphics graphics(surface->hdc);
    const Gdiplus::Status status = graphics.DrawImage(&bitmap, float(x), float(y), float(w), float(h));
    if (status != Gdiplus::Ok)
        trace.warning("DrawImage", "%d", int(status));
}

void draw_glassmask(const RECT& area, camera_record* camera, dib_surface* surface, CFTraceVoid& trace) {
    glassmask_settings mask;
    {
        CAutoLock lock(&camera->settings_lock);
        mask = camera->glassmask;
    }
    if (!mask.enabled)
        return;
    const int left = area.left, top = area.top, right = area.right, bottom = area.bottom;
    const int W = right - left, H = bottom - top;
    const int gl = left + int(float(W) * mask.rect.left), gt = top + int(float(H) * mask.rect.top);
    const int gr = left + int(float(W) * mask.rect.right), gb = top + int(float(H) * mask.rect.bottom);
    if (gl < left || gr > right || gl >= gr || gt < top || gb > bottom || gt >= gb) {
        trace.trace("Invalid position(%d, %d, %d, %d)", gl, gt, gr, gb);
        return;
    }
    dib_surface glass;
    if (!make_surface(&glass, W, H, 32))
        return;
    {
        // The inner scope ends the Graphics object before the blends read from the same device
        // context and before release_dib_dc takes it away.
        Gdiplus::Graphics graphics(glass.hdc);
        Gdiplus::SolidBrush brush(gdiplus_color(mask.color));
        graphics.FillRectangle(&brush, 0, 0, float(W), float(H));
    }
    // The glass starts at (0, 0) while the target area may not, hence the shifted source position.
    // Strips without width or height, as when the rectangle touches an edge, are skipped.
    auto blend = [&](int x, int y, int w, int h) {
        if (w >= 1 && h >= 1)
            platform::alpha_blend(surface->hdc, x, y, w, h, glass.hdc, x - left, y - top, w, h);
    };
    if (!mask.negate) {
        blend(gl, gt, gr - gl, gb - gt);
    } else {
        blend(left, top, W, gt - top);
        blend(left, gt, gl - left, gb - gt);
        blend(gr, gt, right - gr, gb - gt);
        blend(left, gb, W, bottom - gb);
    }
    release_dib_dc(&glass);
}

void draw_gridlines(const RECT& area, overlay_record* record, dib_surface* surface) {
    gridline_settings grid;
    {
        CAutoLock lock(&record->settings_lock);
        grid = record->gridlines;
    }
    if (grid.hlines < 1 && grid.vlines < 1)
        return;
    const int W = area.right - area.left, H = area.bottom - area.top;
    if (W < 1 || H < 1)
        return;
    // Counted in 64 bits, and no more lines than the area has pixels: a count
    // near the top of its range must neither divide by zero nor loop for ever.
    const int64_t sx = W / (int64_t(grid.vlines) + 1), sy = H / (int64_t(grid.hlines) + 1);
    const int64_t hlines = std::min<int64_t>(grid.hlines, H), vlines = std::min<int64_t>(grid.vlines, W);
    Gdiplus::Graphics graphics(surface->hdc);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    Gdiplus::Pen pen(gdiplus_color(grid.color), float(grid.width));
    for (int64_t i = 1; i <= hlines; ++i)
        graphics.DrawLine(&pen, 0, float(sy * i), float(W), float(sy * i));
    // Steps are whole pixels, so the last cell takes the remainder: a width of 100 with two lines
    // gives a step of 33, lines at 33 and 66, and a last cell of 34.
    for (int64_t j = 1; j <= vlines; ++j)
        graphics.DrawLine(&pen, float(sx * j), 0, float(sx * j), float(H));
}

}  // namespace pentrel::gdi
