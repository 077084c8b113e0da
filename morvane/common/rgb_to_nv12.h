// Packed RGB pictures (BGR24, RGB24, BGRA) to NV12 at the same size, studio
// range with BT.601 or BT.709 weights, each chroma sample the mean of its 2x2
// block.
// The encoder's hot path: converting a 1080p picture through libswscale took
// 6 ms, during which the composed frame stayed locked.
#pragma once
#include <cstdint>

namespace morvane {

enum class packed_order { bgr24, rgb24, bgra };

// The matrix between R'G'B' and Y'CbCr.
enum class yuv_matrix { bt601, bt709 };

struct nv12_planes {
    uint8_t* luma;
    int luma_stride;
    uint8_t* chroma;  // interleaved U, V
    int chroma_stride;
};

// Converts a width x height picture whose rows are `stride` bytes apart.
// Odd sizes repeat the last column and row into the chroma blocks.
void packed_to_nv12(packed_order order, yuv_matrix matrix, const uint8_t* rows, int stride, int width, int height,
                    const nv12_planes& out);

// The same with the plain row code only, so that tests compare both paths.
void packed_to_nv12_plain(packed_order order, yuv_matrix matrix, const uint8_t* rows, int stride, int width,
                          int height, const nv12_planes& out);

}  // namespace morvane
