/*
 * Checks a frame's layout against its buffer and claims frames through their busy flag. A reader
 * first takes the frame, then tests its fit before touching the pixels; a successful take leaves
 * the flag held, and a failed one leaves nothing to release.
 */
#include "pentrel/video_frame_fit.h"

#include <cstdint>

#include "common/busy_flag.h"
#include "pentrel.h"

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

// Five 24-bit pixels are 120 bits, rounded up to four 32-bit words: 16 bytes, not 15.
int frame_row_bytes(int width, int bits) { return ((width * bits + 31) / 32) * 4; }

bool frame_fits(const video_frame& frame, int w, int h) {
    const int bits = frame_bits_per_pixel(frame.pixel_format);
    if (!bits || !frame.data || w < 1 || h < 1 || frame.width != w || frame.height != h)
        return false;
    const int row = frame_row_bytes(w, bits);
    if (frame.stride < row)
        return false;
    // The last row needs no padding up to the stride: 5 x 3 at 24 bits with stride 20 needs 20 * 2
    // + 16 = 56 bytes. The 64-bit product cannot overflow.
    return int64_t(frame.size) >= int64_t(frame.stride) * (h - 1) + row;
}

bool take_new_frame(video_frame* frame, int number, CFTraceVoid& trace) {
    if (!try_acquire_busy_flag(frame->frame_flag)) {
        trace.warning(nullptr, "%dth camera frame is locked", number);
        return false;
    }
    if ((frame->new_frame & 0xFF) == 0) {
        release_busy_flag(frame->frame_flag);
        trace.warning(nullptr, "%dth camera frame is not updated", number);
        return false;
    }
    // Only the low byte marks a new picture; the higher bits are kept.
    frame->new_frame &= ~0xFF;
    return true;
}

bool frame_fits_camera(const video_frame& frame, int w, int h, int number, CFTraceVoid& trace) {
    if (frame_fits(frame, w, h))
        return true;
    trace.warning(nullptr, "%dth camera frame does not fit: %dx%d, format %d, stride %d, size %d", number, frame.width,
                  frame.height, frame.pixel_format, frame.stride, frame.size);
    return false;
}

int take_blend_frame(video_frame* frame) {
    if (!frame->frame_flag || !try_acquire_busy_flag(frame->frame_flag))
        return JGL_ERR_BLEND_BUSY;
    if (frame->width < 1 || frame->height < 1) {
        release_busy_flag(frame->frame_flag);
        return JGL_ERR_INVALID_SIZE;
    }
    return JGL_OK;
}
