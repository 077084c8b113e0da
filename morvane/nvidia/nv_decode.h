// The NVIDIA decoder: MJPEG through NVDEC, scaled there to the target size
// and converted to BGRA by a CUDA kernel straight into the consumer's OpenGL
// buffer; YUYV converted on the processor and copied into the same buffer.
#pragma once
#include <cstdint>

#include "morvane/nvidia/nv_codec.h"
#include "morvane/software/video_decode.h"

class CNVDecode : public CVideoDecode, public CNVCodec {
public:
    CNVDecode(JUL_LOG log, const void* owner);

    const char* class_name() const override { return "CNVDecode"; }
    int codec_type() const override { return VIDEO_CODEC_TYPE_NVIDIA; }
    void banner() override;
    int initialize(int actual_width, int actual_height, int target_width, int target_height, decode_callback callback,
                   void* userdata, d3d9_shared_surface** shared) override;
    void deinitialize() override;
    int decode(int format, int size, const uint8_t* data, video_frame** frame) override;

    const CUVIDDECODECREATEINFO& create_info() const { return create_info_; }

private:
    int start_steps(int actual_width, int actual_height, int target_width, int target_height,
                    decode_callback callback, void* userdata);
    void unwind();
    int load_cuvid();
    void unload_cuvid();
    void query_decodec_capability(int codec, int width, int height);
    void init_decoder_parameter(int actual_width, int actual_height, int target_width, int target_height);
    int init_nv_decoder();
    void deinit_nv_decoder();
    int decode_mjpeg(CFTraceVoid& trace, int size, const uint8_t* data, CUdeviceptr target);
    int copy_yuyv(CFTraceVoid& trace, const uint8_t* data, CUdeviceptr target);
    int nv122bgra_for_cuda_kernel(int width, int height, CUdeviceptr nv12, unsigned nv12_pitch, CUdeviceptr bgra,
                                  unsigned bgra_pitch);

    CUVIDDECODECREATEINFO create_info_{};
    CUvideoctxlock context_lock_ = nullptr;
    CUvideodecoder decoder_ = nullptr;
    platform::gpu::DriverLibrary cuvid_library_;
    cuvid_api cuvid_{};
    uint8_t* staging_ = nullptr;
};
