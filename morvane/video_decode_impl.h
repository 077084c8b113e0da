// The decoder handle: picks an implementation by codec type, falls back to
// software when an automatically chosen GPU decoder fails to start, and lets
// one frame at a time be in flight.
#pragma once
#include <cstdint>

#include "morvane/software/video_decode.h"
#include "morvane/video_codec_facade.h"

class CVideoDecodeImpl : public CVideoCodecFacade<CVideoDecode> {
public:
    // The Create export: null when the type is refused or memory is short.
    static CVideoDecodeImpl* create(int type, JUL_LOG log);

    const char* class_name() const override { return "CVideoDecodeImpl"; }

    int initialize(int actual_width, int actual_height, int target_width, int target_height, decode_callback callback,
                   void* userdata, d3d9_shared_surface** shared);
    int deinitialize();
    int fill_frame(int width, int height, int step, int format, const void* data, video_frame** frame);
    int post_frame(int64_t msec, int format, int size, const void* data);

private:
    using CVideoCodecFacade::CVideoCodecFacade;
};
