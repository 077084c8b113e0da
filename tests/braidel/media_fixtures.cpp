/*
 * Encodes small test streams in memory and takes written files apart for checking. The encoders
 * copy each picture or audio frame into vectors, and audio_packet then describes a run of those
 * frames by pointer, so the stream must outlive the packet. On the reading side, read_file reduces
 * a file to plain values through libavformat, ffmpeg_decode_errors runs the command-line tool, and
 * the box and NAL helpers scan raw bytes. Encoder setup problems throw, while read_file reports a
 * file that does not open in its result.
 */
#include "tests/braidel/media_fixtures.h"

#include "tests/support/media_reader.h"
#include "tests/support/test_env.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <x264.h>
}

namespace fixtures {

using namespace media_test;

namespace {

int frame_type_of(int x264_type) {
    switch (x264_type) {
    case X264_TYPE_IDR:
        return H264_FRAME_IDR;
    case X264_TYPE_I:
        return H264_FRAME_I;
    case X264_TYPE_P:
        return H264_FRAME_P;
    default:
        return H264_FRAME_B;
    }
}

// Sends one frame of tone at a time until enough packets have come back. The encoder may hold back
// its first input and is never flushed, so more frames can go in than come out.
AudioStream encode_audio(const AVCodec* codec, int count, int samplerate, int channels) {
    if (!codec)
        throw std::runtime_error("audio encoder missing");
    const CodecPtr encoder(avcodec_alloc_context3(codec));
    AVCodecContext* ctx = encoder.get();
    ctx->sample_fmt = codec->sample_fmts[0];
    ctx->sample_rate = samplerate;
    av_channel_layout_default(&ctx->ch_layout, channels);
    ctx->bit_rate = 64000;
    ctx->time_base = {1, samplerate};
    // Makes the encoder put its configuration in extradata, where stream.config is taken from. It
    // must be set before avcodec_open2.
    ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(ctx, codec, nullptr) < 0)
        throw std::runtime_error("audio encoder did not open");
    AudioStream stream{{}, {}, samplerate, channels};
    if (ctx->extradata_size > 0)
        stream.config.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);
    const FramePtr owned_frame(av_frame_alloc());
    const PacketPtr owned_packet(av_packet_alloc());
    AVFrame* frame = owned_frame.get();
    AVPacket* packet = owned_packet.get();
    int64_t pts = 0;
    auto drain = [&] {
        while (avcodec_receive_packet(ctx, packet) == 0) {
            stream.frames.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
    };
    while (int(stream.frames.size()) < count) {
        // The encoder fixes the samples per frame, such as 1024 for AAC. These fields are set
        // again each turn because av_frame_unref clears them.
        frame->nb_samples = ctx->frame_size;
        frame->format = ctx->sample_fmt;
        av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
        av_frame_get_buffer(frame, 0);
        for (int i = 0; i < frame->nb_samples; ++i) {
            // The phase runs on from pts, so the second AAC frame begins at sample 1024 and the
            // tone has no jump between frames.
            const double v = 0.3 * std::sin(2 * M_PI * 440.0 * double(pts + i) / samplerate);
            for (int c = 0; c < channels; ++c) {
                if (ctx->sample_fmt == AV_SAMPLE_FMT_FLTP)
                    reinterpret_cast<float*>(frame->data[c])[i] = float(v);
                else if (ctx->sample_fmt == AV_SAMPLE_FMT_S16P)
                    reinterpret_cast<int16_t*>(frame->data[c])[i] = int16_t(v * 32767);
                else if (ctx->sample_fmt == AV_SAMPLE_FMT_S32P)
                    reinterpret_cast<int32_t*>(frame->data[c])[i] = int32_t(v * 2147483647.0);
                else
                    throw std::runtime_error("unexpected sample format");
            }
        }
        frame->pts = pts;
        pts += frame->nb_samples;
        avcodec_send_frame(ctx, frame);
        av_frame_unref(frame);
        drain();
    }
    return stream;
}

ReadPacket as_read(const AVPacket* p) {
    return {p->stream_index, p->pts, p->dts, p->duration, (p->flags & AV_PKT_FLAG_KEY) != 0, p->size};
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

}  // namespace

std::vector<uint8_t> file_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int64_t allocated_bytes(const std::filesystem::path& file) {
    struct stat info {};
    return stat(file.c_str(), &info) == 0 ? int64_t(info.st_blocks) * 512 : -1;
}

// Rounds up: 5000 bytes give 9095 / 4096 = 2 blocks, so 8192, while 4096 stays 4096 and 0 stays 0.
int64_t whole_blocks(const std::filesystem::path& file) {
    return (int64_t(std::filesystem::file_size(file)) + 4095) / 4096 * 4096;
}

std::vector<AccessUnit> h264_stream(int count, int slices, const StreamSettings& settings) {
    const int width = settings.width, height = settings.height;
    const int csp = settings.chroma_444 ? X264_CSP_I444 : X264_CSP_I420;
    x264_param_t param;
    // The zerolatency tune turns off lookahead, so each encode call returns the picture just
    // given. The loop below relies on this: it treats no output as an error and never flushes.
    x264_param_default_preset(&param, "ultrafast", "zerolatency");
    param.i_width = width;
    param.i_height = height;
    param.i_csp = csp;
    param.i_fps_num = 25;
    param.i_fps_den = 1;
    param.i_keyint_max = 1000;
    param.i_bframe = 0;
    param.i_threads = 1;
    param.i_slice_count = slices;
    param.b_annexb = 1;
    param.b_repeat_headers = 1;
    param.i_log_level = X264_LOG_NONE;
    param.vui.i_colorprim = settings.primaries;
    param.vui.i_transfer = settings.transfer;
    param.vui.i_colmatrix = settings.matrix;
    param.vui.b_fullrange = settings.full_range;
    if (settings.scaling_lists)
        param.i_cqm_preset = X264_CQM_JVT;
    // Comes after the settings because it cuts them down to the profile: baseline puts the flat
    // matrices back, so scaling_lists needs a profile such as high.
    x264_param_apply_profile(&param, settings.profile);
    x264_t* encoder = x264_encoder_open(&param);
    if (!encoder)
        throw std::runtime_error("x264 did not open");
    x264_picture_t in, out;
    x264_picture_alloc(&in, csp, width, height);
    const int chroma_rows = settings.chroma_444 ? height : height / 2;
    std::vector<AccessUnit> units;
    for (int n = 0; n < count; ++n) {
        // Adding 4 for each picture shifts the diagonal pattern by four pixels, which gives the P
        // pictures motion to code. Values wrap at 256, so 312 becomes 56.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                in.img.plane[0][y * in.img.i_stride[0] + x] = uint8_t((x + y + 4 * n) * 3);
        std::memset(in.img.plane[1], 128, size_t(in.img.i_stride[1]) * chroma_rows);
        std::memset(in.img.plane[2], 128, size_t(in.img.i_stride[2]) * chroma_rows);
        in.i_pts = n;
        x264_nal_t* nals;
        int nal_count;
        const int size = x264_encoder_encode(encoder, &nals, &nal_count, &in, &out);
        if (size <= 0)
            throw std::runtime_error("x264 gave no picture");
        // x264 lays the NAL payloads of one call end to end, so size bytes from the first cover
        // the whole unit. They are copied because the next call may reuse the memory.
        units.push_back({frame_type_of(out.i_type), std::vector<uint8_t>(nals[0].p_payload, nals[0].p_payload + size)});
    }
    x264_picture_clean(&in);
    x264_encoder_close(encoder);
    return units;
}

AudioStream aac_stream(int count, int samplerate, int channels) {
    return encode_audio(avcodec_find_encoder(AV_CODEC_ID_AAC), count, samplerate, channels);
}

AudioStream mp3_stream(int count, int samplerate, int channels) {
    return encode_audio(avcodec_find_encoder_by_name("libmp3lame"), count, samplerate, channels);
}

AudioPacket audio_packet(AudioStream& stream, size_t first, size_t count) {
    AudioPacket packet;
    // All records are pushed before data() is taken below, since growth would move them. first +
    // count must stay within the stream's frames.
    for (size_t i = first; i < first + count; ++i)
        packet.frames.push_back({int32_t(stream.frames[i].size()), stream.frames[i].data()});
    const int n = int(count);
    packet.aac = {1024 * stream.channels, int32_t(stream.config.size()), stream.config.data(), n, packet.frames.data()};
    packet.mp3 = {1152, n, packet.frames.data()};
    return packet;
}

std::vector<ReadPacket> ReadFile::of(int stream) const {
    std::vector<ReadPacket> out;
    for (auto& p : packets)
        if (p.stream == stream)
            out.push_back(p);
    return out;
}

ReadFile read_file(const std::filesystem::path& file) {
    ReadFile result;
    const InputPtr input = open_input(file, false);
    if (!input)
        return result;
    result.opened = true;
    result.format = input->iformat->name;
    const PacketPtr packet(av_packet_alloc());
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        result.packets.push_back(as_read(packet.get()));
        av_packet_unref(packet.get());
    }
    // Some demuxers (FLV) add their streams while reading.
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* st = input->streams[i];
        const AVCodecParameters* par = st->codecpar;
        result.streams.push_back({par->codec_id, st->time_base.num, st->time_base.den,
                                  std::vector<uint8_t>(par->extradata, par->extradata + par->extradata_size)});
    }
    return result;
}

