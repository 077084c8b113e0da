// The encoder handle: picks an implementation by codec type, falls back to
// software when an automatically chosen GPU encoder fails to start, and lets
// one frame at a time be in flight.
#pragma once
#include <cstdint>

#include "morvane/software/video_encode.h"
#include "morvane/video_codec_facade.h"

class CVideoEncodeImpl : public CVideoCodecFacade<CVideoEncode> {
public:
    // The Create export: null when the type is refused or memory is short.
    static CVideoEncodeImpl* create(int type, JUL_LOG log);

    const char* class_name() const override { return "CVideoEncodeImpl"; }

    int initialize(int width, int height, int fps, int rc_mode, int rc_value, encode_callback callback, void* userdata,
                   d3d9_shared_surface** shared);
    int deinitialize();
    int fill_frame(int width, int height, int step, int format, const void* data, video_frame** frame);
    int post_frame(int64_t msec, video_frame* frame, unsigned char force_key);

private:
    using CVideoCodecFacade::CVideoCodecFacade;
};
