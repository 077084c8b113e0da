// Morvane: the codec library's boundary (video decoders and encoders, audio
// encoders), the records it lends to its callers and its result codes.
#pragma once
#include <cstddef>
#include <cstdint>

#define MORVANE_API extern "C" __attribute__((visibility("default")))

// Pixel layout of a video_frame.
enum frame_pixel_format : int32_t {
    FRAME_PIXEL_RGB24 = 1,
    FRAME_PIXEL_BGR24 = 2,
    FRAME_PIXEL_BGRA = 3,
};

// A picture a codec owns and lends to its caller. Code outside the codec that
// touches the pixels first takes *frame_flag with try_acquire_busy_flag.
struct video_frame {
    volatile int32_t* frame_flag;
    uint32_t time_low;   // encoder: 64-bit millisecond time stamp of the frame
    uint32_t time_high;
    int32_t width;
    int32_t height;
    int32_t pixel_format;  // frame_pixel_format
    int32_t stride;
    int32_t size;          // height x stride
    uint8_t* data;         // JUL_Alloc'd; null for pictures kept on a GPU
    int32_t new_frame;     // decoder: low byte 1 when a new picture is in; encoder: frame rate
    int32_t actual_width;  // decoder: source width; encoder: low byte non-zero forces a key picture
    int32_t actual_height; // decoder only: source height
};
static_assert(offsetof(video_frame, frame_flag) == 0);
static_assert(offsetof(video_frame, time_low) == sizeof(void*));
static_assert(offsetof(video_frame, data) < offsetof(video_frame, new_frame));
static_assert(offsetof(video_frame, new_frame) < offsetof(video_frame, actual_height));

// Where a codec's picture lives: 0 the video_frame in main memory, 1 a shared
// GPU surface, 2 the consumer's OpenGL pixel buffer.
struct d3d9_shared_surface {
    int32_t source_kind;
    void* device;          // kind 1: the device; kind 2: the consumer's GL context
    uintptr_t share;       // kind 1: the surface's share handle; kind 2: the buffer name
    void* surface;         // kind 1 only
    video_frame* frame;
};
static_assert(offsetof(d3d9_shared_surface, frame) == 4 * sizeof(void*));

typedef void* decoder_handle;
typedef void* encoder_handle;
typedef void* audio_encoder_handle;

// Which implementation a video handle uses.
enum VIDEO_CODEC_TYPE : int32_t {
    VIDEO_CODEC_TYPE_NONE = -1,
    VIDEO_CODEC_TYPE_AUTO = 0,  // the adapter's GPU codec, falling back to software
    VIDEO_CODEC_TYPE_SOFTWARE = 1,
    VIDEO_CODEC_TYPE_QSV = 2,
    VIDEO_CODEC_TYPE_NVIDIA = 3,
};

// The rate-control mode given to ENC_Video_Startup, with the meaning of its value.
enum rate_control_mode : int32_t {
    RC_MODE_CBR = 1,  // constant bit rate, kbit/s
    RC_MODE_VBR = 2,  // variable bit rate, kbit/s
    RC_MODE_CQP = 3,  // constant quantiser, the QP (0-51)
    RC_MODE_CRF = 4,  // constant quality, the CRF (0-51)
};

// Format of a packet given to DEC_Video_Decode.
enum decode_input_format : int32_t {
    DECODE_INPUT_MJPEG = 1,    // one JPEG picture
    DECODE_INPUT_YUYV422 = 2,  // packed 4:2:2, rows of width x 2 bytes
};

