// The NVIDIA encoder: a BGRA picture from the consumer's OpenGL buffer (or
// from the frame's own pixels) converted to NV12 by a CUDA kernel and encoded
// to H.264 by NVENC, one packet for every picture.
#pragma once
#include <cstdint>

#include "morvane/nvidia/nv_codec.h"
#include "morvane/software/video_encode.h"

// Ties one NVENC session to the two bases it inherits, with the public overrides as the way in and
// the private steps behind them. Its state covers the CUDA buffers a picture passes through, the
// session with its registered input and bitstream, and the driver library with its function table.
// There is one input and one bitstream, so a picture's packet has to be read out before the next
// picture reuses them.
class CNVEncode : public CVideoEncode, public CNVCodec {
public:
    // 2 MiB, that is 2 * 1024 * 1024 bytes.
    static constexpr uint32_t kBitstreamBytes = 2097152;

    CNVEncode(JUL_LOG log, const void* owner);

    const char* class_name() const override { return "CNVEncode"; }
    int codec_type() const override { return VIDEO_CODEC_TYPE_NVIDIA; }
    void banner() override;
    int check_rate_control(int mode, int value) override;
    int initialize(int width, int height, int fps, int rc_mode, int rc_value, encode_callback callback,
                   void* userdata, d3d9_shared_surface** shared) override;
    void deinitialize() override;
    int encode(video_frame* frame, h264_packet* packet) override;

protected:
    int check_posted_frame(const video_frame* frame) const override { return check_frame_or_shared_picture(frame); }

private:
    int start_steps(int width, int height, int fps, int rc_mode, int rc_value, encode_callback callback,
                    void* userdata);
    void unwind();
    int load_nvenc();
    void unload_nvenc();
    int create_nvenc_session();
    void release_nvenc_session();
    bool validate_codec_guid(const GUID& guid);
    bool validate_resolution(int width, int height);
    int query_caps(NV_ENC_CAPS capability, int* value);
    int init_encoder_params(int width, int height, int fps, int rc_mode, int rc_value);
    int init_nv_encoder();
    void deinit_nv_encoder();
    int alloc_stream_buffer();
    void free_stream_buffer();
    void free_picture_buffers();
    int upload_pixels(CFTraceVoid& trace, const video_frame* frame);
    int convert_to_input(CFTraceVoid& trace, video_frame* frame);
    int encode_input(CFTraceVoid& trace, bool force_key, h264_packet* packet);
    int read_bitstream(CFTraceVoid& trace, h264_packet* packet);
    // The pitches are separate because the row sizes differ: at width 1920 a BGRA row needs 7680
    // bytes and an NV12 row 1920, before any padding.
    int bgra2nv12_for_cuda_kernel(int width, int height, CUdeviceptr bgra, unsigned bgra_pitch, CUdeviceptr nv12,
                                  unsigned nv12_pitch);
    const char* nvenc_error(NVENCSTATUS status);

    int nvenc_major_ = 0;
    int nvenc_minor_ = 0;
    int max_width_ = 0;
    int max_height_ = 0;
    // NVENC's structure points to its NV_ENC_CONFIG instead of containing it, so the config must
    // outlive every call that reads it.
    NV_ENC_INITIALIZE_PARAMS init_params_{};
    NV_ENC_PRESET_CONFIG preset_config_{};
    NV_ENC_CONFIG encode_config_{};
    void* session_ = nullptr;
    bool encoder_initialised_ = false;
    uint64_t frame_counter_ = 0;
    uint32_t input_pitch_ = 0;
    CUdeviceptr input_ = 0;
    NV_ENC_REGISTERED_PTR input_resource_ = nullptr;
    NV_ENC_OUTPUT_PTR bitstream_ = nullptr;
    CUdeviceptr device_bgra_ = 0;
    uint8_t* host_bgra_ = nullptr;
    platform::gpu::DriverLibrary nvenc_library_;
    // These pointers lead into the loaded driver library and are dead once it is unloaded.
    NV_ENCODE_API_FUNCTION_LIST functions_{};
};
