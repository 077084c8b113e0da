// Reading a recording back as a player does: FFmpeg's demuxer and decoders
// over every packet of the file.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/media_reader.h"

namespace road_test {

using media_test::RgbPicture;

struct StreamReport {
    bool present = false;
    std::string codec;
    int width = 0, height = 0;            // video
    int sample_rate = 0, channels = 0;    // audio
    int packets = 0;
    int key_packets = 0;
    int64_t bytes = 0;                    // the packets' payload
    bool first_packet_key = false;
    bool pts_increasing = true;           // strictly, packet after packet
    std::vector<int64_t> pts_ms;          // each packet's time in milliseconds, in file order
    double duration = 0;                  // seconds from the first pts to the end of the last packet
    int decode_errors = 0;                // packets or frames the decoder refused
    int decoded_frames = 0;
};

struct Mp4Report {
    bool opened = false;
    int streams = 0;
    double duration = 0;  // the container's
    StreamReport video, audio;
    RgbPicture picture;  // a decoded picture from the middle of the recording
    double tone_hz = 0;                // the first channel's tone
};

Mp4Report read_mp4(const std::filesystem::path& file);

// A JPEG file read back with TurboJPEG; width 0 when it cannot be read.
RgbPicture read_jpeg(const std::filesystem::path& file);

}  // namespace road_test