// Result of every DEC_*, ENC_Video_* and ENC_Audio_* export; 0 is success.
enum CODEC_Result : int32_t {
    CODEC_OK = 0,
    CODEC_ERR_JPEG_PROBE = 1,
    CODEC_ERR_OUT_OF_MEMORY = 2,
    CODEC_ERR_NULL_POINTER = 3,
    CODEC_ERR_INVALID_HANDLE = 4,
    CODEC_ERR_UNSUPPORTED = 5,
    CODEC_ERR_NV12_TO_RGB = 6,
    CODEC_ERR_SIZE_TOO_LARGE = 7,
    CODEC_ERR_INPUT_FORMAT = 8,
    CODEC_ERR_INVALID_SIZE = 9,
    CODEC_ERR_FILL_FORMAT = 10,
    CODEC_ERR_INVALID_FPS = 11,
    CODEC_ERR_RC_MODE = 12,
    CODEC_ERR_RC_CBR_VALUE = 13,
    CODEC_ERR_RC_VBR_VALUE = 14,
    CODEC_ERR_RC_CQP_VALUE = 15,
    CODEC_ERR_RC_CRF_VALUE = 16,
    CODEC_ERR_AUDIO_CHANNELS = 17,
    CODEC_ERR_AUDIO_SAMPLERATE = 18,
    CODEC_ERR_AUDIO_BITS = 19,
    CODEC_ERR_NOT_STARTED = 20,
    CODEC_ERR_ALREADY_STARTED = 21,
    CODEC_ERR_POST_BUSY = 22,
    CODEC_ERR_FRAME_BUSY = 23,
    CODEC_ERR_HIDDEN_WINDOW = 24,
    CODEC_ERR_GL_CONTEXT = 25,
    CODEC_ERR_LOAD_LIBRARY = 26,
    CODEC_ERR_GET_PROC_ADDRESS = 27,
    CODEC_ERR_CREATE_PORT = 28,
    CODEC_ERR_CREATE_THREAD = 29,
    CODEC_ERR_POST_COMPLETION = 30,
    CODEC_ERR_TJ_INIT = 31,
    CODEC_ERR_TJ_DECOMPRESS = 32,
    CODEC_ERR_SWSCALE = 34,
    CODEC_ERR_X264_OPEN = 35,
    CODEC_ERR_X264_PICTURE = 36,
    CODEC_ERR_X264_ENCODE = 37,
    CODEC_ERR_CREATE_D3D9EX = 38,  // the video device could not be initialised (vaInitialize)
    CODEC_ERR_GET_ADAPTER_IDENTIFIER = 40,
    CODEC_ERR_CREATE_DEVICE = 41,  // the adapter's render node could not be opened as a video device
    CODEC_ERR_CREATE_SURFACE = 42,
    CODEC_ERR_BEGIN_SCENE = 44,
    CODEC_ERR_STRETCH_RECT = 45,
    CODEC_ERR_LOCK_RECT = 46,
    CODEC_ERR_MFX_INIT = 47,
    CODEC_ERR_MFX_SET_HANDLE = 48,
    CODEC_ERR_MFX_SET_ALLOCATOR = 49,
    CODEC_ERR_MFX_SYNC = 50,  // also: the encoder has no free surface
    CODEC_ERR_MFX_DECODE_INIT = 51,
    CODEC_ERR_MFX_DECODE_HEADER = 52,
    CODEC_ERR_MFX_DECODE_FRAME = 53,  // also: no picture, or no free surface
    CODEC_ERR_MFX_DECODE_QUERY = 54,
    CODEC_ERR_MFX_ENCODE_INIT = 56,
    CODEC_ERR_MFX_ENCODE_QUERY = 57,
    CODEC_ERR_MFX_QUERY_IOSURF = 58,
    CODEC_ERR_MFX_ENCODE_FRAME = 59,
    CODEC_ERR_MFX_VPP_INIT = 60,
    CODEC_ERR_MFX_VPP_QUERY = 61,
    CODEC_ERR_MFX_VPP_QUERY_IOSURF = 62,
    CODEC_ERR_MFX_VPP_RUN = 63,
    CODEC_ERR_MFX_ALLOC = 64,
    // NVIDIA: the CUDA driver, NVDEC or NVENC call of that name failed.
    CODEC_ERR_CUINIT = 65,
    CODEC_ERR_CUDEVICEGET = 67,
    CODEC_ERR_CUCTXCREATE = 68,
    CODEC_ERR_CUMEMALLOC = 69,
    CODEC_ERR_CUMEMCPYHTOD = 71,
    CODEC_ERR_CUCTXPUSHCURRENT = 72,
    CODEC_ERR_CUCTXSYNCHRONIZE = 73,
    CODEC_ERR_CUMODULELOADDATA = 75,
    CODEC_ERR_CUMODULEGETFUNCTION = 76,
    CODEC_ERR_CULAUNCHKERNEL = 77,
    CODEC_ERR_CUGRAPHICSGLREGISTERBUFFER = 78,
    CODEC_ERR_CUGRAPHICSRESOURCESETMAPFLAGS = 79,
    CODEC_ERR_CUGRAPHICSRESOURCEGETMAPPEDPOINTER = 80,
    CODEC_ERR_CUGRAPHICSMAPRESOURCES = 81,
    CODEC_ERR_CUGLREGISTERBUFFEROBJECT = 82,
    CODEC_ERR_CUGLSETBUFFEROBJECTMAPFLAGS = 83,
    CODEC_ERR_CUGLMAPBUFFEROBJECT = 84,
    CODEC_ERR_CUFUNCSETBLOCKSHAPE = 85,
    CODEC_ERR_CUPARAMSETV = 86,
    CODEC_ERR_CUPARAMSETI = 87,
    CODEC_ERR_CUPARAMSETSIZE = 88,
    CODEC_ERR_CULAUNCHGRIDASYNC = 89,
    CODEC_ERR_CUVIDCREATEDECODER = 91,
    CODEC_ERR_CUVIDDECODEPICTURE = 92,
    CODEC_ERR_CUVIDMAPVIDEOFRAME = 93,
    CODEC_ERR_NVENC_VERSION = 94,  // the call failed or the driver's NVENC is older than ours
    CODEC_ERR_NVENC_CREATE_INSTANCE = 95,
    CODEC_ERR_NVENC_OPEN_SESSION = 96,
    CODEC_ERR_NVENC_PRESET_CONFIG = 102,
    CODEC_ERR_NVENC_INITIALIZE = 103,
    CODEC_ERR_NVENC_REGISTER_RESOURCE = 104,
    CODEC_ERR_NVENC_BITSTREAM_BUFFER = 105,
    CODEC_ERR_NVENC_MAP_INPUT = 106,
    CODEC_ERR_NVENC_ENCODE_PICTURE = 107,
    CODEC_ERR_NVENC_LOCK_BITSTREAM = 108,
    CODEC_ERR_AAC_OPEN = 109,
    CODEC_ERR_AAC_GET_CONFIG = 110,
    CODEC_ERR_AAC_SET_CONFIG = 111,
    CODEC_ERR_AUDIO_ENCODE = 112,  // the audio encoder's encode or flush call failed
    CODEC_ERR_LAME_INIT_PARAMS = 113,
};

