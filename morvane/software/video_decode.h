// The software decoder: MJPEG through TurboJPEG and YUYV through libswscale to
// a BGRA picture of the target size, on a worker thread of its own. Also the
// base of the GPU decoders, which share its frame records, packet cache,
// worker and posting.
#pragma once
#include <atomic>
#include <cstdint>

#include "harnet.h"
#include "morvane.h"
#include "morvane/common/codec_worker.h"
#include "morvane/common/convert_picture.h"
#include "platform/win/types.h"

class CVideoDecode {
public:
    static constexpr int kInitialCacheBytes = 2097152;

    CVideoDecode(JUL_LOG log, const void* owner);
    // Releases nothing: the owner calls deinitialize first.
    virtual ~CVideoDecode() = default;
    CVideoDecode(const CVideoDecode&) = delete;
    CVideoDecode& operator=(const CVideoDecode&) = delete;

    virtual const char* class_name() const { return "CVideoDecode"; }
    virtual int codec_type() const { return VIDEO_CODEC_TYPE_SOFTWARE; }
    virtual void banner();
    virtual int initialize(int actual_width, int actual_height, int target_width, int target_height,
                           decode_callback callback, void* userdata, d3d9_shared_surface** shared);
    virtual void deinitialize();
    // Decodes one packet into the frame; called by the worker only.
    virtual int decode(int format, int size, const uint8_t* data, video_frame** frame);

    // Copies the packet and wakes the worker; the caller holds both busy flags.
    int post_frame(int64_t msec, int format, int size, const void* data);
    // Converts a caller's FRAME_PIXEL_RGB24 or FRAME_PIXEL_BGR24 picture into
    // the frame.
    int fill_frame(int width, int height, int step, int format, const void* data, video_frame** frame);

    bool started() const { return started_; }
    volatile LONG* post_flag() { return &post_flag_; }
    volatile LONG* frame_flag() { return &frame_flag_; }
    int cache_capacity() const { return packet_.capacity; }
    const uint8_t* cache() const { return packet_.cache; }
    const video_frame* frame() const { return frame_; }
    const uint8_t* scratch_data() const { return scratch_.data; }

protected:
    struct pending_packet {
        int64_t msec;
        int format;
        int size;
        int capacity;
        uint8_t* cache;
    };
    // The actual-size BGRA picture that MJPEG decodes into before scaling.
    struct scratch_picture {
        int width;
        int height;
        int format;
        int stride;
        int size;
        uint8_t* data;
    };

    int init_resource(int actual_width, int actual_height, int target_width, int target_height,
                      decode_callback callback, void* userdata);
    void deinit_resource();
    int init_scratch(int actual_width, int actual_height, int target_width, int target_height);
    void free_scratch();
    int init_decoder();
    void deinit_decoder();
    int create_thread();
    void release_thread();
    void decode_proc();
    int decode_jpeg(int size, const uint8_t* data);
    int decode_yuyv(const uint8_t* data);
    // Converts (and scales) a picture into the frame; CODEC_ERR_SWSCALE on
    // failure.
    int convert_to_frame(const picture_planes& source, const char* trace_name);
    void mark_new_picture(video_frame** frame);

    volatile LONG post_flag_ = 0;
    volatile LONG frame_flag_ = 0;
    JUL_LOG log_;
    const void* owner_;
    char description_[512] = {};
    std::atomic<bool> started_{false};
    bool decoder_created_ = false;
    d3d9_shared_surface* shared_ = nullptr;
    video_frame* frame_ = nullptr;
    CCodecWorker worker_;
    pending_packet packet_{};
    void* decompressor_ = nullptr;
    scratch_picture scratch_{};
    decode_callback callback_ = nullptr;
    void* userdata_ = nullptr;
};
