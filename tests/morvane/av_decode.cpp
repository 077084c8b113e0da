#include "tests/morvane/av_decode.h"

#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace codec_test {
namespace {

struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

CodecPtr open_decoder(AVCodecID id, const std::vector<uint8_t>& extradata, const AVCodecParameters* parameters) {
    const AVCodec* codec = avcodec_find_decoder(id);
    CodecPtr context(avcodec_alloc_context3(codec));
    if (parameters)
        avcodec_parameters_to_context(context.get(), parameters);
    if (!extradata.empty()) {
        context->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::copy(extradata.begin(), extradata.end(), context->extradata);
        context->extradata_size = int(extradata.size());
    }
    context->err_recognition = AV_EF_EXPLODE | AV_EF_CRCCHECK | AV_EF_BITSTREAM;
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        context.reset();
    return context;
}

// Sends one packet (null flushes) and hands every frame that comes out to `take`.
template <typename Take>
int send_and_receive(AVCodecContext* context, const AVPacket* packet, Take take) {
    int errors = avcodec_send_packet(context, packet) < 0 ? 1 : 0;
    FramePtr frame(av_frame_alloc());
    for (;;) {
        const int result = avcodec_receive_frame(context, frame.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            break;
        if (result < 0) {
            ++errors;
            break;
        }
        take(frame.get());
    }
    return errors;
}

PacketPtr packet_of(const std::vector<uint8_t>& bytes) {
    PacketPtr packet(av_packet_alloc());
    av_new_packet(packet.get(), int(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), packet->data);
    return packet;
}

void take_audio(const AVFrame* frame, DecodedAudio* out) {
    out->channels = frame->ch_layout.nb_channels;
    out->sample_rate = frame->sample_rate;
    for (int i = 0; i < frame->nb_samples; ++i) {
        float value = 0;
        switch (frame->format) {
        case AV_SAMPLE_FMT_FLTP: value = reinterpret_cast<const float*>(frame->extended_data[0])[i]; break;
        case AV_SAMPLE_FMT_S16P: value = reinterpret_cast<const int16_t*>(frame->extended_data[0])[i] / 32768.0f; break;
        case AV_SAMPLE_FMT_S16:
            value = reinterpret_cast<const int16_t*>(frame->data[0])[i * out->channels] / 32768.0f;
            break;
        default: value = reinterpret_cast<const float*>(frame->data[0])[i * out->channels]; break;
        }
        out->first_channel.push_back(value);
    }
}

}  // namespace

DecodedVideo decode_h264(const std::vector<std::vector<uint8_t>>& access_units) {
    DecodedVideo out;
    CodecPtr context = open_decoder(AV_CODEC_ID_H264, {}, nullptr);
    if (!context) {
        out.errors = 1;
        return out;
    }
    auto take = [&](const AVFrame* frame) {
        if (out.frames++ == 0) {
            out.width = frame->width;
            out.height = frame->height;
            out.first_rgb.resize(size_t(frame->width) * frame->height * 3);
            SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                             frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
            uint8_t* planes[4] = {out.first_rgb.data()};
            const int strides[4] = {frame->width * 3};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
            sws_freeContext(sws);
        }
    };
    for (const auto& unit : access_units)
        out.errors += send_and_receive(context.get(), packet_of(unit).get(), take);
    out.errors += send_and_receive(context.get(), nullptr, take);
    return out;
}

DecodedAudio decode_aac(const std::vector<uint8_t>& config, const std::vector<std::vector<uint8_t>>& frames) {
    DecodedAudio out;
    CodecPtr context = open_decoder(AV_CODEC_ID_AAC, config, nullptr);
    if (!context) {
        out.errors = 1;
        return out;
    }
    for (const auto& frame : frames)
        out.errors += send_and_receive(context.get(), packet_of(frame).get(),
                                       [&](const AVFrame* f) { take_audio(f, &out); });
    out.errors += send_and_receive(context.get(), nullptr, [&](const AVFrame* f) { take_audio(f, &out); });
    return out;
}

DecodedAudio decode_audio_file(const std::filesystem::path& file) {
    DecodedAudio out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        out.errors = 1;
        return out;
    }
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    CodecPtr context = stream >= 0 ? open_decoder(format->streams[stream]->codecpar->codec_id, {},
                                                  format->streams[stream]->codecpar)
                                   : CodecPtr();
    if (!context) {
        avformat_close_input(&format);
        out.errors = 1;
        return out;
    }
    PacketPtr packet(av_packet_alloc());
    while (av_read_frame(format, packet.get()) >= 0) {
        if (packet->stream_index == stream)
            out.errors += send_and_receive(context.get(), packet.get(), [&](const AVFrame* f) { take_audio(f, &out); });
        av_packet_unref(packet.get());
    }
    out.errors += send_and_receive(context.get(), nullptr, [&](const AVFrame* f) { take_audio(f, &out); });
    avformat_close_input(&format);
    return out;
}

double tone_frequency(const std::vector<float>& samples, int sample_rate) {
    // A rising swing counts once the signal has been clearly below and then
    // clearly above zero, so coding noise near silence adds no crossings.
    constexpr float kThreshold = 0.1f;
    int crossings = 0;
    size_t first = 0, last = 0;
    bool armed = false;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] < -kThreshold)
            armed = true;
        else if (armed && samples[i] > kThreshold) {
            armed = false;
            if (!crossings++)
                first = i;
            last = i;
        }
    }
    if (crossings < 2)
        return 0;
    return double(crossings - 1) * sample_rate / double(last - first);
}

std::vector<uint8_t> sine_pcm16(double frequency, int sample_rate, int channels, int frames, int start_frame) {
    std::vector<uint8_t> pcm(size_t(frames) * channels * 2);
    for (int i = 0; i < frames; ++i) {
        const auto value = int16_t(std::lround(12000 * std::sin(2 * M_PI * frequency * (start_frame + i) / sample_rate)));
        for (int c = 0; c < channels; ++c) {
            const size_t at = (size_t(i) * channels + c) * 2;
            pcm[at] = uint8_t(value & 0xff);
            pcm[at + 1] = uint8_t((uint16_t(value) >> 8) & 0xff);
        }
    }
    return pcm;
}

}  // namespace codec_test
