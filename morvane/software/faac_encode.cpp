/*
 * Encodes integer PCM to AAC-LC with libavcodec's own "aac" encoder, on the worker thread of
 * CAudioEncode. For each chunk, encode lets frame_pcm cut whole frames, encode_frame turns each
 * into planar floats, and send_and_collect feeds the encoder and appends what comes out to the
 * packet. The null item drains the encoder through the same last step. After a successful start
 * only the worker uses the codec context, until deinitialize has stopped it.
 */
#include "morvane/software/faac_encode.h"

#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include "common/av_log_router.h"
#include "common/trace.h"

namespace {

// One interleaved little-endian sample as a float in [-1, 1).
float sample_at(const uint8_t* p, int bytes) {
    // The narrow signed casts restore the sign: 16-bit bytes 00 80 give -32768, so -1.0. A 24-bit
    // sample is placed in the top three bytes of 32 and shifted back down by 8, which copies its
    // sign bit: 00 00 80 gives -8388608, again -1.0.
    switch (bytes) {
    case 2: return float(int16_t(uint16_t(p[0] | p[1] << 8))) / 32768.0f;
    case 3: return float(int32_t(uint32_t(p[0] << 8 | p[1] << 16 | p[2] << 24)) >> 8) / 8388608.0f;
    default: return float(int32_t(uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24))) / 2147483648.0f;
    }
}

}  // namespace

// The worker calls this class's encode, so it has to be stopped here, before the base destructor
// runs.
CFAACEncode::~CFAACEncode() { deinitialize(); }

int CFAACEncode::initialize(uint16_t channels, uint16_t bits, int samplerate, encode_callback callback,
                            void* userdata) {
    int result = CODEC_OK;
    CFTrace<int> trace(this, log_, "CFAACEncode::initialize", &result, LOG_LEVEL_TRACE);
    trace.start("channels: %d, bits: %d, samplerate: %d, callback: 0x%p, userdata: 0x%p", channels, bits, samplerate,
                reinterpret_cast<void*>(callback), userdata);
    // Returns without clean-up, so a second initialize leaves a running encoder untouched.
    if ((result = check_parameters(channels, bits, samplerate)))
        return result;
    result = CAudioEncode::initialize(channels, bits, samplerate, callback, userdata);
    if (!result)
        result = open_encoder();
    // frame_size is known only after open_encoder. With 1024 samples per channel, 16-bit stereo
    // gives 2048 samples and 4096 bytes.
    if (!result)
        result = init_frame_buffer(context_->frame_size * channels, context_->frame_size * channels * bits / 8);
    if (result) {
        deinitialize();
        return result;
    }
    started_ = true;
    return result;
}

// Frees nothing on failure; initialize calls deinitialize, which releases whatever was created.
int CFAACEncode::open_encoder() {
    CFTraceVoid trace(this, log_, "CFAACEncode::initialize", LOG_LEVEL_TRACE);
    // The PCM layouts the conversion reads: 16, 24 and 32-bit integers.
    if (bits_ != 16 && bits_ != 24 && bits_ != 32) {
        trace.error("faacEncSetConfiguration", "%d", 0);
        return CODEC_ERR_AAC_SET_CONFIG;
    }
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    context_ = codec ? avcodec_alloc_context3(codec) : nullptr;
    frame_ = av_frame_alloc();
    output_ = av_packet_alloc();
    if (!context_ || !frame_ || !output_) {
        trace.error("faacEncOpen", "%s", codec ? "out of memory" : "no AAC encoder");
        return CODEC_ERR_AAC_OPEN;
    }
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "<0x%p> CFAACEncode: ", static_cast<const void*>(this));
    // Added before avcodec_open2 so that messages from opening also reach this log.
    av_log_route_add(context_, log_, prefix);
    context_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context_->sample_rate = samplerate_;
    av_channel_layout_default(&context_->ch_layout, channels_);
    context_->profile = FF_PROFILE_AAC_LOW;
    av_opt_set_int(context_->priv_data, "aac_ms", 0, 0);  // no mid/side coding
    av_opt_set_int(context_->priv_data, "aac_tns", 1, 0);
    if (const int error = avcodec_open2(context_, codec, nullptr); error < 0) {
        trace.error("faacEncOpen", "%d", error);
        return CODEC_ERR_AAC_OPEN;
    }
    if (!context_->extradata || context_->extradata_size <= 0) {
        trace.error("faacEncGetCurrentConfiguration", "%s", "no decoder configuration");
        return CODEC_ERR_AAC_GET_CONFIG;
    }
    frame_->format = context_->sample_fmt;
    frame_->nb_samples = context_->frame_size;
    frame_->sample_rate = samplerate_;
    // av_frame_get_buffer sizes the planes from the format, sample count and channel layout, so
    // these must be set first.
    if (av_channel_layout_copy(&frame_->ch_layout, &context_->ch_layout) < 0 || av_frame_get_buffer(frame_, 0) < 0) {
        trace.error("JUL_Alloc", "OUT_OF_MEMORY(%d)", context_->frame_size * channels_ * 4);
        return CODEC_ERR_OUT_OF_MEMORY;
    }
    next_pts_ = 0;
    return CODEC_OK;
}

