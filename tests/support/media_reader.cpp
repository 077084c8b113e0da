/*
 * Runs media through FFmpeg and gives tests plain results: decoded frames, RGB pixels or a list of
 * MP4 boxes. A context from either open_decoder overload, both built on open_strict, goes to
 * decode_packet together with a packet read from an opened input or made by packet_of. Each
 * decoded frame reaches the caller's callback, which can pass it on to to_rgb. The MP4 box reader
 * stands apart and parses the file without FFmpeg.
 */
#include "tests/support/media_reader.h"

#include <fstream>

#include <algorithm>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace media_test {
namespace {

// Opens `codec` on a context that `setup` has filled; null when either fails.
CodecPtr open_strict(const AVCodec* codec, const std::function<bool(AVCodecContext*)>& setup) {
    // FFmpeg accepts a null codec here, so a missing decoder is caught by the check below. The
    // setup has to run before avcodec_open2, because opening reads the parameters and extradata it
    // fills in.
    CodecPtr decoder(avcodec_alloc_context3(codec));
    if (!codec || !decoder || !setup(decoder.get()))
        return nullptr;
    decoder->err_recognition = AV_EF_EXPLODE | AV_EF_CRCCHECK | AV_EF_BITSTREAM;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return nullptr;
    return decoder;
}

}  // namespace

InputPtr open_input(const std::filesystem::path& file, bool probe) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0)
        return nullptr;
    // Ownership starts only now: when avformat_open_input fails it leaves nothing to close.
    InputPtr input(raw);
    if (probe && avformat_find_stream_info(input.get(), nullptr) < 0)
        return nullptr;
    return input;
}

CodecPtr open_decoder(const AVCodecParameters* parameters) {
    return open_strict(avcodec_find_decoder(parameters->codec_id), [&](AVCodecContext* decoder) {
        return avcodec_parameters_to_context(decoder, parameters) >= 0;
    });
}

CodecPtr open_decoder(AVCodecID id, const std::vector<uint8_t>& extradata) {
    return open_strict(avcodec_find_decoder(id), [&](AVCodecContext* decoder) {
        if (extradata.empty())
            return true;
        // The context frees this buffer itself, so it must come from FFmpeg's allocator. The
        // zeroed padding is required because bitstream readers may read past the end of the data.
        decoder->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!decoder->extradata)
            return false;
        std::copy(extradata.begin(), extradata.end(), decoder->extradata);
        decoder->extradata_size = int(extradata.size());
        return true;
    });
}

PacketPtr packet_of(const std::vector<uint8_t>& bytes) {
    PacketPtr packet(av_packet_alloc());
    av_new_packet(packet.get(), int(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), packet->data);
    return packet;
}

int decode_packet(AVCodecContext* decoder, const AVPacket* packet, const std::function<void(const AVFrame*)>& take) {
    // A refused packet does not end the call: frames the decoder already holds are still
    // collected. The result is at most 2, one for the send and one for a receive, as a receive
    // error ends the loop.
    int refused = avcodec_send_packet(decoder, packet) < 0 ? 1 : 0;
    FramePtr frame(av_frame_alloc());
    for (;;) {
        const int result = avcodec_receive_frame(decoder, frame.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            break;
        if (result < 0) {
            ++refused;
            break;
        }
        // The same frame is refilled on the next turn, so the callback must copy or reference
        // whatever it wants to keep.
        take(frame.get());
    }
    return refused;
}

uint32_t RgbPicture::at(int x, int y) const {
    // Rows have no padding, and x and y must lie inside the picture. With a width of 4, pixel (1,
    // 2) starts at byte (2 * 4 + 1) * 3 = 27.
    const uint8_t* p = rgb.data() + (size_t(y) * width + size_t(x)) * 3;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

RgbPicture to_rgb(const AVFrame* frame) {
    RgbPicture picture{frame->width, frame->height, std::vector<uint8_t>(size_t(frame->width) * frame->height * 3)};
    SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                     frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    if (format && !(format->flags & AV_PIX_FMT_FLAG_RGB)) {
        const int matrix = frame->colorspace != AVCOL_SPC_UNSPECIFIED ? frame->colorspace
                           : frame->height > 576                      ? AVCOL_SPC_BT709
                                                                      : AVCOL_SPC_SMPTE170M;
        // Only a range marked JPEG counts as full; an unspecified one is treated as limited. The
        // output is full range, with brightness 0 and with contrast and saturation at 1.0 in 16.16
        // fixed point.
        sws_setColorspaceDetails(sws, sws_getCoefficients(matrix), frame->color_range == AVCOL_RANGE_JPEG,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }
    uint8_t* planes[4] = {picture.rgb.data()};
    const int strides[4] = {frame->width * 3};
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
    sws_freeContext(sws);
    return picture;
}

std::vector<Mp4Box> mp4_top_level_boxes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<Mp4Box> boxes;
    uint8_t head[16];
    while (in.read(reinterpret_cast<char*>(head), 8)) {
        auto be = [&](int at, int bytes) {
            uint64_t value = 0;
            for (int i = 0; i < bytes; ++i)
                value = value << 8 | head[at + i];
            return value;
        };
        // The stored size is big-endian and includes the header: 00 00 00 18 means 24 bytes, so a
        // payload of 16. A stored size of 1 means that the real one follows the type as 64 bits.
        uint64_t size = be(0, 4);
        uint64_t header = 8;
        if (size == 1) {
            if (!in.read(reinterpret_cast<char*>(head + 8), 8))
                break;
            size = be(8, 8);
            header = 16;
        }
        // Without this stop the subtraction below would wrap around. A size of 0, which in MP4
        // means "up to the end of the file", also ends the list here, and that box is not
        // recorded.
        if (size < header)
            break;
        boxes.push_back({std::string(reinterpret_cast<char*>(head + 4), 4), size - header});
        in.seekg(std::streamoff(size - header), std::ios::cur);
    }
    return boxes;
}

}  // namespace media_test
