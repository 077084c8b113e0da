// The renderers' off-screen drawing surfaces: a memory device context that
// owns a top-down DIB section of 24 (B,G,R) or 32 (B,G,R,A) bits per pixel.
#pragma once
#include <cstdint>

class QImage;
namespace platform { class DeviceContext; }

using HDC = platform::DeviceContext*;
using HBITMAP = QImage*;  // a DIB section: rows at dib_stride, top-down

struct dib_surface {
    int32_t width = 0;
    int32_t height = 0;                // positive; the rows are top-down
    HDC hdc = nullptr;                 // null while the surface does not exist
    int32_t bit_count = 0;             // 24 or 32
    uint8_t* bits = nullptr;           // the first row, owned by the bitmap
    HBITMAP bitmap = nullptr;
    HBITMAP previous_bitmap = nullptr; // what the DC held before the bitmap
};

// Bytes per row of a DIB: rows are padded to whole 32-bit words.
constexpr int32_t dib_stride(int32_t width, int32_t bit_count) {
    return (width * bit_count + 31) / 32 * 4;
}

// Creates the DC and its bitmap of surface->width x surface->height, zeroed.
// Failures are not reported here: callers test hdc and bits.
void create_dib_dc(dib_surface* surface, int32_t bit_count);
// Sets every byte of the rows to value, when the surface exists.
void clear_dib_dc(dib_surface* surface, uint8_t value);
// Safe on a surface that does not exist (released twice, or never made).
void release_dib_dc(dib_surface* surface);
