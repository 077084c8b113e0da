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
