// Braidel: the muxer library's boundary. One handle writes H.264 video and AAC
// or MP3 audio into one MP4, AVI or FLV file.
#pragma once
#include <cstdint>

#include "harnet.h"
#include "morvane.h"  // h264_packet, aac_packet, mp3_packet

#define BRAIDEL_API extern "C" __attribute__((visibility("default")))

typedef void* muxer_handle;

enum muxer_type : int32_t {
    MUXER_TYPE_MP4 = 0,
    MUXER_TYPE_AVI = 1,
    MUXER_TYPE_FLV = 2,
};

enum muxer_video_codec : int32_t {
    MUXER_VIDEO_H264 = 1,
};

enum muxer_audio_codec : int32_t {
    MUXER_AUDIO_AAC = 1,
    MUXER_AUDIO_MP3 = 2,
};

struct video_format {
    int32_t codec;  // muxer_video_codec
    int32_t width;
    int32_t height;
    int32_t fps;
};

struct audio_format {
    int32_t codec;  // muxer_audio_codec
    uint16_t channels;
    uint16_t bits;  // per sample
    int32_t samplerate;
};

// Result of every export; 0 is success.
enum MUXER_Result : int32_t {
    MUXER_OK = 0,
    MUXER_ERR_INVALID_HANDLE = 2,
    MUXER_ERR_NULL_POINTER = 3,
    MUXER_ERR_OUT_OF_MEMORY = 4,
    MUXER_ERR_NOT_STARTED = 5,
    MUXER_ERR_ALREADY_STARTED = 6,
    MUXER_ERR_FILE_NAME = 7,
    MUXER_ERR_EMPTY_PACKET = 8,
    MUXER_ERR_NO_VIDEO_FORMAT = 9,
    MUXER_ERR_VIDEO_CODEC = 10,
    MUXER_ERR_VIDEO_CODEC_UNSUPPORTED = 11,
    MUXER_ERR_AUDIO_CODEC = 12,
    MUXER_ERR_AUDIO_CODEC_UNSUPPORTED = 13,
    MUXER_ERR_FPS = 14,
    MUXER_ERR_VIDEO_SIZE = 15,
    MUXER_ERR_CHANNELS = 16,
    MUXER_ERR_BITS = 17,
    MUXER_ERR_SAMPLERATE = 18,
    MUXER_ERR_EXTENSION = 19,
    MUXER_ERR_NO_AUDIO = 20,
    MUXER_ERR_MP4_CREATE = 21,
    MUXER_ERR_FLV_NO_PARAMETER_SETS = 23,
    MUXER_ERR_NO_START_CODE = 24,
    MUXER_ERR_MP4_NO_SPS = 25,
    MUXER_ERR_MP4_NO_AUDIO_TRACK = 26,
    MUXER_ERR_MP4_VIDEO_TRACK = 27,
    MUXER_ERR_MP4_AUDIO_TRACK = 28,
    MUXER_ERR_FF_ALLOC_CONTEXT = 29,
    MUXER_ERR_FF_NEW_STREAM = 30,
    MUXER_ERR_FF_OPEN_FILE = 31,
    MUXER_ERR_FF_WRITE_HEADER = 32,
    MUXER_ERR_FF_WRITE_PACKET = 33,
};

// A muxer_type other than 0, 1 or 2 gives null.
BRAIDEL_API muxer_handle MUXER_Create(int32_t type, JUL_LOG log);
// Destroys the muxer (finishing its file if it was not cleaned up) and clears
// *handle.
BRAIDEL_API int32_t MUXER_Delete(muxer_handle* handle);
// `file` is UTF-16 and must end in the container's extension; `audio` may be
// null for a file without sound.
BRAIDEL_API int32_t MUXER_Startup(muxer_handle handle, const char16_t* file, const video_format* video,
                                  const audio_format* audio);
// Finishes and closes the file; the handle may be started again.
BRAIDEL_API int32_t MUXER_Cleanup(muxer_handle handle);
// One access unit in Annex-B form, `msec` its capture time.
BRAIDEL_API int32_t MUXER_WriteVideo(muxer_handle handle, int64_t msec, const h264_packet* packet);
// An aac_packet or an mp3_packet, as the muxer was started.
BRAIDEL_API int32_t MUXER_WriteAudio(muxer_handle handle, int64_t msec, const void* packet);
