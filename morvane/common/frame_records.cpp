/*
 * Allocates and frees the two linked records and the frame's pixels. alloc_frame_records comes
 * first, then the frame's height must be set, because alloc_frame_pixels computes the size from
 * it; free_frame_records undoes both.
 */
#include "morvane/common/frame_records.h"

#include <climits>

int alloc_frame_records(CFTraceVoid& trace, const char* frame_name, const char* shared_name, volatile LONG* frame_flag,
                        video_frame** frame, d3d9_shared_surface** shared) {
    *frame = static_cast<video_frame*>(JUL_Alloc(sizeof(video_frame)));
    if (!*frame) {
        trace.error("JUL_Alloc", "OUT_OF_MEMORY(%s)", frame_name);
        return CODEC_ERR_OUT_OF_MEMORY;
    }
    *shared = static_cast<d3d9_shared_surface*>(JUL_Alloc(sizeof(d3d9_shared_surface)));
    if (!*shared) {
        trace.error("JUL_Alloc", "OUT_OF_MEMORY(%s)", shared_name);
        // The caller gets both records or two null pointers.
        JUL_Free(*frame);
        *frame = nullptr;
        return CODEC_ERR_OUT_OF_MEMORY;
    }
    (*shared)->frame = *frame;
    (*frame)->frame_flag = frame_flag;
    return CODEC_OK;
}

void free_frame_records(video_frame** frame, d3d9_shared_surface** shared) {
    // The pixel pointer lives in the frame, so it has to be read before the frame is freed.
    if (*frame)
        JUL_Free((*frame)->data);
    JUL_Free(*frame);
    JUL_Free(*shared);
    *frame = nullptr;
    *shared = nullptr;
}

int alloc_frame_pixels(CFTraceVoid& trace, video_frame* frame, int format, long long stride) {
    // Multiplied in 64 bits so that the limit can be checked: a stride of 131072 over 16384 rows
    // is 2^31, one more than INT_MAX, and is refused.
    const long long size = stride * frame->height;
    // The record's words are 32-bit: a larger picture cannot be described.
    frame->data = size <= INT_MAX ? static_cast<uint8_t*>(JUL_Alloc(size_t(size))) : nullptr;
    if (!frame->data) {
        trace.error("JUL_Alloc", "OUT_OF_MEMORY(%lld)", size);
        return CODEC_ERR_OUT_OF_MEMORY;
    }
    frame->pixel_format = format;
    frame->stride = int(stride);
    frame->size = int(size);
    return CODEC_OK;
}
