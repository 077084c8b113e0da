// Objects handed out as codec handles, checked against the live set before any
// pointer is read.
#pragma once
#include "common/live_registry.h"

using CCodecObject = LiveObject<struct MorvaneHandles>;

// Whether `handle` is a live object of the classes each export family accepts:
// "CVideoDecodeImpl", "CVideoEncodeImpl", or "CFAACEncode"/"CLAMEEncode".
bool is_decoder_handle(const void* handle);
bool is_encoder_handle(const void* handle);
bool is_audio_handle(const void* handle);
