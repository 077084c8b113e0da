// The codec choice shared by DEC_Video_Create and ENC_Video_Create.
#pragma once
#include "harnet.h"

struct codec_choice {
    int type;        // VIDEO_CODEC_TYPE to start with
    bool automatic;  // the caller asked for VIDEO_CODEC_TYPE_AUTO: fall back to software
};

// False when the requested type is refused: -1, or a GPU type that the
// machine's adapter does not match. `create_name` prefixes the adapter line
// ("DEC_Video_Create").
bool choose_video_codec(int requested, JUL_LOG log, const char* create_name, codec_choice* choice);