enum h264_frame_type : int32_t {
    H264_FRAME_UNKNOWN = 0,
    H264_FRAME_IDR = 1,
    H264_FRAME_I = 2,
    H264_FRAME_P = 3,
    H264_FRAME_B = 4,
};

// One H.264 access unit in Annex-B form; SPS and PPS precede every IDR picture.
struct h264_packet {
    int32_t frame_type;  // h264_frame_type
    int32_t size;
    uint8_t* data;
};

// One encoded audio frame.
struct audio_frame {
    int32_t size;
    uint8_t* data;
};

struct aac_packet {
    int32_t samples;      // PCM samples per encoded frame over all channels
    int32_t config_len;
    uint8_t* config;      // AudioSpecificConfig
    int32_t count;
    audio_frame* frames;  // raw access units, no ADTS header
};

struct mp3_packet {
    int32_t samples;      // PCM samples per channel per frame
    int32_t count;
    audio_frame* frames;
};

enum codec_packet_kind : int32_t {
    CODEC_PACKET_AUDIO = 1,
    CODEC_PACKET_VIDEO = 2,
};

// Codec of a codec_packet: video is always H.264; audio numbers AAC and MP3
// as the muxer does.
enum codec_packet_codec : int32_t {
    CODEC_PACKET_H264 = 1,
    CODEC_PACKET_AAC = 1,
    CODEC_PACKET_MP3 = 2,
};

