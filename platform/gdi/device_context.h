// A memory device context: the bitmap that drawing goes to and the stretch
// mode that scaled copies from it use. Drawing code paints on bitmap() with
// QPainter.
#pragma once
#include <QImage>

#include "platform/gdi/dib_surface.h"

constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;  // smooth scaling

namespace platform {

class DeviceContext {
public:
    DeviceContext() = default;
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    QImage* bitmap() const { return bitmap_; }
    // Returns the bitmap held before.
    HBITMAP select_bitmap(HBITMAP bitmap);

    int stretch_mode() const { return stretch_mode_; }
    // Returns the previous mode.
    int set_stretch_mode(int mode);

private:
    QImage* bitmap_ = nullptr;
    int stretch_mode_ = COLORONCOLOR;
};

// A zeroed, top-down DIB section of 24 or 32 bits per pixel, rows at
// dib_stride; null for another bit count or a size below 1 or out of memory.
// 32-bit pixels are premultiplied B,G,R,A, as per-pixel-alpha blending wants.
HBITMAP create_dib_section(int32_t width, int32_t height, int32_t bit_count);

}  // namespace platform
