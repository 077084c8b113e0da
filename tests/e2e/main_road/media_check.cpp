/*
 * Demuxes a recording once from front to back and hands the packets of the best video and audio
 * stream to one StreamReader each, which gathers timing, size and key-frame figures while it
 * decodes. After the last packet both readers are flushed, so what the decoders held back is
 * counted too. One picture from the middle is converted on the way, and the tone comes from a
 * separate decoding pass over the same file. The JPEG reader stands apart and decompresses a whole
 * file from memory.
 */
#include "tests/e2e/main_road/media_check.h"

#include "tests/morvane/av_decode.h"
#include "tests/support/media_reader.h"

#include <turbojpeg.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace road_test {

using namespace media_test;

namespace {

// One stream's packets in file order: their times, key flags and decoding.
class StreamReader {
public:
    // Fills in the codec parameters at once, so they stand even if no packet follows. Both stream
    // and report are only pointed to and must outlive the reader.
    StreamReader(const AVStream* stream, StreamReport* report) : stream_(stream), report_(report) {
        const AVCodecParameters* p = stream->codecpar;
        report->present = true;
        report->codec = avcodec_get_name(p->codec_id);
        report->width = p->width;
        report->height = p->height;
        report->sample_rate = p->sample_rate;
        report->channels = p->ch_layout.nb_channels;
        decoder_ = open_decoder(p);
        // Without a decoder this one error is all that decoding adds; packets are still counted
        // and timed.
        if (!decoder_)
            ++report->decode_errors;
    }

    template <typename Take>
    void add(const AVPacket* packet, Take take) {
        // The old count is tested, so the first packet sets the start time and is not compared
        // with a predecessor.
        if (report_->packets++ == 0) {
            report_->first_packet_key = packet->flags & AV_PKT_FLAG_KEY;
            first_pts_ = packet->pts;
        } else if (packet->pts <= last_pts_) {
            // An equal time also counts as not increasing.
            report_->pts_increasing = false;
        }
        last_pts_ = packet->pts;
        report_->bytes += packet->size;
        report_->key_packets += (packet->flags & AV_PKT_FLAG_KEY) != 0;
        report_->pts_ms.push_back(av_rescale_q(packet->pts, stream_->time_base, AVRational{1, 1000}));
        // The latest end so far is kept, since a later packet in the file may end earlier. In a
        // 1/1000 time base, packets at 0 and 33 lasting 33 each end at 66, which gives 0.066
        // seconds.
        end_pts_ = std::max(end_pts_, packet->pts + packet->duration);
        report_->duration = double(end_pts_ - first_pts_) * av_q2d(stream_->time_base);
        decode(packet, take);
    }

    template <typename Take>
    void finish(Take take) {
        // A null packet tells an FFmpeg decoder to drain the frames it still holds.
        decode(nullptr, take);
    }

private:
    template <typename Take>
    void decode(const AVPacket* packet, Take take) {
        if (!decoder_)
            return;
        report_->decode_errors += decode_packet(decoder_.get(), packet, [&](const AVFrame* frame) {
            if (frame->decode_error_flags)
                ++report_->decode_errors;
            // The index passed on counts decoded frames from 0, in the order the decoder delivers
            // them.
            take(frame, report_->decoded_frames++);
        });
    }

    const AVStream* stream_;
    StreamReport* report_;
    CodecPtr decoder_;
    int64_t first_pts_ = 0, last_pts_ = 0, end_pts_ = 0;
};

}  // namespace

Mp4Report read_mp4(const std::filesystem::path& file) {
    Mp4Report report;
    const InputPtr input = open_input(file, true);
    if (!input)
        return report;
    report.opened = true;
    report.streams = int(input->nb_streams);
    report.duration = input->duration > 0 ? double(input->duration) / AV_TIME_BASE : 0;

    const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audio = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    std::unique_ptr<StreamReader> video_reader, audio_reader;
    if (video >= 0)
        video_reader = std::make_unique<StreamReader>(input->streams[video], &report.video);
    if (audio >= 0)
        audio_reader = std::make_unique<StreamReader>(input->streams[audio], &report.audio);

    // The frame count comes from the container: 180 frames pick index 90, and a count of 0 picks
    // the first picture.
    const int64_t middle = video >= 0 ? input->streams[video]->nb_frames / 2 : 0;
    auto take_picture = [&](const AVFrame* frame, int index) {
        if (index == middle)
            report.picture = to_rgb(frame);
    };
    PacketPtr packet(av_packet_alloc());
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == video)
            video_reader->add(packet.get(), take_picture);
        else if (packet->stream_index == audio)
            audio_reader->add(packet.get(), [](const AVFrame*, int) {});
        // Releases this packet's payload before the next read fills the packet again.
        av_packet_unref(packet.get());
    }
    if (video_reader)
        video_reader->finish(take_picture);
    if (audio_reader)
        audio_reader->finish([](const AVFrame*, int) {});
    const codec_test::DecodedAudio sound = codec_test::decode_audio_file(file);
    report.tone_hz = codec_test::tone_frequency(sound.first_channel, sound.sample_rate);
    return report;
}

RgbPicture read_jpeg(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    RgbPicture picture;
    tjhandle tj = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tj && !bytes.empty() &&
        tjDecompressHeader3(tj, bytes.data(), bytes.size(), &width, &height, &subsampling, &colorspace) == 0) {
        std::vector<uint8_t> rgb(size_t(width) * height * 3);
        // Rows are packed at three bytes per pixel without padding. The picture is assigned only
        // after success, so a failure leaves its width at 0.
        if (tjDecompress2(tj, bytes.data(), bytes.size(), rgb.data(), width, width * 3, height, TJPF_RGB, 0) == 0)
            picture = {width, height, std::move(rgb)};
    }
    if (tj)
        tjDestroy(tj);
    return picture;
}

}  // namespace road_test
