// The software encoder: composed pictures to H.264 with x264, each packet
// carrying the time of the oldest picture not yet answered. Its worker thread
// converts each posted picture into a bounded queue and calls back with what
// x264 has finished; a feeder thread runs x264 on the queue. Also the base of
// the GPU encoders, which share its frame records, rate-control check,
// worker, time-stamp ring and posting, and encode one picture at a time.
#pragma once
#include <atomic>
#include <cstdint>

#include <x264.h>

#include "harnet.h"
#include "morvane.h"
#include "morvane/common/codec_worker.h"
#include "morvane/software/picture_queue.h"
#include "platform/win/types.h"

class CVideoEncode {
public:
    static constexpr int kRingSize = 60;
    // Pictures waiting for x264 or in its call: 200 ms at 30 fps, more than
    // the longest x264 call measured on a loaded machine.
    static constexpr int kQueueDepth = 6;

    CVideoEncode(JUL_LOG log, const void* owner);
    // Releases nothing: the owner calls deinitialize first.
    virtual ~CVideoEncode() = default;
    CVideoEncode(const CVideoEncode&) = delete;
    CVideoEncode& operator=(const CVideoEncode&) = delete;

    virtual const char* class_name() const { return "CVideoEncode"; }
    virtual int codec_type() const { return VIDEO_CODEC_TYPE_SOFTWARE; }
    virtual void banner();
    virtual int check_rate_control(int mode, int value);
    virtual int initialize(int width, int height, int fps, int rc_mode, int rc_value, encode_callback callback,
                           void* userdata, d3d9_shared_surface** shared);
    virtual void deinitialize();
    // Encodes one picture; called by the worker only.
    virtual int encode(video_frame* frame, h264_packet* packet);

    // Queues a frame; the caller holds both busy flags.
    int post_frame(int64_t msec, video_frame* frame, unsigned char force_key);
    // Copies a caller's FRAME_PIXEL_RGB24 or FRAME_PIXEL_BGR24 rows into the frame.
    int fill_frame(int width, int height, int step, int format, const void* data, video_frame** frame);

    bool started() const { return started_; }
    volatile LONG* post_flag() { return &post_flag_; }
    volatile LONG* frame_flag() { return &frame_flag_; }
    const x264_param_t& params() const { return params_; }

protected:
    struct time_ring {
        int read;
        int write;
        int64_t msec[kRingSize];
    };

    // What a posted frame must be: the started size with pixels that fit it.
    virtual int check_posted_frame(const video_frame* frame) const;
    // Pixels of a known layout, with rows and a size that hold the picture.
    static int check_frame_layout(const video_frame* frame);
    // The GPU encoders' check: a frame without pixels stands for the picture
    // waiting in the shared record's buffer or surface.
    int check_frame_or_shared_picture(const video_frame* frame) const;
    // x264 with its parameters and picture: also the GPU encoders' fallback.
    int init_sw_encoder(int width, int height, int fps, int rc_mode, int rc_value);
    void deinit_sw_encoder();
    int init_resource(int width, int height, int fps, encode_callback callback, void* userdata);
    void deinit_resource();
    void init_encoder_params(int width, int height, int fps, int rc_mode, int rc_value);
    int init_encoder();
    void deinit_encoder();
    void free_picture();
    // The software encoder's queue and its feeder.
    int start_queue(int width, int height);
    int create_thread();
    void release_thread();
    void encode_proc();
    // One posted frame: encoded at once by `encode`, or converted into the queue.
    void encode_posted(video_frame* frame);
    void queue_posted(video_frame* frame);
    // Releases the frame flag for the frame being encoded, once: as soon as
    // its pixels are read, or after `encode` at the latest.
    void release_frame();
    // Converts the frame into x264's picture and releases the frame.
    int convert_frame(video_frame* frame, x264_picture_t* picture);
    // Encodes `picture` (null drains x264's delay) and appends the output to
    // packet; `msec` comes in as the picture's time and goes out as the time
    // the answer carries.
    int encode_picture(x264_picture_t* picture, h264_packet* packet, int64_t* msec);
    // The x264 call itself; virtual so that tests can stall it or fail it.
    virtual int call_x264(x264_nal_t** nals, int* count, x264_picture_t* picture, x264_picture_t* output);
    // The feeder's share: one queued picture (null: the drain) into outputs.
    void feed(CPictureQueue::Slot* slot, std::vector<CPictureQueue::Output>& out);
    // Calls back with every output the feeder has finished; true when any.
    bool deliver_outputs();
    void deliver_all(const std::vector<CPictureQueue::Output>& outputs);
    void deliver(int result, int64_t msec, codec_packet* packet);
    // x264's delayed pictures, delivered at once or appended to `out`.
    void drain_delayed();
    void drain_delayed(std::vector<CPictureQueue::Output>& out);
    // The time an encoder's answer carries. The `msec` of a picture the
    // encoder has `taken` is kept until a packet is `produced`; a packet
    // carries the oldest time kept, anything else the picture's own.
    int64_t pair_time(int64_t msec, bool taken, bool produced);
    // The time of the oldest picture not yet answered.
    int64_t take_oldest_time();
    static void log_sink(void* self, int level, const char* format, va_list args);

    volatile LONG post_flag_ = 0;
    volatile LONG frame_flag_ = 0;
    bool frame_held_ = false;  // the worker's own
    // The worker's own: the posted picture's time, which `encode` turns into
    // the time its answer carries.
    int64_t packet_msec_ = 0;
    JUL_LOG log_;
    const void* owner_;
    char description_[512] = {};
    std::atomic<bool> started_{false};
    bool encoder_open_ = false;
    time_ring ring_{};
    d3d9_shared_surface* shared_ = nullptr;
    video_frame* frame_ = nullptr;
    CCodecWorker worker_;
    CPictureQueue queue_;
    encode_callback callback_ = nullptr;
    void* userdata_ = nullptr;
    x264_picture_t picture_{};
    bool picture_allocated_ = false;
    x264_t* encoder_ = nullptr;
    x264_param_t params_{};
};
