// Studio-range conversions the fake drivers use between RGB and NV12: BT.601,
// and BT.709 where the fake VPP is asked for it.
#pragma once
#include <algorithm>
#include <cstdint>

namespace fake {

inline uint8_t clip(int v) { return uint8_t(std::clamp(v, 0, 255)); }

inline void rgb_to_yuv(int r, int g, int b, uint8_t* y, uint8_t* u, uint8_t* v, bool bt709 = false) {
    if (bt709) {
        *y = clip(16 + ((47 * r + 157 * g + 16 * b + 128) >> 8));
        *u = clip(128 + ((-26 * r - 86 * g + 112 * b + 128) >> 8));
        *v = clip(128 + ((112 * r - 102 * g - 10 * b + 128) >> 8));
        return;
    }
    *y = clip(16 + ((66 * r + 129 * g + 25 * b + 128) >> 8));
    *u = clip(128 + ((-38 * r - 74 * g + 112 * b + 128) >> 8));
    *v = clip(128 + ((112 * r - 94 * g - 18 * b + 128) >> 8));
}

inline void yuv_to_bgra(int y, int u, int v, uint8_t* bgra) {
    const int c = y - 16, d = u - 128, e = v - 128;
    bgra[0] = clip((298 * c + 516 * d + 128) >> 8);
    bgra[1] = clip((298 * c - 100 * d - 208 * e + 128) >> 8);
    bgra[2] = clip((298 * c + 409 * e + 128) >> 8);
    bgra[3] = 255;
}

// Fills an NV12 picture (luma rows of `pitch`, chroma `uv` rows after) from
// `rgb(x, y, &r, &g, &b)`.
template <typename Rgb>
void fill_nv12(uint8_t* luma, uint8_t* chroma, int pitch, int width, int height, Rgb rgb, bool bt709 = false) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int r, g, b;
            rgb(x, y, &r, &g, &b);
            uint8_t yy, u, v;
            rgb_to_yuv(r, g, b, &yy, &u, &v, bt709);
            luma[size_t(y) * pitch + x] = yy;
            if (!(x & 1) && !(y & 1)) {
                chroma[size_t(y / 2) * pitch + x] = u;
                chroma[size_t(y / 2) * pitch + x + 1] = v;
            }
        }
}

}  // namespace fake
