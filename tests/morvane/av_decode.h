// Reading encoded output back with FFmpeg, as a player would.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace codec_test {

struct DecodedVideo {
    int frames = 0;
    int errors = 0;  // packets or pictures FFmpeg refused
    int width = 0;
    int height = 0;
    std::vector<uint8_t> first_rgb;  // the first picture as RGB24
    std::vector<std::array<uint8_t, 3>> centre_rgb;  // every picture's centre pixel, in order
    // The first picture's colour description, as libavutil's code points
    // (2 unspecified; range 1 limited, 2 full, 0 unspecified).
    int primaries = 2, transfer = 2, matrix = 2, range = 0;
};

// Decodes H.264 access units (Annex-B), one packet each, strictly.
DecodedVideo decode_h264(const std::vector<std::vector<uint8_t>>& access_units);

struct DecodedAudio {
    int errors = 0;
    int channels = 0;
    int sample_rate = 0;
    std::vector<float> first_channel;
};

// Decodes raw AAC access units with their AudioSpecificConfig, strictly.
DecodedAudio decode_aac(const std::vector<uint8_t>& config, const std::vector<std::vector<uint8_t>>& frames);

// Opens an audio file with FFmpeg's demuxers and decodes its first stream.
DecodedAudio decode_audio_file(const std::filesystem::path& file);

// Frequency of a tone from its rising zero crossings.
double tone_frequency(const std::vector<float>& samples, int sample_rate);

// 16-bit interleaved PCM of a sine tone on every channel.
std::vector<uint8_t> sine_pcm16(double frequency, int sample_rate, int channels, int frames, int start_frame = 0);

}  // namespace codec_test
