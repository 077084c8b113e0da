/*
 * Tells codec handles apart by class name, after the live set has confirmed the pointer.
 */
#include "morvane/codec_object.h"

namespace {

const char* const kDecoderNames[] = {"CVideoDecodeImpl", nullptr};
const char* const kEncoderNames[] = {"CVideoEncodeImpl", nullptr};
// The null ends the search; a class missing from its table has its handles refused.
const char* const kAudioNames[] = {"CFAACEncode", "CLAMEEncode", nullptr};

}  // namespace

bool is_decoder_handle(const void* handle) { return CCodecObject::accepts(handle, kDecoderNames); }
bool is_encoder_handle(const void* handle) { return CCodecObject::accepts(handle, kEncoderNames); }
bool is_audio_handle(const void* handle) { return CCodecObject::accepts(handle, kAudioNames); }
