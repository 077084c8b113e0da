// Pixel-format conversion and scaling, shared by the codecs: packed RGB to
// NV12 at the same size by our own row code, everything else over libswscale.
#pragma once
#include <cstdint>

#include "morvane/common/rgb_to_nv12.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

struct picture_planes {
    int width;
    int height;
    AVPixelFormat format;
    int plane_count;
    int strides[4];
    uint8_t* planes[4];
    // The matrix of a YUV picture's values (BT.601 unless set); an RGB
    // picture's is not read.
    morvane::yuv_matrix matrix;
};

// A one-plane picture record over `data`.
picture_planes packed_picture(int width, int height, AVPixelFormat format, int stride, const void* data);

// Converts (and scales) source into destination; false when no conversion
// context could be made or not every destination row was written.
bool convert_picture(const picture_planes* source, const picture_planes* destination);
