// What a recording's colours are, as the encoders write them into the
// stream's VUI: ISO/IEC 23091-2 code points, the numbers that H.264, x264,
// NVENC, the Media SDK and libavutil share.
#pragma once
#include "morvane/common/rgb_to_nv12.h"

namespace morvane {

// The VUI's video_format for pictures of no analogue source format.
constexpr int kUnspecifiedVideoFormat = 5;

struct colour_description {
    int primaries;
    int transfer;
    int matrix;
    bool full_range;
};

// Players that meet a stream without a description take a picture of more
// than 576 lines for BT.709 and a smaller one for BT.601; converting by the
// same rule keeps even those players right.
yuv_matrix recording_matrix(int height);

// The composed pictures are sRGB, whose primaries and transfer are BT.709's,
// coded with `matrix` in studio range.
colour_description recording_colours(yuv_matrix matrix);

// The matrix a matrix code point names; BT.601 for any but BT.709.
yuv_matrix matrix_of(int matrix_code);

}  // namespace morvane
