// The pixel arithmetic of the two conversion kernels, shared by the CUDA
// sources and plain C++ (which tests it on the CPU and lets test doubles of
// the driver run it).
#pragma once
#include <stdint.h>

#if defined(__CUDACC__)
#define COLOR_KERNEL_FN __device__ __forceinline__
#else
#define COLOR_KERNEL_FN inline
#endif

namespace color_kernels {

// Video-range luma starts at 16, which is 64 at the 10-bit scale the
// conversion works in.
constexpr int kBlackLevel10 = 64;

COLOR_KERNEL_FN float clamp10(float value) {
    return value <= 0.0f ? 0.0f : (value >= 1023.0f ? 1023.0f : value);
}

COLOR_KERNEL_FN int clamp8(int value) {
    return value < 0 ? 0 : (value > 255 ? 255 : value);
}

COLOR_KERNEL_FN uint32_t bgra_from_yuv10(int y, int cb, int cr) {
    const float luma = 1.1644f * float(y - kBlackLevel10);
    const unsigned r = unsigned(clamp10(luma + 1.596f * float(cr)));
    const unsigned g = unsigned(clamp10(luma - 0.3918f * float(cb) - 0.813f * float(cr)));
    const unsigned b = unsigned(clamp10(luma + 2.0172f * float(cb)));
    return 0xFF000000u | ((r / 4) << 16) | ((g / 4) << 8) | (b / 4);
}

// Two horizontally adjacent pixels (x even) of an NV12 picture whose chroma
// plane begins at row `height`, written as BGRA at row y of the destination.
// Odd rows take the mean of their chroma row and the next one where a next
// one exists.
COLOR_KERNEL_FN void nv12_pair_to_bgra(const uint8_t* src, uint32_t src_pitch, uint8_t* dst, uint32_t dst_pitch,
                                       uint32_t height, uint32_t x, uint32_t y) {
    const uint8_t* luma_row = src + size_t(y) * src_pitch;
    const int y0 = luma_row[x] * 4;
    const int y1 = luma_row[x + 1] * 4;
    const uint8_t* chroma_row = src + size_t(height + y / 2) * src_pitch;
    int u = chroma_row[x];
    int v = chroma_row[x + 1];
    if ((y & 1) && y / 2 + 1 < height / 2) {
        const uint8_t* next = chroma_row + src_pitch;
        u = (u + next[x] + 1) / 2;
        v = (v + next[x + 1] + 1) / 2;
    }
    const int cb = u * 4 - 512;
    const int cr = v * 4 - 512;
    uint32_t* out = reinterpret_cast<uint32_t*>(dst + size_t(y) * dst_pitch);
    out[x] = bgra_from_yuv10(y0, cb, cr);
    out[x + 1] = bgra_from_yuv10(y1, cb, cr);
}

// One pixel of a BGRA picture of rows width x 4 bytes into an NV12 picture of
// rows width bytes; `chroma` also writes the U, V pair of its 2x2 block from
// this pixel alone.
COLOR_KERNEL_FN void bgra_pixel_to_nv12(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t x,
                                        uint32_t y, bool chroma) {
    const uint8_t* pixel = src + (size_t(y) * width + x) * 4;
    const int b = pixel[0];
    const int g = pixel[1];
    const int r = pixel[2];
    dst[size_t(y) * width + x] = uint8_t(clamp8(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16));
    if (!chroma)
        return;
    uint8_t* uv = dst + size_t(height + y / 2) * width + x;
    uv[0] = uint8_t(clamp8(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128));
    uv[1] = uint8_t(clamp8(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128));
}

#if !defined(__CUDACC__)
// Whole pictures on the processor, as all the kernels' threads together write
// them (32 x 32 blocks, so a pixel at even x and y starts a chroma block).
inline void nv12_to_bgra_picture(const uint8_t* src, uint32_t src_pitch, uint8_t* dst, uint32_t dst_pitch,
                                 uint32_t width, uint32_t height) {
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; x += 2)
            nv12_pair_to_bgra(src, src_pitch, dst, dst_pitch, height, x, y);
}

inline void bgra_to_nv12_picture(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height) {
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            bgra_pixel_to_nv12(src, dst, width, height, x, y, (x & 1) == 0 && (y & 1) == 0);
}
#endif

}  // namespace color_kernels
