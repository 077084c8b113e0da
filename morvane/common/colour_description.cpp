/*
 * Picks a recording's YUV matrix from its height and maps it to and from stream code points: 576
 * lines still give BT.601, 577 give BT.709.
 */
#include "morvane/common/colour_description.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace morvane {

yuv_matrix recording_matrix(int height) { return height > 576 ? yuv_matrix::bt709 : yuv_matrix::bt601; }

colour_description recording_colours(yuv_matrix matrix) {
    return {AVCOL_PRI_BT709, AVCOL_TRC_BT709, matrix == yuv_matrix::bt709 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M,
            false};
}

yuv_matrix matrix_of(int matrix_code) { return matrix_code == AVCOL_SPC_BT709 ? yuv_matrix::bt709 : yuv_matrix::bt601; }

}  // namespace morvane
