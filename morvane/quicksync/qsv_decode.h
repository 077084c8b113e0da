// The Quick Sync decoder: MJPEG through the Media SDK into NV12 VA surfaces,
// stretched by VA video processing into the shared ARGB surface of the target
// size; YUYV packets are packed into the same surface without the Media SDK.
#pragma once
#include "morvane/quicksync/qsv_codec.h"
#include "morvane/software/video_decode.h"

class CQSVDecode : public CVideoDecode, public CQSVCodec {
public:
    static constexpr mfxU32 kMaxBitstreamBytes = 5242880;

    CQSVDecode(JUL_LOG log, const void* owner);
    ~CQSVDecode() override;

    const char* class_name() const override { return "CQSVDecode"; }
    int codec_type() const override { return VIDEO_CODEC_TYPE_QSV; }
    void banner() override;
    int initialize(int actual_width, int actual_height, int target_width, int target_height, decode_callback callback,
                   void* userdata, d3d9_shared_surface** shared) override;
    void deinitialize() override;
    int decode(int format, int size, const uint8_t* data, video_frame** frame) override;

    // Start-up probe: the Media SDK must take a JPEG of the capture size.
    int check_decoder_parameter(int width, int height);
    // The decoder's parameters from the first real packet.
    int init_decoder_parameter(int size, const uint8_t* jpeg);
    int init_decoder();
    void deinit_decoder();

private:
    void set_decoder_params();
    int query_header(int size, const uint8_t* jpeg, CFTraceVoid& trace);
    int start(int actual_width, int actual_height, int target_width, int target_height, decode_callback callback,
              void* userdata);
    void release_started();
    int decode_jpeg(int size, const uint8_t* data);
};
