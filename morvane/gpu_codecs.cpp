/*
 * Turns a codec type into a new decoder or encoder, which the caller then owns. The last parameter
 * of both make_video_codec overloads is never read: its static type alone selects the overload, so
 * a typed null pointer will do.
 */
#include "morvane/gpu_codecs.h"

#include <new>

#include "morvane/nvidia/nv_decode.h"
#include "morvane/nvidia/nv_encode.h"
#include "morvane/quicksync/qsv_decode.h"
#include "morvane/quicksync/qsv_encode.h"

CVideoDecode* make_video_codec(int type, JUL_LOG log, const void* owner, CVideoDecode*) {
    switch (type) {
    // No adapter is probed for AUTO here; a caller that wants a GPU codec must pass its explicit
    // type.
    case VIDEO_CODEC_TYPE_AUTO:
    case VIDEO_CODEC_TYPE_SOFTWARE: return new (std::nothrow) CVideoDecode(log, owner);
    case VIDEO_CODEC_TYPE_QSV: return new (std::nothrow) CQSVDecode(log, owner);
    case VIDEO_CODEC_TYPE_NVIDIA: return new (std::nothrow) CNVDecode(log, owner);
    default: return nullptr;
    }
}

CVideoEncode* make_video_codec(int type, JUL_LOG log, const void* owner, CVideoEncode*) {
    switch (type) {
    case VIDEO_CODEC_TYPE_AUTO:
    case VIDEO_CODEC_TYPE_SOFTWARE: return new (std::nothrow) CVideoEncode(log, owner);
    case VIDEO_CODEC_TYPE_QSV: return new (std::nothrow) CQSVEncode(log, owner);
    case VIDEO_CODEC_TYPE_NVIDIA: return new (std::nothrow) CNVEncode(log, owner);
    default: return nullptr;
    }
}
