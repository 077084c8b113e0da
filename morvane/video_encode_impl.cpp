/*
 * Carries encoder calls from the handle to whichever implementation initialize managed to start. A
 * caller creates the handle, initializes it, then fills and posts frames, and deinitializes it to
 * stop; the handle can then be initialized again. The codec type outlives the implementation, so
 * after a fallback a later initialize goes straight to software.
 */
#include "morvane/video_encode_impl.h"

#include "morvane/gpu_codecs.h"

CVideoEncodeImpl* CVideoEncodeImpl::create(int type, JUL_LOG log) {
    codec_choice choice{};
    if (!choose_video_codec(type, log, "ENC_Video_Create", &choice))
        return nullptr;
    auto* encoder = new (std::nothrow) CVideoEncodeImpl(log, choice);
    if (!encoder)
        JUL_Log_PrintW(log, LOG_LEVEL_ERROR, u"ENC_Video_Create::new(CVideoEncodeImpl): out of memory");
    return encoder;
}

int CVideoEncodeImpl::initialize(int width, int height, int fps, int rc_mode, int rc_value, encode_callback callback,
                                 void* userdata, d3d9_shared_surface** shared) {
    int result = CODEC_OK;
    CFTrace<int> trace(this, log_, "CVideoEncodeImpl::initialize", &result, LOG_LEVEL_TRACE);
    trace.info("width: %d, height: %d, fps: %d, rc: {%d, %d}, callback: 0x%p, userdata: 0x%p", width, height, fps,
               rc_mode, rc_value, reinterpret_cast<void*>(callback), userdata);
    // Tests for an attached implementation, not a running one: one left behind by a failed start
    // also blocks here until deinitialize removes it.
    if (impl_)
        return result = CODEC_ERR_ALREADY_STARTED;
    // Unlike the decoder's target size, odd sizes are let through to the implementation, and so
    // are rc_mode and rc_value whatever they hold.
    if (width <= 0 || height <= 0)
        return result = CODEC_ERR_INVALID_SIZE;
    if (fps <= 0)
        return result = CODEC_ERR_INVALID_FPS;
    return result = start_implementation(trace, [&](CVideoEncode* encoder) {
               return encoder->initialize(width, height, fps, rc_mode, rc_value, callback, userdata, shared);
           });
}

int CVideoEncodeImpl::deinitialize() {
    int result = CODEC_OK;
    CFTrace<int> trace(this, log_, "CVideoEncodeImpl::deinitialize", &result, LOG_LEVEL_TRACE);
    // Traced before the stop, which resets impl_ to null. With nothing attached the stop does
    // nothing and the result is still CODEC_OK.
    trace.start("encObject: 0x%p", static_cast<void*>(impl_));
    stop_implementation();
    return result;
}

int CVideoEncodeImpl::fill_frame(int width, int height, int step, int format, const void* data, video_frame** frame) {
    int result = CODEC_OK;
    CFTrace<int> trace(this, log_, "CVideoEncodeImpl::fill_frame", &result, LOG_LEVEL_TRACE);
    trace.start("width: %d, height: %d, step: %d, format: %d, data: 0x%p", width, height, step, format, data);
    // The only condition on the implementation is that it has started; GPU encoders accept fills
    // too, unlike GPU decoders.
    if (!started())
        return result = CODEC_ERR_NOT_STARTED;
    return result = fill_under_flag(width, height, step, format, data,
                                    [&] { return impl_->fill_frame(width, height, step, format, data, frame); });
}

int CVideoEncodeImpl::post_frame(int64_t msec, video_frame* frame, unsigned char force_key) {
    int result = CODEC_OK;
    CFTrace<int> trace(this, log_, "CVideoEncodeImpl::post_frame", &result, LOG_LEVEL_TRACE);
    trace.start();
    if (!started())
        return result = CODEC_ERR_NOT_STARTED;
    if (!frame)
        return result = CODEC_ERR_NULL_POINTER;
    // If the implementation refuses the frame, both flags are released at once, so the caller may
    // post again without waiting for a callback.
    return result = post_under_flags([&] { return impl_->post_frame(msec, frame, force_key); });
}