std::string ffmpeg_decode_errors(const std::filesystem::path& file) {
    // ffmpeg reports errors on stderr, which popen would not capture without 2>&1; -nostdin keeps
    // it from reading the test's own input.
    const std::string command = "ffmpeg -nostdin -v error -i '" + file.string() + "' -f null - 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "ffmpeg did not start";
    std::string output;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    const int status = pclose(pipe);
    if (status != 0)
        output += "ffmpeg exit status " + std::to_string(status);
    return output;
}

std::vector<uint8_t> mp4_box_payload(const std::filesystem::path& file, const char* type) {
    const std::vector<uint8_t> bytes = file_bytes(file);
    // Tries every byte offset rather than walking the box tree, so nested boxes are found too.
    for (size_t pos = 4; pos + 4 <= bytes.size(); ++pos) {
        if (std::memcmp(&bytes[pos], type, 4) != 0)
            continue;
        const uint32_t size = be32(&bytes[pos - 4]);
        // Passes over chance matches whose size field cannot fit. A box at 100 with size 24 has
        // its type at 104 and its payload from 108 up to 124.
        if (size >= 8 && pos - 4 + size <= bytes.size())
            return std::vector<uint8_t>(bytes.begin() + long(pos) + 4, bytes.begin() + long(pos - 4 + size));
    }
    return {};
}

