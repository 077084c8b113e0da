// What both renderers' own steps share: their records' allocation and the
// readiness of a camera's picture for a photo.
#pragma once
#include <new>
#include <utility>

#include "common/trace.h"
#include "pentrel.h"

// A record of a renderer's own, or null after an error line.
template <class Record, class... Args>
Record* new_record(CFTraceVoid& trace, Args&&... args) {
    auto* record = new (std::nothrow) Record(std::forward<Args>(args)...);
    if (!record)
        trace.error("JUL_Alloc", "OUT_OF_MEMORY");
    return record;
}

// A camera's picture for a photo: 35 (and an error line) before its first
// frame; a size of 0 x 0 asks for the camera's natural one.
inline int ready_camera_picture(bool has_frame, int number, int natural_width, int natural_height, int* width,
                                int* height, CFTraceVoid& trace) {
    if (!has_frame) {
        trace.error(nullptr, "%dth camera frame is not updated", number);
        return JGL_ERR_NO_FRAME;
    }
    if (*width == 0 && *height == 0) {
        *width = natural_width;
        *height = natural_height;
    }
    return JGL_OK;
}
