// Muxer exports: each checks its handle, then its arguments, then forwards.
#include <new>

#include "braidel.h"
#include "common/export_guard.h"
#include "braidel/avi.h"
#include "braidel/flv.h"
#include "braidel/mp4.h"
#include "braidel/muxer.h"

namespace {

// The cast itself tests nothing, so the handle is checked first; MUXER_Delete turns the null into
// MUXER_ERR_INVALID_HANDLE.
CMuxer* as_muxer(void* handle) { return is_muxer_handle(handle) ? static_cast<CMuxer*>(handle) : nullptr; }

// Runs one muxer operation; no exception crosses the boundary.
constexpr ExportGuard<PlainRef<CMuxer, as_muxer>> forward(MUXER_ERR_INVALID_HANDLE, MUXER_ERR_OUT_OF_MEMORY);

// The first rule broken decides the code. The codec is tested twice: once against what the library
// knows, and last against what this muxer can hold.
int32_t check_video(const CMuxer& muxer, const video_format* video) {
    if (!video)
        return MUXER_ERR_NO_VIDEO_FORMAT;
    if (video->codec != MUXER_VIDEO_H264)
        return MUXER_ERR_VIDEO_CODEC;
    if (video->width < 1 || video->height < 1)
        return MUXER_ERR_VIDEO_SIZE;
    if (video->fps < 1)
        return MUXER_ERR_FPS;
    if (!muxer.supports_video_codec(video->codec))
        return MUXER_ERR_VIDEO_CODEC_UNSUPPORTED;
    return MUXER_OK;
}

int32_t check_audio(const CMuxer& muxer, const audio_format* audio) {
    // Null means a recording without sound, and initialize gets the same null.
    if (!audio)
        return MUXER_OK;
    if (audio->codec != MUXER_AUDIO_AAC && audio->codec != MUXER_AUDIO_MP3)
        return MUXER_ERR_AUDIO_CODEC;
    if (audio->bits == 0)
        return MUXER_ERR_BITS;
    if (audio->channels == 0)
        return MUXER_ERR_CHANNELS;
    // A negative rate would become a negative time base.
    if (audio->samplerate < 1)
        return MUXER_ERR_SAMPLERATE;
    // A codec known above may still not fit the container: AAC for CAVI, which takes MP3 alone,
    // ends here.
    if (!muxer.supports_audio_codec(audio->codec))
        return MUXER_ERR_AUDIO_CODEC_UNSUPPORTED;
    return MUXER_OK;
}

// An unknown type gives null just as a failed allocation does, so MUXER_Create answers both alike.
CMuxer* new_muxer(int32_t type, JUL_LOG log) {
    switch (type) {
    case MUXER_TYPE_MP4:
        return new (std::nothrow) CMP4(log);
    case MUXER_TYPE_AVI:
        return new (std::nothrow) CAVI(log);
    case MUXER_TYPE_FLV:
        return new (std::nothrow) CFLV(log);
    default:
        return nullptr;
    }
}

}  // namespace

BRAIDEL_API muxer_handle MUXER_Create(int32_t type, JUL_LOG log) {
    CMuxer* muxer = nullptr;
    // The nothrow new covers only the allocation; an exception from a constructor is caught here
    // and leaves muxer null.
    try {
        muxer = new_muxer(type, log);
    } catch (...) {
    }
    if (!muxer)
        JUL_Log_PrintW(log, LOG_LEVEL_ERROR, u"MUX_Create::new(): out of memory");
    return muxer;
}

// Takes the handle's address so that the caller's variable can be set to null; a second call with
// that variable then gets MUXER_ERR_INVALID_HANDLE instead of deleting twice.
BRAIDEL_API int32_t MUXER_Delete(muxer_handle* handle) {
    CMuxer* muxer = handle ? as_muxer(*handle) : nullptr;
    if (!muxer)
        return MUXER_ERR_INVALID_HANDLE;
    try {
        delete muxer;
    } catch (...) {
    }
    *handle = nullptr;
    return MUXER_OK;
}

BRAIDEL_API int32_t MUXER_Startup(muxer_handle handle, const char16_t* file, const video_format* video,
                                  const audio_format* audio) {
    // The formats are checked inside the lambda because the checks ask the muxer itself which
    // codecs it supports.
    return forward(handle, {{file != nullptr, MUXER_ERR_NULL_POINTER}}, [&](CMuxer& muxer) -> int32_t {
        if (int32_t result = check_video(muxer, video))
            return result;
        if (int32_t result = check_audio(muxer, audio))
            return result;
        return muxer.initialize(file, video, audio);
    });
}

// Ends the recording but keeps the object: the handle must still go to MUXER_Delete.
BRAIDEL_API int32_t MUXER_Cleanup(muxer_handle handle) {
    return forward(handle, [](CMuxer& muxer) { return muxer.deinitialize(); });
}

BRAIDEL_API int32_t MUXER_WriteVideo(muxer_handle handle, int64_t msec, const h264_packet* packet) {
    return forward(handle, {{packet != nullptr, MUXER_ERR_NULL_POINTER}},
                   [&](CMuxer& muxer) { return muxer.write_video_packet(msec, packet); });
}

// The packet's type is not checked here, so the caller must pass the struct that fits the audio
// codec, such as aac_packet for AAC.
BRAIDEL_API int32_t MUXER_WriteAudio(muxer_handle handle, int64_t msec, const void* packet) {
    return forward(handle, {{packet != nullptr, MUXER_ERR_NULL_POINTER}},
                   [&](CMuxer& muxer) { return muxer.write_audio_packet(msec, packet); });
}
