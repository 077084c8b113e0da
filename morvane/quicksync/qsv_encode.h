// The Quick Sync encoder: the shared ARGB surface (composed into by the
// renderer, or packed from the frame's own pixels) goes through the Media
// SDK's video pre-processor to NV12 and its H.264 encoder. After any failure
// of that path the encoder moves to x264 for the rest of its life.
#pragma once
#include "morvane/quicksync/qsv_codec.h"
#include "morvane/software/video_encode.h"

class CQSVEncode : public CVideoEncode, public CQSVCodec {
public:
    CQSVEncode(JUL_LOG log, const void* owner);
    ~CQSVEncode() override;

    const char* class_name() const override { return "CQSVEncode"; }
    int codec_type() const override { return VIDEO_CODEC_TYPE_QSV; }
    void banner() override;
    int initialize(int width, int height, int fps, int rc_mode, int rc_value, encode_callback callback, void* userdata,
                   d3d9_shared_surface** shared) override;
    void deinitialize() override;
    int encode(video_frame* frame, h264_packet* packet) override;

    void init_ext_coding_option();
    void init_ext_coding_option2();
    int init_encoder_params(int width, int height, int fps, int rc_mode, int rc_value);
    int init_vpp_params();
    int init_vpp();
    void deinit_vpp();
    int init_encoder();
    void deinit_encoder();
    int init_soft_fallback();
    // The shared surface's picture as BGRA, for x264.
    int readback_bgra(const video_frame* frame);

    bool software_active() const { return software_active_; }
    const mfxExtCodingOption2& coding_option2() const { return coding_option2_; }

protected:
    int check_posted_frame(const video_frame* frame) const override;

private:
    struct start_arguments {
        int width, height, fps, rc_mode, rc_value;
    };
    struct readback_picture {
        int width, height, size;
        uint8_t* data;
        VAImage image;  // the system-memory copy when the surface cannot be mapped directly
    };

    int start(encode_callback callback, void* userdata);
    void release_started();
    void set_rate_control(int rc_mode, int rc_value);
    void init_signal_info(int height);
    int query_encoder_params(int rc_mode);
    int encode_hardware(video_frame* frame, h264_packet* packet);
    int run_vpp(mfxFrameSurface1* input, mfxFrameSurface1* output, CFTraceVoid& trace);
    int encode_surface(mfxFrameSurface1* surface, bool force_key, h264_packet* packet, CFTraceVoid& trace);
    int encode_software(video_frame* frame, h264_packet* packet);
    int read_mapped(const VAImage& image, int stride, int rows);
    void release_readback_image();
    void release_readback();

    mfxExtCodingOption coding_option_{};
    mfxExtCodingOption2 coding_option2_{};
    mfxExtVideoSignalInfo signal_info_{};
    mfxExtBuffer** ext_buffers_ = nullptr;
    mfxExtVPPVideoSignalInfo vpp_signal_info_{};
    mfxExtBuffer* vpp_ext_buffers_[1] = {};
    bool encoder_initialized_ = false;
    mfxBitstream bitstream_{};
    bool software_active_ = false;
    bool software_open_ = false;
    start_arguments arguments_{};
    readback_picture readback_{};
};
