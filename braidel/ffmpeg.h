// The libavformat side of a writer: the output context and its streams, the
// time stamps, and the packets held back until the header can be written.
// Each writer holds one; a packet's road through it is write_or_hold_* (held
// in the cache until the header is out), then write_picture or
// write_audio_frames (stamped with its time), then send_to_muxer.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "braidel.h"
#include "braidel/packet_cache.h"
#include "braidel/reserved_output.h"
#include "braidel/sps_colours.h"

struct AVFormatContext;
struct AVPacket;
struct AVStream;

class CFFmpeg {
public:
    static constexpr int64_t kNoTime = INT64_MIN;

    // Runs once the trailer is written and flushed, before the file closes;
    // its result is closing's.
    using FileFinisher = std::function<int(ReservedOutput& output)>;

    // `object` names the writer in log lines and `writer` (its class name) the
    // operations it owns, such as "CFLV::cache_av_packet"; libav's own lines
    // about this writer's file go to `log` as "<log_prefix><text>".
    // `no_audio_result` answers audio once the header was written without an
    // audio stream. A `fragmented` muxer (MP4 written in fragments) gets the
    // packets as they come, not interleaved, each picture once the next one's
    // time gives its duration, and the first picture in a fragment of its own;
    // its header and each fragment reach the disk whole before the next.
    CFFmpeg(JUL_LOG log, const void* object, const char* writer, std::string log_prefix, int no_audio_result,
            bool fragmented = false);
    ~CFFmpeg();

    CFFmpeg(const CFFmpeg&) = delete;
    CFFmpeg& operator=(const CFFmpeg&) = delete;

    // Allocates the `format` output context and opens the file. The streams
    // are added by write_header, once their configurations are known. A video
    // time base of 0 means 1/fps. `options` ("key=value:key=value") go to the
    // format context and its muxer when the header is written. A box in
    // `after_first_box` goes into the file right after the container's first
    // box, unknown to libav.
    int initialize(const char16_t* file, const char* format, const video_format& video, const audio_format* audio,
                   int video_time_base = 0, const char* options = "", std::vector<uint8_t> after_first_box = {});
    // Writes a header still pending (when the video configuration is known)
    // and the trailer, runs `finish` on the flushed file, then closes it. The
    // first failure is the result. With `drop_without_pictures` a file that
    // got no picture is removed instead, and a line says so.
    int deinitialize(bool drop_without_pictures = false, const FileFinisher& finish = {});
    // Adds the streams and writes the header, once; the audio stream only
    // when audio was started and its configuration is usable.
    int write_header();

    // Codec configurations for the streams' extradata, taken before the header.
    void set_video_config(std::vector<uint8_t> bytes);
    void set_audio_config(const uint8_t* bytes, int length);
    // What the video stream says of its colours, for containers that repeat
    // it; taken before the header.
    void set_video_colours(const sps_colours& colours) { video_colours_ = colours; }
    bool video_configured() const { return video_configured_; }
    bool audio_configured() const { return audio_configured_; }

    // Writes now when the header is out, else holds the packet until it can
    // be; writes the header (and what was held) as soon as the configurations
    // allow.
    int write_or_hold_video(int size, const uint8_t* data, int32_t frame_type, int64_t msec);
    int write_or_hold_audio(const audio_frame* frames, int count);

    // One picture, stamped `msec` after the first one (kNoTime: numbered in
    // order at the stream's frame rate). The header is out.
    int write_picture(int size, const uint8_t* data, int32_t frame_type, int64_t msec);
    // Writes the frames in order, each stamped with the count of samples
    // written before it, stopping at the first failure; the no-audio result
    // when the header went out without an audio stream.
    int write_audio_frames(const audio_frame* frames, int count);

private:
    struct PacketFree {
        void operator()(AVPacket* packet) const;
    };
    using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

    bool header_can_be_written() const;
    int write_header_when_ready();
    int hold_packet(int32_t kind, int64_t msec, int32_t frame_type, const audio_frame* frames, int count);
    int write_held_packets();
    int write_audio_frame(int size, const uint8_t* data);
    int add_stream(bool video);
    int write_stamped_packet(AVStream* stream, int size, const uint8_t* data, int64_t ts, int64_t duration, bool key,
                             const char* trace_name);
    int hold_until_next_picture(PacketPtr picture, const char* trace_name);
    int send_held_picture(const char* trace_name);
    int send_to_muxer(AVPacket* packet, const char* trace_name);
    // One packet to libav (null: ends the fragment); 0 or a negative AVERROR.
    int write_frame(AVPacket* packet);
    // A fragmented file's output takes what libav handed over so far as a
    // whole part, made durable before anything after it; 0 or a negative
    // AVERROR.
    int end_part();
    int report_write_failure(int code, const char* trace_name);
    void release();

    JUL_LOG log_;
    const void* object_;
    std::string cache_trace_name_;
    std::string log_prefix_;
    int no_audio_result_;
    bool fragmented_;
    PacketPtr held_picture_;
    bool first_fragment_ended_ = false;
    bool picture_written_ = false;  // a picture went to the file
    ReservedOutput output_;
    bool header_written_ = false;
    bool header_failed_ = false;  // libav leaves a context in no state to try again
    AVFormatContext* context_ = nullptr;
    int64_t first_video_time_ = kNoTime;
    int64_t last_video_ts_ = kNoTime;
    int64_t video_count_ = 0;
    int64_t audio_samples_ = 0;
    AVStream* video_stream_ = nullptr;
    AVStream* audio_stream_ = nullptr;
    video_format video_{};
    audio_format audio_{};
    int video_time_base_ = 0;
    std::string options_;
    std::vector<uint8_t> video_config_;
    sps_colours video_colours_;
    std::vector<uint8_t> audio_config_;
    bool video_configured_ = false;
    bool audio_configured_ = false;
    PacketCache cache_;
};

// libav's error text for `code`.
std::string av_error_text(int code);
