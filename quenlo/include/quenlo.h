// Quenlo: the capture-device library's boundary (device lists, one open device
// per handle delivering raw frames through a callback, camera properties and
// extension-unit commands) and its result codes.
#pragma once
#include <cstdint>

#define QUENLO_API extern "C" __attribute__((visibility("default")))

#ifndef GUID_DEFINED
#define GUID_DEFINED
typedef struct _GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;
#endif

typedef void* device_handle;

enum device_kind : int32_t {
    DEVICE_VIDEO = 1,
    DEVICE_AUDIO = 2,
};

enum media_format : int32_t {
    FORMAT_NONE = 0,
    FORMAT_MJPG = 1,
    FORMAT_YUY2 = 2,
    FORMAT_PCM = 3,
    FORMAT_STILL = 4,  // frames of the still-image pin
};

enum device_status : int32_t {
    STATUS_OPEN = 0,
    STATUS_CLOSE = 1,
    STATUS_RUN = 2,
    STATUS_PAUSE = 3,
};

enum control_id : int32_t {
    CTRL_Pan = 0,
    CTRL_Tilt = 1,
    CTRL_Roll = 2,
    CTRL_Zoom = 3,
    CTRL_Exposure = 4,
    CTRL_Iris = 5,
    CTRL_Focus = 6,
    AMP_Brightness = 7,
    AMP_Contrast = 8,
    AMP_Hue = 9,
    AMP_Saturation = 10,
    AMP_Sharpness = 11,
    AMP_Gamma = 12,
    AMP_ColorEnable = 13,
    AMP_WhiteBalance = 14,
    AMP_BacklightCompensation = 15,
    AMP_Gain = 16,
};

// Mode flags of control_property.
enum control_flags : int32_t {
    CONTROL_FLAGS_AUTO = 1,
    CONTROL_FLAGS_MANUAL = 2,
};

enum JDL_Result : int32_t {
    JDL_OK = 0,
    JDL_ERR_EXCEPTION = 1,
    JDL_ERR_NULL_POINTER = 2,
    JDL_ERR_NOT_STARTED = 3,
    JDL_ERR_ALREADY_STARTED = 4,
    JDL_ERR_INVALID_HANDLE = 5,
    JDL_ERR_INVALID_CONTROL = 6,
    JDL_ERR_NO_AUTO_MODE = 7,
    JDL_ERR_NO_MANUAL_MODE = 8,
    JDL_ERR_INVALID_KIND = 9,
    JDL_ERR_EMPTY_NAME = 10,
    JDL_ERR_INVALID_SIZE = 11,
    JDL_ERR_SIZE_NOT_LISTED = 12,
    JDL_ERR_FORMAT_KIND = 13,
    JDL_ERR_NO_SIZES = 14,
    JDL_ERR_INVALID_LENGTH = 15,
    JDL_ERR_DEVICE_BUSY = 16,
    JDL_ERR_NO_DEVICE = 17,
    JDL_ERR_NOT_OPEN = 18,
    JDL_ERR_ALREADY_OPEN = 19,
    JDL_ERR_STATUS = 21,
    JDL_ERR_COM_INIT = 22,
    JDL_ERR_CREATE_OBJECT = 23,
    JDL_ERR_SET_FILTERGRAPH = 24,
    JDL_ERR_QUERY_INTERFACE = 25,
    JDL_ERR_ADD_FILTER = 26,
    JDL_ERR_RUN = 27,
    JDL_ERR_PAUSE = 28,
    JDL_ERR_STOP = 29,
    JDL_ERR_FIND_PIN = 31,
    JDL_ERR_FILTER_PIN = 32,
    JDL_ERR_CONNECT = 33,
    JDL_ERR_SET_CALLBACK = 34,
    JDL_ERR_STREAM_CONFIG = 35,
    JDL_ERR_GET_FORMAT = 36,
    JDL_ERR_SET_FORMAT = 37,
    JDL_ERR_SYNC_SOURCE = 38,
    JDL_ERR_CONTROL_RANGE = 40,
    JDL_ERR_SET_PROPERTY = 41,
    JDL_ERR_GET_PROPERTY = 42,
    JDL_ERR_KS_PROPERTY = 43,
};

// Filled by the caller of JDL_Open; the library writes the actual rate, or the
// audio device's own format, back into it.
struct device_format {
    int32_t kind;  // device_kind
    char16_t name[128];  // key: a piece of the device path (video) or friendly name (audio)
    int32_t format;      // media_format
    union {
        struct {
            int32_t fps;  // 0 or less keeps the device's own frame interval
            int32_t width;
            int32_t height;
            bool still;
            int32_t still_buffer_size;
        } video;
        struct {
            uint16_t channels;
            uint16_t bits;
            int32_t samplerate;
        } audio;
    };
};

struct device_resolution {
    int32_t min_fps;
    int32_t max_fps;
    int32_t width;
    int32_t height;
};

struct video_device {
    char16_t name[128];
    char16_t path[128];
    int32_t mjpg_count;
    int32_t yuy2_count;
    device_resolution* mjpg_list;  // JUL_Alloc'd; the caller frees it with JUL_Free
    device_resolution* yuy2_list;
    int32_t mjpg_first_width;  // first size the device reported, before sorting
    int32_t mjpg_first_height;
    int32_t yuy2_first_width;
    int32_t yuy2_first_height;
};

struct audio_device {
    char16_t name[128];
};

struct control_property {
    int32_t flags;  // current mode: 1 automatic, 2 manual
    int32_t caps;   // modes supported
    int32_t value;
    int32_t default_value;
    int32_t step;
    int32_t min;
    int32_t max;
};

// Called for every frame on the streaming thread, and once with all of format,
// time, data and length zero from the watchdog thread when the device is lost.
typedef void (*device_callback)(int32_t format, int64_t time_ms, const void* data, int32_t length,
                                void* userdata);

QUENLO_API device_handle JDL_Create(void* log);
QUENLO_API int32_t JDL_Delete(device_handle* handle);
QUENLO_API int32_t JDL_Startup(device_handle handle);
QUENLO_API int32_t JDL_Cleanup(device_handle handle);
QUENLO_API int32_t JDL_GetVideoDeviceList(device_handle handle, int32_t* count, video_device** list);
QUENLO_API int32_t JDL_GetAudioDeviceList(device_handle handle, int32_t* count, audio_device** list);
QUENLO_API int32_t JDL_Open(device_handle handle, device_format* format, device_callback callback,
                            void* userdata, uint32_t secTimeout);
QUENLO_API int32_t JDL_Close(device_handle handle);
QUENLO_API int32_t JDL_Run(device_handle handle);
QUENLO_API int32_t JDL_Pause(device_handle handle, int32_t pause);
QUENLO_API int32_t JDL_Stop(device_handle handle);
QUENLO_API int32_t JDL_GetDeviceStatus(device_handle handle, device_status* status);
QUENLO_API int32_t JDL_GetControlPropertyRange(device_handle handle, control_id id, control_property* prop);
QUENLO_API int32_t JDL_GetControlPropertyValue(device_handle handle, control_id id, int32_t* value);
QUENLO_API int32_t JDL_SetControlPropertyAuto(device_handle handle, control_id id);
QUENLO_API int32_t JDL_SetControlPropertyManual(device_handle handle, control_id id, int32_t value);
QUENLO_API int32_t JDL_SendInstruct(device_handle handle, const GUID* set, uint32_t id, void* data, int32_t len);
QUENLO_API int32_t JDL_RecvInstruct(device_handle handle, const GUID* set, uint32_t id, void* data, int32_t len);
