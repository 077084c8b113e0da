// The implementations behind the codec types: software, Quick Sync (in
// quicksync/) and NVIDIA (in nvidia/).
#pragma once
#include "harnet.h"
#include "morvane/software/video_decode.h"
#include "morvane/software/video_encode.h"

// The implementation for a codec type: software for VIDEO_CODEC_TYPE_AUTO and
// VIDEO_CODEC_TYPE_SOFTWARE, Quick Sync for VIDEO_CODEC_TYPE_QSV, NVIDIA for
// VIDEO_CODEC_TYPE_NVIDIA; null for any other type or when memory is short.
CVideoDecode* make_video_codec(int type, JUL_LOG log, const void* owner, CVideoDecode*);
CVideoEncode* make_video_codec(int type, JUL_LOG log, const void* owner, CVideoEncode*);
