/*
 * Sets up and tears down the memory behind one picture: a frame record, the shared-surface record
 * that points to it, and the frame's pixels. The records come first, since the pixel buffer is
 * sized from a height the caller writes into the frame in between.
 */
#include "morvane/software/frame_records.h"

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
        // The caller gets both records or neither.
        JUL_Free(*frame);
        *frame = nullptr;
        return CODEC_ERR_OUT_OF_MEMORY;
    }
    (*shared)->frame = *frame;
    (*frame)->frame_flag = frame_flag;
    return CODEC_OK;
}

void free_frame_records(video_frame** frame, d3d9_shared_surface** shared) {
    // The pixel pointer lives in the frame record, so the pixels go before it.
    if (*frame)
        JUL_Free((*frame)->data);
    JUL_Free(*frame);
    JUL_Free(*shared);
    *frame = nullptr;
    *shared = nullptr;
}

int alloc_frame_pixels(CFTraceVoid& trace, video_frame* frame, int format, int stride) {
    frame->pixel_format = format;
    frame->stride = stride;
    // A stride of 7680 and 1080 rows give 8294400 bytes.
    frame->size = stride * frame->height;
    frame->data = static_cast<uint8_t*>(JUL_Alloc(size_t(frame->size)));
    if (!frame->data) {
        trace.error("JUL_Alloc", "OUT_OF_MEMORY(%d)", frame->size);
        return CODEC_ERR_OUT_OF_MEMORY;
    }
    return CODEC_OK;
}
