// BGRA picture to NV12, one thread per pixel; the threads at even positions
// of their block also write the block's chroma.
#include "color_kernels.h"

extern "C" __global__ void BGRAToNV12(const uint8_t* src, uint32_t src_pitch, uint8_t* dst, uint32_t dst_pitch,
                                      uint32_t width, uint32_t height) {
    (void)src_pitch;
    (void)dst_pitch;
    const uint32_t x = blockIdx.x * blockDim.x + threadIdx.x;
    const uint32_t y = blockIdx.y * blockDim.y + threadIdx.y;
    if (x >= width || y >= height)
        return;
    const bool chroma = (threadIdx.x & 1) == 0 && (threadIdx.y & 1) == 0;
    color_kernels::bgra_pixel_to_nv12(src, dst, width, height, x, y, chroma);
}
