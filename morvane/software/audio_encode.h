// The audio encoders' common part: a worker thread that takes PCM chunks of
// any length in posting order, cuts them into whole encoder frames and hands
// every result to the caller's callback; a flush at clean-up.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "harnet.h"
#include "morvane.h"
#include "morvane/codec_object.h"
#include "morvane/common/codec_worker.h"

// One posted chunk: its time and a copy of its bytes.
struct pcm_item {
    int64_t msec;
    int32_t length;
    uint8_t* pcm;
};

class CAudioEncode : public CCodecObject {
public:
    explicit CAudioEncode(JUL_LOG log);
    // Stops a started encoder first, so that no worker outlives it.
    ~CAudioEncode() override;

    virtual int initialize(uint16_t channels, uint16_t bits, int samplerate, encode_callback callback,
                           void* userdata);
    virtual void deinitialize();
    virtual int codec_kind() const = 0;  // audio_codec
    virtual void banner() = 0;
    // Encodes one chunk, or flushes the encoder for the empty item (null).
    virtual int encode(const pcm_item* item, codec_packet* packet) = 0;

    // Copies the chunk and queues it for the worker; never waits for it.
    int post_pcm(int64_t msec, int length, const void* pcm);
    bool started() const { return started_; }

protected:
    // The parameter checks every encoder makes before it starts.
    int check_parameters(uint16_t channels, uint16_t bits, int samplerate) const;
    // Sets up the PCM frame buffer for frames of `frame_bytes` bytes.
    int init_frame_buffer(int samples_per_frame, int frame_bytes);
    // Feeds the chunk's bytes into the frame buffer; each time it is full,
    // `encode_frame` encodes it. Unframed bytes wait for the next chunk.
    template <typename EncodeFrame>
    int frame_pcm(const pcm_item& item, EncodeFrame encode_frame);
    // Appends one encoded frame to a packet's frame array.
    int append_frame(int32_t* count, audio_frame** frames, const uint8_t* bytes, int length);
    static void free_frames(int32_t* count, audio_frame** frames);

    std::atomic<bool> started_{false};
    JUL_LOG log_;
    const void* object_;
    uint16_t channels_ = 0;
    uint16_t bits_ = 0;
    int samplerate_ = 0;
    int samples_per_frame_ = 0;
    int frame_bytes_ = 0;
    int frame_filled_ = 0;
    uint8_t* frame_buffer_ = nullptr;
    encode_callback callback_ = nullptr;
    void* userdata_ = nullptr;

private:
    void encode_proc();

    CCodecWorker worker_;
};

template <typename EncodeFrame>
int CAudioEncode::frame_pcm(const pcm_item& item, EncodeFrame encode_frame) {
    int used = 0;
    while (used < item.length) {
        const int take = std::min(item.length - used, frame_bytes_ - frame_filled_);
        std::copy(item.pcm + used, item.pcm + used + take, frame_buffer_ + frame_filled_);
        used += take;
        frame_filled_ += take;
        if (frame_filled_ < frame_bytes_)
            break;
        frame_filled_ = 0;
        if (const int result = encode_frame(frame_buffer_))
            return result;
    }
    return CODEC_OK;
}
