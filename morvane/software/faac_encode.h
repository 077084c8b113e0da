// AAC-LC encoding (raw access units, no ADTS) with FFmpeg's native AAC
// encoder: 1024 samples per channel a frame, the AudioSpecificConfig handed
// out with every packet.
#pragma once
#include "morvane/software/audio_encode.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class CFAACEncode : public CAudioEncode {
public:
    explicit CFAACEncode(JUL_LOG log) : CAudioEncode(log) {}
    ~CFAACEncode() override;

    const char* class_name() const override { return "CFAACEncode"; }
    int initialize(uint16_t channels, uint16_t bits, int samplerate, encode_callback callback,
                   void* userdata) override;
    void deinitialize() override;
    int codec_kind() const override { return AUDIO_CODEC_AAC; }
    void banner() override;
    int encode(const pcm_item* item, codec_packet* packet) override;

private:
    int open_encoder();
    void close_encoder();
    // Converts one PCM frame to the encoder's planar floats and encodes it.
    int encode_frame(const uint8_t* pcm, aac_packet* packet);
    // Sends `frame` (null flushes) and appends every packet that comes out.
    int send_and_collect(const AVFrame* frame, aac_packet* packet);

    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* output_ = nullptr;
    int64_t next_pts_ = 0;
};
