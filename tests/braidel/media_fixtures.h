// Real encoded media for the muxer tests (x264 pictures, FFmpeg AAC and MP3
// frames) and a reader that opens the written files with libavformat.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "braidel.h"

namespace fixtures {

struct AccessUnit {
    int32_t frame_type;  // h264_frame_type
    std::vector<uint8_t> bytes;  // Annex-B
    h264_packet packet() { return {frame_type, int32_t(bytes.size()), bytes.data()}; }
};

// What the stream's SPS says beyond the defaults.
struct StreamSettings {
    int primaries = 2, transfer = 2, matrix = 2;  // VUI code points; 2 is unspecified
    int full_range = -1;                          // -1: no video signal type of its own
    const char* profile = "baseline";
    bool chroma_444 = false;
    bool scaling_lists = false;  // the JVT quantiser matrices, carried in the SPS
    int width = 64, height = 48;
};

// `count` pictures of a moving pattern, 64x48 unless set, one IDR then P
// pictures; SPS and PPS precede the IDR.
std::vector<AccessUnit> h264_stream(int count, int slices = 1, const StreamSettings& settings = {});

struct AudioStream {
    std::vector<uint8_t> config;  // AudioSpecificConfig (AAC only)
    std::vector<std::vector<uint8_t>> frames;
    int samplerate;
    int channels;
};
// At least `count` encoded frames of a tone.
AudioStream aac_stream(int count, int samplerate = 48000, int channels = 1);
AudioStream mp3_stream(int count, int samplerate = 44100, int channels = 1);

// Holds the frame records of a packet made of some frames of a stream.
struct AudioPacket {
    std::vector<audio_frame> frames;
    aac_packet aac{};
    mp3_packet mp3{};
};
AudioPacket audio_packet(AudioStream& stream, size_t first, size_t count);

struct ReadPacket {
    int stream;
    int64_t pts;
    int64_t dts;
    int64_t duration;
    bool key;
    int size;
};
struct ReadStream {
    int codec_id;  // AVCodecID
    int tb_num, tb_den;
    std::vector<uint8_t> extradata;
};
struct ReadFile {
    bool opened = false;
    std::string format;
    std::vector<ReadStream> streams;
    std::vector<ReadPacket> packets;
    std::vector<ReadPacket> of(int stream) const;
};
ReadFile read_file(const std::filesystem::path& file);

// What `ffmpeg -v error -i file -f null -` prints (empty for a clean file),
// or a note when it could not run or failed.
std::string ffmpeg_decode_errors(const std::filesystem::path& file);

// Every byte of a file.
std::vector<uint8_t> file_bytes(const std::filesystem::path& file);

// The disk space a file takes, past its end too, and its size in whole
// 4 KiB blocks.
int64_t allocated_bytes(const std::filesystem::path& file);
int64_t whole_blocks(const std::filesystem::path& file);

// The payload of the first box of `type` anywhere in the file.
std::vector<uint8_t> mp4_box_payload(const std::filesystem::path& file, const char* type);

// The first NAL unit of `type` in an Annex-B access unit.
std::vector<uint8_t> nal_of_type(const std::vector<uint8_t>& annexb, int type);
// The NAL unit types of an Annex-B access unit, in order.
std::vector<int> nal_types(const std::vector<uint8_t>& annexb);

// The error and warning lines of a Harnet log file ("E ...", "W ...").
std::vector<std::string> log_problems(const std::filesystem::path& log_file);

std::u16string u16(const std::filesystem::path& path);

}  // namespace fixtures
