#include "morvane/codec_object.h"

#include "common/live_registry.h"

namespace {

LiveRegistry& live_objects() {
    static LiveRegistry registry;
    return registry;
}

bool is_handle_of(const void* handle, const char* const* accepted) {
    if (!live_objects().contains(handle))
        return false;
    return class_name_accepted(static_cast<const CCodecObject*>(handle)->class_name(), accepted);
}

const char* const kDecoderNames[] = {"CVideoDecodeImpl", nullptr};
const char* const kEncoderNames[] = {"CVideoEncodeImpl", nullptr};
const char* const kAudioNames[] = {"CFAACEncode", "CLAMEEncode", nullptr};

}  // namespace

CCodecObject::CCodecObject() { live_objects().add(this); }

CCodecObject::~CCodecObject() { live_objects().remove(this); }

bool is_decoder_handle(const void* handle) { return is_handle_of(handle, kDecoderNames); }
bool is_encoder_handle(const void* handle) { return is_handle_of(handle, kEncoderNames); }
bool is_audio_handle(const void* handle) { return is_handle_of(handle, kAudioNames); }
