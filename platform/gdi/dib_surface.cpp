/*
 * Creates, clears and releases the bitmaps that drawing goes to, along with the device context
 * that points at them. The context merely refers to its selected bitmap; the surface owns both and
 * deletes them on release. Width and height must be filled in before creation, and hdc and bits
 * show afterwards whether it worked.
 */
#include "platform/gdi/dib_surface.h"

#include <cstring>
#include <new>

#include "platform/gdi/device_context.h"
#include "platform/gdi/gui_application.h"

namespace platform {

HBITMAP DeviceContext::select_bitmap(HBITMAP bitmap) {
    HBITMAP previous = bitmap_;
    bitmap_ = bitmap;
    return previous;
}

int DeviceContext::set_stretch_mode(int mode) {
    const int previous = stretch_mode_;
    stretch_mode_ = mode;
    return previous;
}

HBITMAP create_dib_section(int32_t width, int32_t height, int32_t bit_count) {
    ensure_gui_application();  // before anything can paint on the section
    QImage::Format format;
    if (bit_count == 24)
        format = QImage::Format_BGR888;
    else if (bit_count == 32)
        format = QImage::Format_ARGB32_Premultiplied;
    else
        return nullptr;
    if (width < 1 || height < 1)
        return nullptr;
    // QImage pads its rows to 32 bits exactly as a DIB does.
    auto* bitmap = new (std::nothrow) QImage(width, height, format);
    if (!bitmap)
        return nullptr;
    // Callers step through the rows with dib_stride, so a bitmap with any other row length is
    // refused. At 24 bits and width 3, 9 bytes of pixels are padded to 12.
    if (bitmap->isNull() || bitmap->bytesPerLine() != dib_stride(width, bit_count)) {
        delete bitmap;
        return nullptr;
    }
    std::memset(bitmap->bits(), 0, static_cast<size_t>(bitmap->sizeInBytes()));  // row padding too
    return bitmap;
}

}  // namespace platform

void create_dib_dc(dib_surface* surface, int32_t bit_count) {
    surface->bit_count = bit_count;
    surface->hdc = new (std::nothrow) platform::DeviceContext;
    surface->bitmap = platform::create_dib_section(surface->width, surface->height, bit_count);
    surface->bits = surface->bitmap ? surface->bitmap->bits() : nullptr;
    surface->previous_bitmap = nullptr;
    if (!surface->hdc)
        return;
    // A new context holds no bitmap, so this saves null, which the release selects back.
    surface->previous_bitmap = surface->hdc->select_bitmap(surface->bitmap);
    surface->hdc->set_stretch_mode(HALFTONE);
}

void clear_dib_dc(dib_surface* surface, uint8_t value) {
    if (!surface->hdc || !surface->bits)
        return;
    // Widened to size_t before multiplying by the height, so a large surface does not overflow an
    // int. Row padding is set too.
    std::memset(surface->bits, value,
                static_cast<size_t>(dib_stride(surface->width, surface->bit_count)) * surface->height);
}

void release_dib_dc(dib_surface* surface) {
    if (!surface->hdc)
        return;
    // Deselects the bitmap first, so the context never points at a deleted one. Clearing the
    // pointers makes a second release return at the test above; the size stays for a later
    // creation.
    surface->hdc->select_bitmap(surface->previous_bitmap);
    delete surface->bitmap;
    delete surface->hdc;
    surface->hdc = nullptr;
    surface->bitmap = nullptr;
    surface->previous_bitmap = nullptr;
    surface->bits = nullptr;
}
