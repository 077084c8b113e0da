/*
 * Turns 16-bit PCM into whole MP3 frames. The base class supplies the worker and the PCM framing,
 * and encode passes each PCM frame to LAME. Whatever LAME returns goes through append_output into
 * frames_, which cuts it into the frames appended to the packet. A null item ends the stream and
 * empties first LAME, then frames_. The LAME handle, output_ and frames_ must therefore outlive
 * the worker.
 */
#include "morvane/software/lame_encode.h"

#include <lame/lame.h>

#include "common/trace.h"

// This cannot be left to the base destructor: by then virtual calls no longer reach this class and
// its members are gone.
CLAMEEncode::~CLAMEEncode() { deinitialize(); }

int CLAMEEncode::initialize(uint16_t channels, uint16_t bits, int samplerate, encode_callback callback,
                            void* userdata) {
    int result = CODEC_OK;
    CFTrace<int> trace(this, log_, "CLAMEEncode::initialize", &result, LOG_LEVEL_TRACE);
    trace.start("channels: %d, bits: %d, samplerate: %d, callback: 0x%p, userdata: 0x%p", channels, bits, samplerate,
                reinterpret_cast<void*>(callback), userdata);
    if ((result = check_parameters(channels, bits, samplerate)))
        return result;
    // LAME's encode calls read 16-bit samples; other depths would be misread.
    if (bits != 16)
        return result = CODEC_ERR_AUDIO_BITS;
    result = CAudioEncode::initialize(channels, bits, samplerate, callback, userdata);
    if (!result)
        result = open_encoder();
    if (!result) {
        // The value holds only after lame_init_params, because it follows from the MPEG version of
        // the output rate: 1152 samples for MPEG-1, 576 for the lower rates.
        const int frame_size = lame_get_framesize(lame_);
        // For 16-bit stereo and 1152 samples, the frame buffer takes 2 * 1152 * 16 / 8 = 4608
        // bytes.
        result = init_frame_buffer(frame_size, channels * frame_size * bits / 8);
    }
    if (result) {
        // Any step above may have failed, so deinitialize has to cope with a handle or buffer that
        // was not created.
        deinitialize();
        return result;
    }
    started_ = true;
    return result;
}

int CLAMEEncode::open_encoder() {
    CFTraceVoid trace(this, log_, "CLAMEEncode::initialize", LOG_LEVEL_TRACE);
    // This allows for a whole second of input although each call passes one frame: 44100 Hz gives
    // 55125 + 7200 = 62325 bytes.
    output_size_ = int(samplerate_ * 1.25 + 7200);
    output_ = static_cast<uint8_t*>(JUL_Alloc(size_t(output_size_)));
    if (!output_) {
        trace.error("JUL_Alloc", "OUT_OF_MEMORY(%d)", output_size_);
        return CODEC_ERR_OUT_OF_MEMORY;
    }
    lame_ = lame_init();
    if (!lame_) {
        trace.error("lame_init", "OUT_OF_MEMORY");
        return CODEC_ERR_OUT_OF_MEMORY;
    }
    if (lame_set_num_channels(lame_, channels_) < 0) {
        trace.error("lame_init_params", "channels: %d", channels_);
        return CODEC_ERR_LAME_INIT_PARAMS;
    }
    lame_set_in_samplerate(lame_, samplerate_);
    lame_set_brate(lame_, 128);
    lame_set_quality(lame_, 5);
    if (const int error = lame_init_params(lame_); error < 0) {
        trace.error("lame_init_params", "%d", error);
        return CODEC_ERR_LAME_INIT_PARAMS;
    }
    return CODEC_OK;
}

void CLAMEEncode::deinitialize() {
    CFTraceVoid trace(this, log_, "CLAMEEncode::deinitialize", LOG_LEVEL_TRACE);
    trace.start("bInitialize: %s", started_ ? "true" : "false");
    CAudioEncode::deinitialize();  // the worker flushes and ends first
    started_ = false;
    // The handle is tested and then cleared because deinitialize can run again, from the
    // destructor or after a failed initialize.
    if (lame_)
        lame_close(lame_);
    lame_ = nullptr;
    JUL_Free(output_);
    output_ = nullptr;
    output_size_ = 0;
    frames_.clear();
}

void CLAMEEncode::banner() {
    if (started_)
        JUL_Log_PrintA(log_, LOG_LEVEL_INFO,
                       "<0x%p> LAME Encoder: a high quality MPEG Audio Layer III (MP3) encoder, Version: %s",
                       static_cast<const void*>(this), get_lame_version());
}

int CLAMEEncode::encode(const pcm_item* item, codec_packet* packet) {
    CFTraceVoid trace(this, log_, "CLAMEEncode::encode", LOG_LEVEL_TRACE);
    trace.start("pcmPacket: 0x%p, avPacket: 0x%p", static_cast<const void*>(item), static_cast<void*>(packet));
    // Codec and sample count are filled in before the first return, so a packet that carries an
    // error still tells its kind.
    packet->codec = CODEC_PACKET_MP3;
    mp3_packet* mp3 = &packet->payload.mp3;
    mp3->samples = samples_per_frame_;
    if (!lame_)
        return CODEC_ERR_NOT_STARTED;
    // Each buffer passed to the lambda must hold samples_per_frame_ samples per channel, as
    // encode_frame reads that many.
    if (item)
        return frame_pcm(*item, [&](const uint8_t* pcm) { return encode_frame(pcm, mp3); });
    // The stream ends: what LAME still held comes out, and after it anything
    // held that is no whole frame, so that nothing is lost.
    int result = append_output(lame_encode_flush(lame_, output_, output_size_), mp3);
    const uint8_t* rest;
    size_t size;
    if (result == CODEC_OK && frames_.rest(&rest, &size))
        result = append_frame(&mp3->count, &mp3->frames, rest, int(size));
    return result;
}

int CLAMEEncode::encode_frame(const uint8_t* pcm, mp3_packet* packet) {
    // LAME's interleaved call takes a non-const pointer, hence the cast.
    auto* samples = reinterpret_cast<short*>(const_cast<uint8_t*>(pcm));
    // The interleaved call always reads two channels: mono takes the plain one.
    const int bytes = channels_ == 1
                          ? lame_encode_buffer(lame_, samples, samples, samples_per_frame_, output_, output_size_)
                          : lame_encode_buffer_interleaved(lame_, samples, samples_per_frame_, output_, output_size_);
    return append_output(bytes, packet);
}

int CLAMEEncode::append_output(int bytes, mp3_packet* packet) {
    // LAME returns a byte count, or a negative code on failure. Zero is normal: it is still
    // buffering, and the packet simply gains no frame.
    if (bytes < 0) {
        CFTraceVoid(this, log_, "CLAMEEncode::encode", LOG_LEVEL_TRACE).error("lame_encode_buffer", "%d", bytes);
        return CODEC_ERR_AUDIO_ENCODE;
    }
    frames_.add(output_, size_t(bytes));
    const uint8_t* frame;
    size_t size;
    // One call can complete no frame, one or several, so the loop runs until only an unfinished
    // one is left.
    while (frames_.next(&frame, &size))
        if (const int result = append_frame(&packet->count, &packet->frames, frame, int(size)))
            return result;
    return CODEC_OK;
}
