// The implementations behind the codec types. The NVIDIA codecs go as far as
// loading their driver libraries by name and reporting what is missing; their
// pictures need GPU pipelines this build does not carry, so once the drivers
// load they still answer "unsupported", and an automatic choice goes on to
// software. The Quick Sync codecs live in quicksync/.
#pragma once
#include "harnet.h"
#include "morvane/software/video_decode.h"
#include "morvane/software/video_encode.h"

// The implementation for a codec type: software for 0 and 1, Quick Sync for 2,
// NVIDIA for 3; null for any other type or when memory is short.
CVideoDecode* make_video_codec(int type, JUL_LOG log, const void* owner, CVideoDecode*);
CVideoEncode* make_video_codec(int type, JUL_LOG log, const void* owner, CVideoEncode*);
