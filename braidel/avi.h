// AVI writer: header at start-up, H.264 pictures numbered in order at the
// frame rate, MP3 frames stamped from the sample count.
#pragma once
#include "braidel/ffmpeg.h"
#include "braidel/muxer.h"

class CAVI : public CMuxer {
public:
    explicit CAVI(JUL_LOG log);
    ~CAVI() override;

    const char* class_name() const override { return "CAVI"; }
    bool supports_video_codec(int32_t codec) const override { return codec == MUXER_VIDEO_H264; }
    bool supports_audio_codec(int32_t codec) const override { return codec == MUXER_AUDIO_MP3; }

protected:
    const char* extension() const override { return "avi"; }
    int open(const char16_t* file, const video_format& video, const audio_format* audio) override;
    int close() override;
    int mux_video(int64_t msec, const h264_packet& packet) override;
    int mux_audio(const audio_frame* frames, int count, const uint8_t* config, int config_len) override;

private:
    CFFmpeg ffmpeg_;
};
