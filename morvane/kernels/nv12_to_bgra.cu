// NV12 picture to BGRA, one thread per two horizontally adjacent pixels.
#include "color_kernels.h"

extern "C" __global__ void NV12ToBGRA(const uint8_t* src, uint32_t src_pitch, uint8_t* dst, uint32_t dst_pitch,
                                      uint32_t width, uint32_t height) {
    const uint32_t x = 2 * (blockIdx.x * blockDim.x + threadIdx.x);
    const uint32_t y = blockIdx.y * blockDim.y + threadIdx.y;
    if (x >= width || y >= height)
        return;
    color_kernels::nv12_pair_to_bgra(src, src_pitch, dst, dst_pitch, height, x, y);
}
