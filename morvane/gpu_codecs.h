// The implementations behind the codec types: software, Quick Sync (in
// quicksync/) and NVIDIA (in nvidia/).
#pragma once
#include "harnet.h"
#include "morvane/software/video_decode.h"
#include "morvane/software/video_encode.h"

// The implementation for a codec type: software for 0 and 1, Quick Sync for 2,
// NVIDIA for 3; null for any other type or when memory is short.
CVideoDecode* make_video_codec(int type, JUL_LOG log, const void* owner, CVideoDecode*);
CVideoEncode* make_video_codec(int type, JUL_LOG log, const void* owner, CVideoEncode*);