void CFAACEncode::deinitialize() {
    CFTraceVoid trace(this, log_, "CFAACEncode::deinitialize", LOG_LEVEL_TRACE);
    trace.start("bInitialize: %s", started_ ? "true" : "false");
    // The flush needs an open context and started_ still true, or its last frames would not reach
    // the callback; hence both are reset afterwards.
    CAudioEncode::deinitialize();  // the worker flushes and ends first
    started_ = false;
    close_encoder();
}

void CFAACEncode::close_encoder() {
    if (context_)
        av_log_route_remove(context_);
    avcodec_free_context(&context_);
    av_frame_free(&frame_);
    av_packet_free(&output_);
}

void CFAACEncode::banner() {
    if (started_)
        JUL_Log_PrintA(log_, LOG_LEVEL_INFO,
                       "<0x%p> FAAC Encoder: an Advanced Audio Coder (MPEG2-AAC, MPEG4-AAC), Version: %s",
                       static_cast<const void*>(this), av_version_info());
}

int CFAACEncode::encode(const pcm_item* item, codec_packet* packet) {
    packet->codec = CODEC_PACKET_AAC;
    aac_packet* aac = &packet->payload.aac;
    if (!context_)
        return CODEC_ERR_NOT_STARTED;
    // The encoder owns its configuration; it stays valid while the callback runs.
    aac->config = context_->extradata;
    aac->config_len = context_->extradata_size;
    aac->samples = samples_per_frame_;
    if (!item)
        return send_and_collect(nullptr, aac);
    return frame_pcm(*item, [&](const uint8_t* pcm) { return encode_frame(pcm, aac); });
}

int CFAACEncode::encode_frame(const uint8_t* pcm, aac_packet* packet) {
    // The encoder may still hold a reference to the previous frame's samples; this gives the frame
    // its own buffer before they are overwritten.
    if (av_frame_make_writable(frame_) < 0)
        return CODEC_ERR_OUT_OF_MEMORY;
    const int bytes = bits_ / 8;
    const int samples = context_->frame_size;
    // Splits interleaved samples into one plane per channel. In 16-bit stereo, sample 3 of channel
    // 1 starts at byte (3 * 2 + 1) * 2 = 14.
    for (int c = 0; c < channels_; ++c) {
        auto* plane = reinterpret_cast<float*>(frame_->extended_data[c]);
        for (int i = 0; i < samples; ++i)
            plane[i] = sample_at(pcm + (size_t(i) * channels_ + c) * bytes, bytes);
    }
    // Timestamps count samples per channel from the start of the stream, not the msec of the
    // posted chunks.
    frame_->pts = next_pts_;
    next_pts_ += samples;
    return send_and_collect(frame_, packet);
}

int CFAACEncode::send_and_collect(const AVFrame* frame, aac_packet* packet) {
    CFTraceVoid trace(this, log_, "CFAACEncode::encode", LOG_LEVEL_TRACE);
    if (const int error = avcodec_send_frame(context_, frame); error < 0 && error != AVERROR_EOF) {
        trace.error("faacEncEncode", "%d", error);
        return CODEC_ERR_AUDIO_ENCODE;
    }
    // One frame sent may yield no packet or several, so this reads until the encoder wants more
    // input (EAGAIN) or is fully drained (EOF).
    for (;;) {
        const int error = avcodec_receive_packet(context_, output_);
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF)
            return CODEC_OK;
        if (error < 0) {
            trace.error("faacEncEncode", "%d", error);
            return CODEC_ERR_AUDIO_ENCODE;
        }
        // append_frame copies the bytes because the unref releases them; its result is checked
        // only afterwards, so the packet is released on failure too.
        const int result = output_->size > 0
                               ? append_frame(&packet->count, &packet->frames, output_->data, output_->size)
                               : CODEC_OK;
        av_packet_unref(output_);
        if (result)
            return result;
    }
}
