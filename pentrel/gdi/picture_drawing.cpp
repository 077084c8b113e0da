#include "pentrel/gdi/picture_drawing.h"

#include <cmath>

#include "platform/gdi/gdiplus.h"

namespace pentrel::gdi {

namespace {

// Rotation round the pivot after a flip of the picture inside its own
// rectangle (px, py, sw, sh), as one matrix.
Gdiplus::Matrix placement_matrix(const turned_picture& p, float px, float py) {
    float s = 0, c = 1;
    if (p.angle % 90 == 0) {
        const int quarter = p.angle / 90;
        s = quarter == 1 ? 1.0f : quarter == 3 ? -1.0f : 0.0f;
        c = quarter == 0 ? 1.0f : quarter == 2 ? -1.0f : 0.0f;
    } else {
        s = std::sin(float(p.angle) * 0.0174533f);
        c = std::cos(float(p.angle) * 0.0174533f);
    }
    const float fx = p.mirror ? -1.0f : 1.0f, fy = p.flip_v ? -1.0f : 1.0f;
    const float tx = p.mirror ? 2 * px + float(p.sw) : 0.0f, ty = p.flip_v ? 2 * py + float(p.sh) : 0.0f;
    Gdiplus::Matrix m;
    m.m[0] = c * fx;
    m.m[1] = s * fx;
    m.m[2] = -s * fy;
    m.m[3] = c * fy;
    m.m[4] = px + c * (tx - px) - s * (ty - py);
    m.m[5] = py + s * (tx - px) + c * (ty - py);
    return m;
}

}  // namespace

void draw_turned_picture(dib_surface* surface, const frame_copy& copy, const turned_picture& picture, int x0,
                         int y0) {
    if (!surface->hdc || !copy.pixels || picture.sw < 1 || picture.sh < 1)
        return;
    int px = 0, py = 0;
    turned_pivot(picture, x0, y0, &px, &py);
    // Camera frames are opaque: a BGRA frame's fourth byte is not alpha.
    const auto format = copy.pixel_format == FRAME_PIXEL_BGRA ? Gdiplus::PixelFormat32bppRGB
                                                              : Gdiplus::PixelFormat24bppRGB;
    Gdiplus::Bitmap bitmap(copy.width, copy.height, copy.stride, format, copy.pixels);
    Gdiplus::Graphics graphics(surface->hdc);
    graphics.SetTransform(placement_matrix(picture, float(px), float(py)));
    graphics.DrawImage(&bitmap, float(px), float(py), float(picture.sw), float(picture.sh));
}

}  // namespace pentrel::gdi
