/*
 * Converts pictures between layouts one pixel at a time, through a common four-channel value.
 * convert checks its arguments and allocates the result, then read_pixel widens each pixel to bgra
 * and write_pixel narrows it to the target. A new layout therefore needs a case in both of them
 * and in bits_per_pixel, not a routine for each pair.
 */
#include "platform/pixolt/pixel_convert.h"

#include "pixolt.h"
#include "platform/pixolt/picture.h"

namespace pixolt {

namespace {

struct bgra {
    uint8_t b, g, r, a;
};

// The weights add up to 1000, so grays keep their value and the result stays within 255. The 500
// rounds to nearest: pure green 255 gives 150185 / 1000 = 150.
uint8_t gray_of(const bgra& p) {
    return static_cast<uint8_t>((299 * p.r + 587 * p.g + 114 * p.b + 500) / 1000);
}

bgra read_pixel(layout format, const uint8_t* row, int x) {
    switch (format) {
    case layout::bgr: {
        const uint8_t* p = row + x * 3;
        return {p[0], p[1], p[2], 255};
    }
    case layout::rgb: {
        const uint8_t* p = row + x * 3;
        return {p[2], p[1], p[0], 255};
    }
    case layout::rgba: {
        const uint8_t* p = row + x * 4;
        return {p[2], p[1], p[0], p[3]};
    }
    case layout::bgra: {
        const uint8_t* p = row + x * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    case layout::gray:
        return {row[x], row[x], row[x], 255};
    case layout::black_white: {
        // The leftmost pixel is the highest bit: x = 10 is in byte 1 and is shifted down by 5.
        const uint8_t v = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
        return {v, v, v, 255};
    }
    }
    // Reached only by a value outside the enum, which reads as transparent black.
    return {};
}

void write_pixel(layout format, uint8_t* row, int x, const bgra& p) {
    switch (format) {
    case layout::bgr: {
        uint8_t* d = row + x * 3;
        d[0] = p.b, d[1] = p.g, d[2] = p.r;
        return;
    }
    case layout::rgb: {
        uint8_t* d = row + x * 3;
        d[0] = p.r, d[1] = p.g, d[2] = p.b;
        return;
    }
    case layout::rgba: {
        uint8_t* d = row + x * 4;
        d[0] = p.r, d[1] = p.g, d[2] = p.b, d[3] = p.a;
        return;
    }
    case layout::bgra: {
        uint8_t* d = row + x * 4;
        d[0] = p.b, d[1] = p.g, d[2] = p.r, d[3] = p.a;
        return;
    }
    case layout::gray:
        row[x] = gray_of(p);
        return;
    case layout::black_white:
        // The buffer starts zeroed, so only white bits are set.
        if (gray_of(p) >= 128)
            row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        return;
    }
}

}  // namespace

int bits_per_pixel(layout format) {
    switch (format) {
    case layout::bgr:
    case layout::rgb:
        return 24;
    case layout::rgba:
    case layout::bgra:
        return 32;
    case layout::gray:
        return 8;
    case layout::black_white:
        return 1;
    }
    return 0;
}

// src must hold height rows with the stride that row_stride gives for its layout, since no length
// is passed to check against. *dst is set only at the very end, so a failed call leaves it
// untouched.
int32_t convert(layout from, layout to, int width, int height, const void* src, void** dst) {
    if (width < 1 || height < 1 || !src || !dst)
        return JIL_ERR_INVALID_ARGUMENT;
    // The two strides differ even at equal width: 5 pixels take 16 bytes a row as BGR, 20 as BGRA
    // and 4 as black-white.
    const size_t src_stride = row_stride(width, bits_per_pixel(from));
    const size_t dst_stride = row_stride(width, bits_per_pixel(to));
    // The zero fill matters twice: row padding is never written below, and black-white output only
    // sets bits.
    jul_buffer out = alloc_rows(dst_stride, height);
    if (!out)
        return JIL_ERR_OUT_OF_MEMORY;
    const auto* in = static_cast<const uint8_t*>(src);
    for (int y = 0; y < height; ++y) {
        const uint8_t* src_row = in + src_stride * y;
        uint8_t* dst_row = out.get() + dst_stride * y;
        for (int x = 0; x < width; ++x)
            write_pixel(to, dst_row, x, read_pixel(from, src_row, x));
    }
    *dst = out.release();
    return JIL_OK;
}

}  // namespace pixolt
