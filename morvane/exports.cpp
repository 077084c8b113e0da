// Codec exports: each checks its handle, then forwards to one method of the
// handle's object, which checks the arguments in order (null outputs are
// optional here). No exception leaves.
#include <new>

#include "common/export_guard.h"
#include "morvane.h"
#include "morvane/codec_object.h"
#include "morvane/software/faac_encode.h"
#include "morvane/software/lame_encode.h"
#include "morvane/video_decode_impl.h"
#include "morvane/video_encode_impl.h"

namespace {

// For exports that do not go through an ExportGuard. The type of on_exception is also the return
// type, which is why callers spell out decoder_handle(nullptr) or int32_t(...) instead of passing
// a bare constant.
template <typename Call, typename Result>
Result guarded(Call call, Result on_exception) {
    try {
        return call();
    } catch (...) {
        return on_exception;
    }
}

// The cast goes through CCodecObject because that is the pointer type the Create exports turn into
// a handle. Casting void* straight to CVideoDecodeImpl would give a wrong address if the base did
// not sit at offset 0. The check comes first, so a refused handle is not cast at all.
CVideoDecodeImpl* as_decoder(void* handle) {
    return is_decoder_handle(handle) ? static_cast<CVideoDecodeImpl*>(static_cast<CCodecObject*>(handle)) : nullptr;
}

CVideoEncodeImpl* as_encoder(void* handle) {
    return is_encoder_handle(handle) ? static_cast<CVideoEncodeImpl*>(static_cast<CCodecObject*>(handle)) : nullptr;
}

// Both CFAACEncode and CLAMEEncode are reached through their common base, so the audio exports
// need no switch on the codec.
CAudioEncode* as_audio_encoder(void* handle) {
    return is_audio_handle(handle) ? static_cast<CAudioEncode*>(static_cast<CCodecObject*>(handle)) : nullptr;
}

// An exception (memory, in practice) never crosses the boundary.
constexpr ExportGuard<PlainRef<CVideoDecodeImpl, as_decoder>> decoder_call(CODEC_ERR_INVALID_HANDLE,
                                                                            CODEC_ERR_OUT_OF_MEMORY);
constexpr ExportGuard<PlainRef<CVideoEncodeImpl, as_encoder>> encoder_call(CODEC_ERR_INVALID_HANDLE,
                                                                            CODEC_ERR_OUT_OF_MEMORY);
constexpr ExportGuard<PlainRef<CAudioEncode, as_audio_encoder>> audio_call(CODEC_ERR_INVALID_HANDLE,
                                                                            CODEC_ERR_OUT_OF_MEMORY);

// Deletes the object a handle variable names and clears the variable.
template <typename Check>
int32_t delete_handle(void** variable, Check is_handle) {
    // The variable's address is tested before it is read. A refused handle is neither deleted nor
    // cleared.
    if (!variable || !is_handle(*variable))
        return CODEC_ERR_INVALID_HANDLE;
    // Deletes through the base class, which therefore needs a virtual destructor. Only the
    // caller's variable is nulled afterwards; other copies of the handle dangle.
    delete static_cast<CCodecObject*>(*variable);
    *variable = nullptr;
    return CODEC_OK;
}

}  // namespace

// The upcast to CCodecObject must stay: the result becomes a void*, and as_decoder and
// delete_handle cast it back to exactly that type. A null from create stays null through the cast.
// The new object still needs DEC_Video_Startup.
MORVANE_API decoder_handle DEC_Video_Create(int type, void* log) {
    return guarded([&]() -> decoder_handle { return static_cast<CCodecObject*>(CVideoDecodeImpl::create(type, log)); },
                   decoder_handle(nullptr));
}

// An exception during the delete is answered with the same code as a bad handle, so the two cannot
// be told apart by the result.
MORVANE_API int32_t DEC_Video_Delete(decoder_handle* handle) {
    return guarded([&] { return delete_handle(handle, is_decoder_handle); }, int32_t(CODEC_ERR_INVALID_HANDLE));
}

// A refused handle answers VIDEO_CODEC_TYPE_NONE, which is -1, and not a CODEC_Result; an error
// code such as 4 could be mistaken for a codec type.
MORVANE_API int DEC_Video_GetDecodec(decoder_handle handle) {
    auto* decoder = as_decoder(handle);
    return decoder ? decoder->codec_type() : VIDEO_CODEC_TYPE_NONE;
}

// Takes two sizes: actual is the source picture's, target the size asked for the output. The
// callback and userdata given here serve the later DEC_Video_Decode calls, which carry none of
// their own.
MORVANE_API int32_t DEC_Video_Startup(decoder_handle handle, int actual_width, int actual_height, int target_width,
                                      int target_height, decode_callback callback, void* userdata,
                                      d3d9_shared_surface** shared) {
    return decoder_call(handle, [&](CVideoDecodeImpl& decoder) {
        return decoder.initialize(actual_width, actual_height, target_width, target_height, callback, userdata,
                                  shared);
    });
}

// Ends what Startup began but keeps the object, so the handle still has to be given to
// DEC_Video_Delete.
MORVANE_API int32_t DEC_Video_Cleanup(decoder_handle handle) {
    return decoder_call(handle, [&](CVideoDecodeImpl& decoder) { return decoder.deinitialize(); });
}

// Hands over a picture directly, with its own size, row step and format, where DEC_Video_Decode
// takes a packet.
MORVANE_API int32_t DEC_Video_FillFrame(decoder_handle handle, int width, int height, int step, int format,
                                        const void* data, video_frame** frame) {
    return decoder_call(handle, [&](CVideoDecodeImpl& decoder) {
        return decoder.fill_frame(width, height, step, format, data, frame);
    });
}