// What an encode_callback receives. The muxer's write functions take the
// address of the payload.
struct codec_packet {
    int32_t kind;   // codec_packet_kind
    int32_t codec;  // codec_packet_codec
    union {
        h264_packet h264;
        aac_packet aac;
        mp3_packet mp3;
        uintptr_t words[5];
    } payload;
};
static_assert(sizeof(codec_packet::payload) == 5 * sizeof(void*));

// Chosen at ENC_Audio_Create and answered by ENC_Audio_GetEncodec.
enum audio_codec : int32_t {
    AUDIO_CODEC_AAC = 0,
    AUDIO_CODEC_MP3 = 1,
};

// Both callbacks run on the codec's worker thread. The frame, the packet and
// the packet's data stay the codec's and are valid only while the call runs.
typedef void (*decode_callback)(int32_t result, int64_t msec, video_frame* frame, void* userdata);
typedef void (*encode_callback)(int32_t result, int64_t msec, codec_packet* packet, void* userdata);

MORVANE_API decoder_handle DEC_Video_Create(int type, void* log);
MORVANE_API int32_t DEC_Video_Delete(decoder_handle* handle);
MORVANE_API int DEC_Video_GetDecodec(decoder_handle handle);
MORVANE_API int32_t DEC_Video_Startup(decoder_handle handle, int actual_width, int actual_height, int target_width,
                                      int target_height, decode_callback callback, void* userdata,
                                      d3d9_shared_surface** shared);
MORVANE_API int32_t DEC_Video_Cleanup(decoder_handle handle);
MORVANE_API int32_t DEC_Video_FillFrame(decoder_handle handle, int width, int height, int step, int format,
                                        const void* data, video_frame** frame);
MORVANE_API int32_t DEC_Video_Decode(decoder_handle handle, int64_t msec, int format, int size, const void* data);

MORVANE_API encoder_handle ENC_Video_Create(int type, void* log);
MORVANE_API int32_t ENC_Video_Delete(encoder_handle* handle);
MORVANE_API int ENC_Video_GetEncodec(encoder_handle handle);
MORVANE_API int32_t ENC_Video_Startup(encoder_handle handle, int width, int height, int fps, int rc_mode, int rc_value,
                                      encode_callback callback, void* userdata, d3d9_shared_surface** shared);
MORVANE_API int32_t ENC_Video_Cleanup(encoder_handle handle);
MORVANE_API int32_t ENC_Video_FillFrame(encoder_handle handle, int width, int height, int step, int format,
                                        const void* data, video_frame** frame);
MORVANE_API int32_t ENC_Video_Encode(encoder_handle handle, int64_t msec, video_frame* frame, unsigned char force_key);

MORVANE_API audio_encoder_handle ENC_Audio_Create(int type, void* log);
MORVANE_API int32_t ENC_Audio_Delete(audio_encoder_handle* handle);
MORVANE_API int ENC_Audio_GetEncodec(audio_encoder_handle handle);
MORVANE_API int32_t ENC_Audio_Startup(audio_encoder_handle handle, uint16_t channels, uint16_t bits, int samplerate,
                                      encode_callback callback, void* userdata);
MORVANE_API int32_t ENC_Audio_Cleanup(audio_encoder_handle handle);
MORVANE_API int32_t ENC_Audio_Encode(audio_encoder_handle handle, int64_t msec, int len, const void* pcm);
