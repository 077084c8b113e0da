/*
 * Checks the arguments of each decoder call and passes the call on to the attached implementation.
 * create only records the codec choice; initialize attaches and starts an implementation, and
 * deinitialize stops and deletes it. fill_frame and post_frame are refused until a start has
 * succeeded, and they compete for the same frame flag. Results are assigned before they are
 * returned because the trace holds a pointer to the variable.
 */
#include "morvane/video_decode_impl.h"

#include "morvane/gpu_codecs.h"

CVideoDecodeImpl* CVideoDecodeImpl::create(int type, JUL_LOG log) {
    codec_choice choice{};
    if (!choose_video_codec(type, log, "DEC_Video_Create", &choice))
        return nullptr;
    auto* decoder = new (std::nothrow) CVideoDecodeImpl(log, choice);
    if (!decoder)
        JUL_Log_PrintW(log, LOG_LEVEL_ERROR, u"DEC_Video_Create::new(CVideoDecodeImpl): out of memory");
    return decoder;
}

int CVideoDecodeImpl::initialize(int actual_width, int actual_height, int target_width, int target_height,
                                 decode_callback callback, void* userdata, d3d9_shared_surface** shared) {
    int result = CODEC_OK;
    CFTrace<int> trace(this, log_, "CVideoDecodeImpl::initialize", &result, LOG_LEVEL_TRACE);
    trace.start("actual: {%d, %d}, target: {%d, %d}, callback: 0x%p, userdata: 0x%p", actual_width, actual_height,
                target_width, target_height, reinterpret_cast<void*>(callback), userdata);
    // A start that fails with no fallback left keeps impl_ set, so the caller has to deinitialize
    // before trying again.
    if (impl_)
        return result = CODEC_ERR_ALREADY_STARTED;
    // Only the target has to be even: 1921x1081 scaled to 1280x720 passes, while a target of
    // 1281x720 is refused.
    if (actual_width <= 0 || actual_height <= 0 || target_width <= 0 || target_height <= 0 || target_width % 2 ||
        target_height % 2)
        return result = CODEC_ERR_INVALID_SIZE;
    // This lambda can run twice, first on a GPU decoder and then on its software replacement, with
    // the same arguments.
    return result = start_implementation(trace, [&](CVideoDecode* decoder) {
               return decoder->initialize(actual_width, actual_height, target_width, target_height, callback,
                                          userdata, shared);
           });
}

int CVideoDecodeImpl::deinitialize() {
    int result = CODEC_OK;
    CFTrace<int> trace(this, log_, "CVideoDecodeImpl::deinitialize", &result, LOG_LEVEL_TRACE);
    trace.start("decObject: 0x%p", static_cast<void*>(impl_));
    stop_implementation();
    return result;
}

int CVideoDecodeImpl::fill_frame(int width, int height, int step, int format, const void* data, video_frame** frame) {
    int result = CODEC_OK;
    CFTrace<int> trace(this, log_, "CVideoDecodeImpl::fill_frame", &result, LOG_LEVEL_TRACE);
    trace.start("width: %d, height: %d, step: %d, format: %d, data: 0x%p", width, height, step, format, data);
    if (!started())
        return result = CODEC_ERR_NOT_STARTED;
    // Reads impl_, so it has to follow the started() check. Filling is offered on the software
    // decoder only.
    if (impl_->codec_type() != VIDEO_CODEC_TYPE_SOFTWARE)
        return result = CODEC_ERR_INVALID_HANDLE;
    return result = fill_under_flag(width, height, step, format, data,
                                    [&] { return impl_->fill_frame(width, height, step, format, data, frame); });
}

int CVideoDecodeImpl::post_frame(int64_t msec, int format, int size, const void* data) {
    int result = CODEC_OK;
    CFTrace<int> trace(this, log_, "CVideoDecodeImpl::post_frame", &result, LOG_LEVEL_TRACE);
    trace.start("msec: %lld, format: %d, size: %d, data: 0x%p", (long long)msec, format, size, data);
    if (!started())
        return result = CODEC_ERR_NOT_STARTED;
    if (format != DECODE_INPUT_MJPEG && format != DECODE_INPUT_YUYV422)
        return result = CODEC_ERR_INPUT_FORMAT;
    if (size <= 0)
        return result = CODEC_ERR_INVALID_SIZE;
    if (!data)
        return result = CODEC_ERR_NULL_POINTER;
    // After a successful post both flags stay taken until the worker has run the callback; a
    // second post before then gets CODEC_ERR_POST_BUSY.
    return result = post_under_flags([&] { return impl_->post_frame(msec, format, size, data); });
}