// The result tells whether the packet was accepted; the decoded picture and its own result arrive
// later through the callback, on the worker thread.
MORVANE_API int32_t DEC_Video_Decode(decoder_handle handle, int64_t msec, int format, int size, const void* data) {
    return decoder_call(handle,
                        [&](CVideoDecodeImpl& decoder) { return decoder.post_frame(msec, format, size, data); });
}

// Mirrors DEC_Video_Create, with the same upcast for as_encoder to undo.
MORVANE_API encoder_handle ENC_Video_Create(int type, void* log) {
    return guarded([&]() -> encoder_handle { return static_cast<CCodecObject*>(CVideoEncodeImpl::create(type, log)); },
                   encoder_handle(nullptr));
}

MORVANE_API int32_t ENC_Video_Delete(encoder_handle* handle) {
    return guarded([&] { return delete_handle(handle, is_encoder_handle); }, int32_t(CODEC_ERR_INVALID_HANDLE));
}

// Like DEC_Video_GetDecodec, answers -1 for a handle that as_encoder refuses.
MORVANE_API int ENC_Video_GetEncodec(encoder_handle handle) {
    auto* encoder = as_encoder(handle);
    return encoder ? encoder->codec_type() : VIDEO_CODEC_TYPE_NONE;
}

// rc_value is read according to rc_mode: 2000 with RC_MODE_CBR means 2000 kbit/s, while with
// RC_MODE_CQP the value is a quantiser from 0 to 51.
MORVANE_API int32_t ENC_Video_Startup(encoder_handle handle, int width, int height, int fps, int rc_mode, int rc_value,
                                      encode_callback callback, void* userdata, d3d9_shared_surface** shared) {
    return encoder_call(handle, [&](CVideoEncodeImpl& encoder) {
        return encoder.initialize(width, height, fps, rc_mode, rc_value, callback, userdata, shared);
    });
}

MORVANE_API int32_t ENC_Video_Cleanup(encoder_handle handle) {
    return encoder_call(handle, [&](CVideoEncodeImpl& encoder) { return encoder.deinitialize(); });
}

MORVANE_API int32_t ENC_Video_FillFrame(encoder_handle handle, int width, int height, int step, int format,
                                        const void* data, video_frame** frame) {
    return encoder_call(handle, [&](CVideoEncodeImpl& encoder) {
        return encoder.fill_frame(width, height, step, format, data, frame);
    });
}

// Posts a frame for the worker thread; the H.264 packet comes back through the callback given at
// Startup, not through this call.
MORVANE_API int32_t ENC_Video_Encode(encoder_handle handle, int64_t msec, video_frame* frame, unsigned char force_key) {
    return encoder_call(handle,
                        [&](CVideoEncodeImpl& encoder) { return encoder.post_frame(msec, frame, force_key); });
}

// Unlike the video exports, this picks the class itself. The nothrow new turns a failed allocation
// into null, which is logged; an exception from a constructor goes to guarded instead and returns
// null without that line.
MORVANE_API audio_encoder_handle ENC_Audio_Create(int type, void* log) {
    return guarded(
        [&]() -> audio_encoder_handle {
            CAudioEncode* encoder = nullptr;
            if (type == AUDIO_CODEC_AAC)
                encoder = new (std::nothrow) CFAACEncode(log);
            else if (type == AUDIO_CODEC_MP3)
                encoder = new (std::nothrow) CLAMEEncode(log);
            // One line for an unknown type and a failed allocation alike.
            if (!encoder)
                JUL_Log_PrintW(log, LOG_LEVEL_ERROR, u"ENC_Audio_Create::new(CXXXEncode): out of memory");
            // Casting a null pointer gives null, so the failure needs no separate return.
            return static_cast<CCodecObject*>(encoder);
        },
        audio_encoder_handle(nullptr));
}

MORVANE_API int32_t ENC_Audio_Delete(audio_encoder_handle* handle) {
    return guarded([&] { return delete_handle(handle, is_audio_handle); }, int32_t(CODEC_ERR_INVALID_HANDLE));
}

// -1 marks a refused handle because 0 is already AUDIO_CODEC_AAC.
MORVANE_API int ENC_Audio_GetEncodec(audio_encoder_handle handle) {
    auto* encoder = as_audio_encoder(handle);
    return encoder ? encoder->codec_kind() : -1;
}

MORVANE_API int32_t ENC_Audio_Startup(audio_encoder_handle handle, uint16_t channels, uint16_t bits, int samplerate,
                                      encode_callback callback, void* userdata) {
    return audio_call(handle, [&](CAudioEncode& encoder) {
        const int result = encoder.initialize(channels, bits, samplerate, callback, userdata);
        // The banner is printed only once the encoder has started, and has no effect on the result
        // returned.
        if (result == CODEC_OK)
            encoder.banner();
        return result;
    });
}

MORVANE_API int32_t ENC_Audio_Cleanup(audio_encoder_handle handle) {
    return audio_call(handle, [&](CAudioEncode& encoder) {
        // Whatever deinitialize does, a valid handle gets CODEC_OK unless an exception is thrown.
        encoder.deinitialize();
        return int32_t(CODEC_OK);
    });
}

// As with video, the result covers only the posting of the samples; encoded frames go to the
// Startup callback.
MORVANE_API int32_t ENC_Audio_Encode(audio_encoder_handle handle, int64_t msec, int len, const void* pcm) {
    return audio_call(handle, [&](CAudioEncode& encoder) { return encoder.post_pcm(msec, len, pcm); });
}
