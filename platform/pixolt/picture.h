// Pixel buffers as Pixolt hands them out: top-down rows in JUL_Alloc memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "harnet.h"

namespace pixolt {

// Larger sides are refused as damaged data before anything is allocated.
constexpr int kMaxSide = 65535;
// A picture of more pixels (64 M, 256 MB as BGRA) is refused as out of memory
// before anything is allocated: a header alone must not claim gigabytes.
constexpr int64_t kMaxPixels = int64_t(1) << 26;

inline bool too_many_pixels(int width, int height) { return int64_t(width) * height > kMaxPixels; }

struct JulFree {
    void operator()(uint8_t* block) const { JUL_Free(block); }
};
using jul_buffer = std::unique_ptr<uint8_t, JulFree>;

// Bytes per row: 32-bit rows are width * 4, narrower rows are padded to
// whole 32-bit words.
inline size_t row_stride(int width, int bits_per_pixel) {
    return (static_cast<size_t>(width) * bits_per_pixel + 31) / 32 * 4;
}

// Zero-filled rows; null when out of memory.
inline jul_buffer alloc_rows(size_t stride, int height) {
    if (height > 0 && stride > SIZE_MAX / static_cast<size_t>(height))
        return nullptr;
    return jul_buffer(static_cast<uint8_t*>(JUL_Alloc(stride * static_cast<size_t>(height))));
}

struct picture {
    int32_t format = 0;  // JIL_PixelFormat
    int bit_count = 0;
    int width = 0;
    int height = 0;
    size_t stride = 0;
    jul_buffer pixels;
};

// Black-white rows as stored by a file: optionally inverted to our 1-is-white,
// with the bits past the last pixel and the row padding cleared.
inline void tidy_black_white(picture& image, bool invert) {
    const size_t used = (static_cast<size_t>(image.width) + 7) / 8;
    const int tail = image.width % 8;
    for (int y = 0; y < image.height; ++y) {
        uint8_t* row = image.pixels.get() + image.stride * y;
        for (size_t i = 0; i < used; ++i)
            row[i] = invert ? static_cast<uint8_t>(~row[i]) : row[i];
        if (tail)
            row[used - 1] &= static_cast<uint8_t>(0xFF00 >> tail);
        for (size_t i = used; i < image.stride; ++i)
            row[i] = 0;
    }
}

// A borrowed RGB24 picture, as the photo writers take it.
struct rgb_view {
    int width;
    int height;
    size_t stride;
    const uint8_t* pixels;
};

}  // namespace pixolt
