// Reading encoded media back with FFmpeg, as a player would: owning pointers
// for FFmpeg's objects, strict decoders and the packet-by-packet decoding that
// the codec, muxer and main-road tests share.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace media_test {

struct InputCloser {
    void operator()(AVFormatContext* input) const { avformat_close_input(&input); }
};
struct CodecFreer {
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;

// Opens a file with FFmpeg's demuxers; with `probe` it also reads ahead for
// the streams' parameters. Null when the file cannot be opened or probed.
InputPtr open_input(const std::filesystem::path& file, bool probe);

// A strict decoder: damaged data is an error, not a concealed picture. Null
// when no decoder opens.
CodecPtr open_decoder(const AVCodecParameters* parameters);
// The same for raw packets of `id`, with the codec's configuration record.
CodecPtr open_decoder(AVCodecID id, const std::vector<uint8_t>& extradata);

// A packet holding a copy of `bytes`.
PacketPtr packet_of(const std::vector<uint8_t>& bytes);

// Sends one packet (null drains the decoder) and hands every frame that comes
// out to `take`; returns how many steps the decoder refused.
int decode_packet(AVCodecContext* decoder, const AVPacket* packet, const std::function<void(const AVFrame*)>& take);

// An RGB picture held as rows of width x 3 bytes.
struct RgbPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(int x, int y) const;  // 0xRRGGBB
    // The pixel at fractions of the width and height.
    uint32_t at_fraction(float fx, float fy) const { return at(int(fx * float(width)), int(fy * float(height))); }
};

// A decoded picture converted to RGB24, point-sampled, as a player shows it:
// by the matrix and range its stream names, or, where it names no matrix, by
// the one players guess from the size (BT.709 above 576 lines, else BT.601).
RgbPicture to_rgb(const AVFrame* frame);

// One top-level box of an MP4 file: its four-character type and the bytes
// of its payload.
struct Mp4Box {
    std::string type;
    uint64_t payload = 0;
};
// The file's top-level boxes, in order, read box header by box header.
std::vector<Mp4Box> mp4_top_level_boxes(const std::filesystem::path& file);

}  // namespace media_test