std::vector<uint8_t> nal_of_type(const std::vector<uint8_t>& annexb, int type) {
    for (size_t i = 0; i + 3 < annexb.size(); ++i) {
        if (annexb[i] != 0 || annexb[i + 1] != 0 || annexb[i + 2] != 1 || (annexb[i + 3] & 0x1F) != type)
            continue;
        size_t end = i + 3;
        // Stops at 00 00 00 as well as 00 00 01, so the zero that begins a four-byte start code is
        // left out: 00 00 01 67 42 00 00 00 01 yields 67 42.
        while (end + 2 < annexb.size() && !(annexb[end] == 0 && annexb[end + 1] == 0 && (annexb[end + 2] <= 1)))
            ++end;
        // No further start code: the loop stopped two bytes short, and the unit runs to the end.
        if (end + 2 >= annexb.size())
            end = annexb.size();
        return std::vector<uint8_t>(annexb.begin() + long(i) + 3, annexb.begin() + long(end));
    }
    return {};
}

std::vector<int> nal_types(const std::vector<uint8_t>& annexb) {
    std::vector<int> types;
    for (size_t i = 0; i + 3 < annexb.size(); ++i)
        if (annexb[i] == 0 && annexb[i + 1] == 0 && annexb[i + 2] == 1)
            types.push_back(annexb[i + 3] & 0x1F);
    return types;
}

std::vector<std::string> log_problems(const std::filesystem::path& log_file) {
    std::vector<std::string> problems;
    for (auto& line : testenv::log_lines_with_level(log_file))
        if (line[0] == 'E' || line[0] == 'W')
            problems.push_back(line);
    return problems;
}

// One UTF-16 unit per byte with no decoding, so paths are expected to be ASCII.
std::u16string u16(const std::filesystem::path& path) {
    const std::string s = path.string();
    return std::u16string(s.begin(), s.end());
}

}  // namespace fixtures
