#include "pentrel/video_frame_fit.h"

#include <cstdint>

int frame_bits_per_pixel(int pixel_format) {
    switch (pixel_format) {
    case FRAME_PIXEL_RGB24:
    case FRAME_PIXEL_BGR24:
        return 24;
    case FRAME_PIXEL_BGRA:
        return 32;
    default:
        return 0;
    }
}

int frame_row_bytes(int width, int bits) { return ((width * bits + 31) / 32) * 4; }

bool frame_fits(const video_frame& frame, int w, int h) {
    const int bits = frame_bits_per_pixel(frame.pixel_format);
    if (!bits || !frame.data || w < 1 || h < 1 || frame.width != w || frame.height != h)
        return false;
    const int row = frame_row_bytes(w, bits);
    if (frame.stride < row)
        return false;
    return int64_t(frame.size) >= int64_t(frame.stride) * (h - 1) + row;
}
