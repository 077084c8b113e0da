// MP3 encoding with LAME at 128 kbit/s, quality 5, from 16-bit PCM. LAME
// writes its frames in runs that need not end where a frame does; each
// packet's frames are whole MP3 frames, one each, cut at their headers, so a
// container that takes a frame per chunk counts what the stream holds.
#pragma once
#include "morvane/software/audio_encode.h"
#include "morvane/software/mp3_frames.h"

struct lame_global_struct;

class CLAMEEncode : public CAudioEncode {
public:
    explicit CLAMEEncode(JUL_LOG log) : CAudioEncode(log) {}
    ~CLAMEEncode() override;

    const char* class_name() const override { return "CLAMEEncode"; }
    int initialize(uint16_t channels, uint16_t bits, int samplerate, encode_callback callback,
                   void* userdata) override;
    void deinitialize() override;
    int codec_kind() const override { return AUDIO_CODEC_MP3; }
    void banner() override;
    int encode(const pcm_item* item, codec_packet* packet) override;

private:
    int open_encoder();
    int encode_frame(const uint8_t* pcm, mp3_packet* packet);
    int append_output(int bytes, mp3_packet* packet);

    lame_global_struct* lame_ = nullptr;
    int output_size_ = 0;
    uint8_t* output_ = nullptr;
    Mp3Frames frames_;  // LAME's output not yet handed on
};
