// Objects handed out as codec handles. Each registers itself while alive, so
// the handle checks refuse null, foreign, freed or wrong-kind pointers without
// reading them.
#pragma once

class CCodecObject {
public:
    CCodecObject();
    virtual ~CCodecObject();
    CCodecObject(const CCodecObject&) = delete;
    CCodecObject& operator=(const CCodecObject&) = delete;

    virtual const char* class_name() const = 0;
};

// Whether `handle` is a live object of the classes each export family accepts:
// "CVideoDecodeImpl", "CVideoEncodeImpl", or "CFAACEncode"/"CLAMEEncode".
bool is_decoder_handle(const void* handle);
bool is_encoder_handle(const void* handle);
bool is_audio_handle(const void* handle);
