/*
 * Turns H.264 units, AAC units or a whole audio file back into pictures or samples that tests can
 * measure, and generates and measures sine tones. Each decode function opens a decoder, feeds it
 * packet by packet through decode_packet with a callback that collects the output, then sends a
 * null packet to drain what the decoder still holds. Failures add up in errors, and a decoder that
 * cannot be opened counts as one.
 */
#include "tests/morvane/av_decode.h"

#include "tests/support/media_reader.h"

#include <cmath>
#include <utility>

namespace codec_test {

using namespace media_test;

namespace {

// Keeps only channel 0, as float. Planar formats hold it alone in plane 0; interleaved ones need a
// step of `channels`, so stereo reads indices 0, 2, 4. 16-bit values are divided by 32768. A
// format not named here is read as interleaved float.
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
    CodecPtr decoder = open_decoder(AV_CODEC_ID_H264, {});
    if (!decoder) {
        out.errors = 1;
        return out;
    }
    auto take = [&](const AVFrame* frame) {
        RgbPicture picture = to_rgb(frame);
        // Byte offset of the middle pixel in tightly packed RGB: 64 by 48 gives (24 * 64 + 32) * 3
        // = 4704. The bounds check below skips a picture without pixels, which still counts as a
        // frame.
        const size_t centre = (size_t(picture.height / 2) * picture.width + picture.width / 2) * 3;
        if (centre + 2 < picture.rgb.size())
            out.centre_rgb.push_back({picture.rgb[centre], picture.rgb[centre + 1], picture.rgb[centre + 2]});
        if (out.frames++ == 0) {
            out.width = picture.width;
            out.height = picture.height;
            out.primaries = frame->color_primaries;
            out.transfer = frame->color_trc;
            out.matrix = frame->colorspace;
            out.range = frame->color_range;
            out.first_rgb = std::move(picture.rgb);
        }
    };
    for (const auto& unit : access_units)
        out.errors += decode_packet(decoder.get(), packet_of(unit).get(), take);
    out.errors += decode_packet(decoder.get(), nullptr, take);
    return out;
}

DecodedAudio decode_aac(const std::vector<uint8_t>& config, const std::vector<std::vector<uint8_t>>& frames) {
    DecodedAudio out;
    CodecPtr decoder = open_decoder(AV_CODEC_ID_AAC, config);
    if (!decoder) {
        out.errors = 1;
        return out;
    }
    auto take = [&](const AVFrame* f) { take_audio(f, &out); };
    for (const auto& frame : frames)
        out.errors += decode_packet(decoder.get(), packet_of(frame).get(), take);
    out.errors += decode_packet(decoder.get(), nullptr, take);
    return out;
}

DecodedAudio decode_audio_file(const std::filesystem::path& file) {
    DecodedAudio out;
    InputPtr input = open_input(file, true);
    // A file that did not open gives -1, and a negative stream gives a null decoder, so the one
    // check below covers both failures as well as a decoder that will not open.
    const int stream = input ? av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1;
    CodecPtr decoder = stream >= 0 ? open_decoder(input->streams[stream]->codecpar) : nullptr;
    if (!decoder) {
        out.errors = 1;
        return out;
    }
    auto take = [&](const AVFrame* f) { take_audio(f, &out); };
    PacketPtr packet(av_packet_alloc());
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == stream)
            out.errors += decode_packet(decoder.get(), packet.get(), take);
        // av_read_frame fills the same packet again, so its reference is released every round,
        // also for packets of other streams.
        av_packet_unref(packet.get());
    }
    out.errors += decode_packet(decoder.get(), nullptr, take);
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
    // N crossings span N - 1 periods: two crossings 100 samples apart at 44100 Hz give 441 Hz.
    return double(crossings - 1) * sample_rate / double(last - first);
}

std::vector<uint8_t> sine_pcm16(double frequency, int sample_rate, int channels, int frames, int start_frame) {
    std::vector<uint8_t> pcm(size_t(frames) * channels * 2);
    for (int i = 0; i < frames; ++i) {
        const auto value = int16_t(std::lround(12000 * std::sin(2 * M_PI * frequency * (start_frame + i) / sample_rate)));
        for (int c = 0; c < channels; ++c) {
            const size_t at = (size_t(i) * channels + c) * 2;
            // Low byte first, whatever the host's byte order: -2 is stored as fe ff.
            pcm[at] = uint8_t(value & 0xff);
            pcm[at + 1] = uint8_t((uint16_t(value) >> 8) & 0xff);
        }
    }
    return pcm;
}

}  // namespace codec_test
