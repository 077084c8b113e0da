// FLV writer: the header needs the SPS and PPS and, with AAC, the audio
// configuration, so packets wait in a bounded cache until both are known.
#pragma once
#include "braidel/ffmpeg.h"
#include "braidel/muxer.h"

class CFLV : public CMuxer {
public:
    explicit CFLV(JUL_LOG log);
    ~CFLV() override;

    const char* class_name() const override { return "CFLV"; }
    bool supports_video_codec(int32_t codec) const override { return codec == MUXER_VIDEO_H264; }
    bool supports_audio_codec(int32_t codec) const override {
        return codec == MUXER_AUDIO_AAC || codec == MUXER_AUDIO_MP3;
    }

protected:
    const char* extension() const override { return "flv"; }
    int open(const char16_t* file, const video_format& video, const audio_format* audio) override;
    int close() override;
    int mux_video(int64_t msec, const h264_packet& packet) override;
    int mux_audio(const audio_frame* frames, int count, const uint8_t* config, int config_len) override;

private:
    CFFmpeg ffmpeg_;
};
