#include "braidel/ffmpeg.h"

#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

#include "common/av_log_router.h"
#include "common/trace.h"

namespace {

constexpr AVRational kMillisecond = {1, 1000};

int frame_size_of(int32_t audio_codec) { return audio_codec == MUXER_AUDIO_AAC ? 1024 : 1152; }

// libavformat reads extradata with a zeroed tail of this size past its end.
uint8_t* padded_copy(const std::vector<uint8_t>& bytes) {
    auto* block = static_cast<uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (block && !bytes.empty())
        std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

// The MP4 muxer writes a colour box once primaries, transfer and matrix are
// all given.
void set_colours(AVCodecParameters* par, const sps_colours& colours) {
    if (colours.described) {
        par->color_primaries = AVColorPrimaries(colours.primaries);
        par->color_trc = AVColorTransferCharacteristic(colours.transfer);
        par->color_space = AVColorSpace(colours.matrix);
    }
    if (colours.signal_type)
        par->color_range = colours.full_range ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
}

// Milliseconds cannot hold a frame interval such as a thirtieth of a second:
// a time that is a frame slot's time rounded to the millisecond stands for
// that slot exactly, so that pictures on the frame grid stay on it in the
// file rather than a millisecond to either side.
int64_t video_time(int64_t ms, AVRational frame, AVRational tb) {
    const int64_t fps = frame.den;
    if (ms >= 0 && frame.num == 1 && fps > 0) {
        const int64_t slot = (ms * fps * 2 + 1000) / 2000;
        if ((slot * 2000 + fps) / (2 * fps) == ms)
            return av_rescale_q(slot, frame, tb);
    }
    return av_rescale_q_rnd(ms, kMillisecond, tb, AV_ROUND_ZERO);
}

}  // namespace

std::string av_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE * 16] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

CFFmpeg::CFFmpeg(JUL_LOG log, const void* object, const char* writer, std::string log_prefix, int no_audio_result,
                 bool fragmented)
    : log_(log),
      object_(object),
      cache_trace_name_(std::string(writer) + "::cache_av_packet"),
      log_prefix_(std::move(log_prefix)),
      no_audio_result_(no_audio_result),
      fragmented_(fragmented) {}

CFFmpeg::~CFFmpeg() { release(); }

int CFFmpeg::initialize(const char16_t* file, const char* format, const video_format& video,
                        const audio_format* audio, int video_time_base, const char* options,
                        std::vector<uint8_t> after_first_box) {
    int result = MUXER_OK;
    CFTrace<int> trace(object_, log_, "CFFmpeg::initialize", &result, LOG_LEVEL_TRACE);
    trace.start_w(u"FileName: %s, vFormat: 0x%p, aFormat: 0x%p", file, static_cast<const void*>(&video),
                  static_cast<const void*>(audio));
    release();
    video_ = video;
    audio_ = audio ? *audio : audio_format{};
    video_time_base_ = video_time_base ? video_time_base : video.fps;
    options_ = options;
    char* utf8 = JUL_Utf16_To_Utf8(file);
    if (!utf8)
        return result = MUXER_ERR_FILE_NAME;
    int code = avformat_alloc_output_context2(&context_, nullptr, format, utf8);
    if (code < 0 || !context_) {
        JUL_Free(utf8);
        context_ = nullptr;
        trace.error("avformat_alloc_output_context2", "%s", av_error_text(code).c_str());
        return result = MUXER_ERR_FF_ALLOC_CONTEXT;
    }
    av_log_route_add(context_, log_, log_prefix_.c_str());
    if (!(context_->oformat->flags & AVFMT_NOFILE)) {
        code = output_.open(utf8, std::move(after_first_box), fragmented_);
        context_->pb = output_.context();
        context_->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (code < 0) {
            JUL_Free(utf8);
            trace.error("avio_open", "%s", av_error_text(code).c_str());
            release();
            return result = MUXER_ERR_FF_OPEN_FILE;
        }
    }
    JUL_Free(utf8);
    return result;
}

int CFFmpeg::deinitialize(bool drop_without_pictures, const FileFinisher& finish) {
    int result = MUXER_OK;
    CFTrace<int> trace(object_, log_, "CFFmpeg::deinitialize", &result, LOG_LEVEL_TRACE);
    trace.start(nullptr);
    if (!context_)
        return result;
    // A file whose header was still waiting for audio goes out without it.
    if (!header_written_ && video_configured_)
        result = write_header();
    if (header_written_) {
        if (int held = write_held_packets(); held && !result)
            result = held;
        if (held_picture_) {
            held_picture_->duration = av_rescale_q(1, {1, video_.fps}, video_stream_->time_base);
            if (int last = send_held_picture("CFFmpeg::writevideo"); last && !result)
                result = last;
        }
    }
    const bool drop = drop_without_pictures && !picture_written_;
    if (drop) {
        trace.warning("unlink", "%s", "no picture was written, the file is removed");
    } else if (header_written_) {
        if (int code = av_write_trailer(context_); code < 0) {
            trace.error("av_write_trailer", "%s", av_error_text(code).c_str());
            result = result ? result : MUXER_ERR_FF_WRITE_PACKET;
        } else if (output_.flush() == 0 && output_.settle() == 0 && finish) {  // a failure is closing's to report
            // A write still under way may yet fail: the finisher starts once
            // the last fragment is written, and the index's sync covers it.
            if (int finished = finish(output_); finished && !result)
                result = finished;
        }
    }
    context_->pb = nullptr;
    if (int code = drop ? output_.remove() : output_.close(); code < 0) {
        trace.error(drop ? "unlink" : "avio_closep", "%s", av_error_text(code).c_str());
        result = result ? result : MUXER_ERR_FF_WRITE_PACKET;
    }
    release();
    return result;
}

void CFFmpeg::release() {
    if (context_) {
        context_->pb = nullptr;
        output_.close();
        av_log_route_remove(context_);
        avformat_free_context(context_);
        context_ = nullptr;
    }
    header_written_ = header_failed_ = false;
    held_picture_.reset();
    first_fragment_ended_ = picture_written_ = false;
    video_stream_ = audio_stream_ = nullptr;
    first_video_time_ = last_video_ts_ = kNoTime;
    video_count_ = audio_samples_ = 0;
    video_config_.clear();
    video_colours_ = {};
    audio_config_.clear();
    video_configured_ = audio_configured_ = false;
    cache_.clear(CACHE_ALL);
}

void CFFmpeg::set_video_config(std::vector<uint8_t> bytes) {
    video_config_ = std::move(bytes);
    video_configured_ = true;
}

void CFFmpeg::set_audio_config(const uint8_t* bytes, int length) {
    audio_config_.assign(bytes, bytes + (bytes && length > 0 ? length : 0));
    audio_configured_ = true;
}

int CFFmpeg::add_stream(bool video) {
    CFTraceVoid errors(object_, log_, "CFFmpeg::writeheader", LOG_LEVEL_TRACE);
    AVStream* stream = avformat_new_stream(context_, nullptr);
    if (!stream) {
        errors.error("avformat_new_stream", "OUT_OF_MEMORY");
        return MUXER_ERR_FF_NEW_STREAM;
    }
    AVCodecParameters* par = stream->codecpar;
    const std::vector<uint8_t>& config = video ? video_config_ : audio_config_;
    if (!config.empty()) {
        if (!(par->extradata = padded_copy(config))) {
            errors.error("av_mallocz", "OUT_OF_MEMORY(%d)", int(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            return MUXER_ERR_OUT_OF_MEMORY;
        }
        par->extradata_size = int(config.size());
    }
    if (video) {
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_id = AV_CODEC_ID_H264;
        par->width = video_.width;
        par->height = video_.height;
        stream->time_base = {1, video_time_base_};
        stream->avg_frame_rate = {video_.fps, 1};
        set_colours(par, video_colours_);
        video_stream_ = stream;
    } else {
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        par->codec_id = audio_.codec == MUXER_AUDIO_AAC ? AV_CODEC_ID_AAC : AV_CODEC_ID_MP3;
        par->frame_size = frame_size_of(audio_.codec);
        av_channel_layout_default(&par->ch_layout, audio_.channels);
        par->sample_rate = audio_.samplerate;
        stream->time_base = {1, audio_.samplerate};
        audio_stream_ = stream;
    }
    return MUXER_OK;
}

int CFFmpeg::write_header() {
    if (header_failed_)
        return MUXER_ERR_FF_WRITE_HEADER;
    int result = MUXER_OK;
    if (header_written_)
        return result;
    CFTrace<int> trace(object_, log_, "CFFmpeg::writeheader", &result, LOG_LEVEL_TRACE);
    trace.start(nullptr);
    // AAC without its configuration would make an unplayable track.
    const bool with_audio = audio_.codec == MUXER_AUDIO_MP3 || (audio_.codec == MUXER_AUDIO_AAC && audio_configured_);
    if ((result = add_stream(true)) || (with_audio && (result = add_stream(false)))) {
        header_failed_ = true;
        return result;
    }
    AVDictionary* options = nullptr;
    av_dict_parse_string(&options, options_.c_str(), "=", ":", 0);
    int code = avformat_write_header(context_, &options);
    av_dict_free(&options);
    if (code >= 0)
        code = end_part();
    if (code < 0) {
        header_failed_ = true;
        trace.error("avformat_write_header", "%s", av_error_text(code).c_str());
        return result = MUXER_ERR_FF_WRITE_HEADER;
    }
    header_written_ = true;
    return result;
}

void CFFmpeg::PacketFree::operator()(AVPacket* packet) const { av_packet_free(&packet); }

int CFFmpeg::write_stamped_packet(AVStream* stream, int size, const uint8_t* data, int64_t ts, int64_t duration,
                                  bool key, const char* trace_name) {
    // Once the disk is full the samples stop; what was written keeps room
    // for its index. A part the output could not write ends them too.
    if (output_.full())
        return report_write_failure(output_.full_error(), trace_name);
    if (const int failed = output_.failure())
        return report_write_failure(failed, trace_name);
    PacketPtr packet(av_packet_alloc());
    if (!packet || av_new_packet(packet.get(), size) < 0)
        return MUXER_ERR_OUT_OF_MEMORY;
    std::memcpy(packet->data, data, size_t(size));
    packet->stream_index = stream->index;
    packet->pts = packet->dts = ts;
    packet->duration = duration;
    if (key)
        packet->flags |= AV_PKT_FLAG_KEY;
    const int result = fragmented_ && stream == video_stream_ ? hold_until_next_picture(std::move(packet), trace_name)
                                                              : send_to_muxer(packet.get(), trace_name);
    if (result != MUXER_OK)
        return result;
    output_.add_sample(size);
    return output_.full() ? report_write_failure(output_.full_error(), trace_name) : MUXER_OK;
}

// A muxer that ends a fragment between two pictures takes the first one's
// duration from its packet: known, it never has to guess.
int CFFmpeg::hold_until_next_picture(PacketPtr picture, const char* trace_name) {
    int result = MUXER_OK;
    if (held_picture_) {
        held_picture_->duration = picture->dts - held_picture_->dts;
        result = send_held_picture(trace_name);
    }
    held_picture_ = std::move(picture);
    return result;
}

// The first picture ends a fragment of its own, so that a recording cut short
// in its first second still plays.
int CFFmpeg::send_held_picture(const char* trace_name) {
    const PacketPtr picture = std::move(held_picture_);
    int result = send_to_muxer(picture.get(), trace_name);
    if (result == MUXER_OK && !first_fragment_ended_) {
        first_fragment_ended_ = true;
        if (const int code = write_frame(nullptr); code < 0)
            result = report_write_failure(code, trace_name);
    }
    return result;
}

int CFFmpeg::send_to_muxer(AVPacket* packet, const char* trace_name) {
    const int code = write_frame(packet);
    if (code < 0)
        return report_write_failure(code, trace_name);
    picture_written_ = picture_written_ || packet->stream_index == video_stream_->index;
    return MUXER_OK;
}

// libav writes a fragment whole within the call that ends it and flushes
// it at once: what one call handed over is a part of its own. Its data
// markers would not do: they mark where a fragment begins, but one larger
// than the output's buffer comes in parts, the later ones unmarked, and
// only the end of the call says that the last part came.
int CFFmpeg::write_frame(AVPacket* packet) {
    const int code = fragmented_ ? av_write_frame(context_, packet) : av_interleaved_write_frame(context_, packet);
    return code < 0 ? code : end_part();
}

int CFFmpeg::end_part() { return fragmented_ ? output_.flush() : 0; }

int CFFmpeg::report_write_failure(int code, const char* trace_name) {
    CFTraceVoid(object_, log_, trace_name, LOG_LEVEL_TRACE)
        .error("av_interleaved_write_frame", "%s", av_error_text(code).c_str());
    return MUXER_ERR_FF_WRITE_PACKET;
}

int CFFmpeg::write_picture(int size, const uint8_t* data, int32_t frame_type, int64_t msec) {
    int result = MUXER_OK;
    CFTrace<int> trace(object_, log_, "CFFmpeg::writevideo", &result, LOG_LEVEL_TRACE);
    trace.start_w(u"size: %d, data: 0x%p, type: %d, msec: %I64d", size, static_cast<const void*>(data), frame_type,
                  (long long)msec);
    const AVRational tb = video_stream_->time_base;
    const AVRational frame = {1, video_.fps};
    int64_t ts;
    if (msec == kNoTime) {
        ts = av_rescale_q(video_count_, frame, tb);
    } else {
        if (first_video_time_ == kNoTime)
            first_video_time_ = msec;
        ts = video_time(msec - first_video_time_, frame, tb);
    }
    // Containers refuse time going back or standing still; a late or
    // repeated time gets the next tick instead.
    if (last_video_ts_ != kNoTime && ts <= last_video_ts_)
        ts = last_video_ts_ + 1;
    const bool key = frame_type == H264_FRAME_IDR || frame_type == H264_FRAME_I;
    result =
        write_stamped_packet(video_stream_, size, data, ts, av_rescale_q(1, frame, tb), key, "CFFmpeg::writevideo");
    if (result == MUXER_OK) {
        last_video_ts_ = ts;
        ++video_count_;
    }
    return result;
}

int CFFmpeg::write_audio_frame(int size, const uint8_t* data) {
    int result = MUXER_OK;
    CFTrace<int> trace(object_, log_, "CFFmpeg::writeaudio", &result, LOG_LEVEL_TRACE);
    trace.start_w(u"size: %d, data: 0x%p, msec: %I64d", size, static_cast<const void*>(data), 0ll);
    const AVRational tb = audio_stream_->time_base;
    const AVRational sample = {1, audio_.samplerate};
    const int frame_size = frame_size_of(audio_.codec);
    const int64_t ts = av_rescale_q_rnd(audio_samples_, sample, tb, AV_ROUND_ZERO);
    result = write_stamped_packet(audio_stream_, size, data, ts, av_rescale_q(frame_size, sample, tb), true,
                                  "CFFmpeg::writeaudio");
    if (result == MUXER_OK)
        audio_samples_ += frame_size;
    return result;
}

int CFFmpeg::write_audio_frames(const audio_frame* frames, int count) {
    if (!audio_stream_)
        return no_audio_result_;
    for (int i = 0; i < count; ++i)
        if (int result = write_audio_frame(frames[i].size, frames[i].data))
            return result;
    return MUXER_OK;
}

bool CFFmpeg::header_can_be_written() const {
    return video_configured_ && (audio_.codec != MUXER_AUDIO_AAC || audio_configured_);
}

int CFFmpeg::write_header_when_ready() {
    if (header_written_ || !header_can_be_written())
        return MUXER_OK;
    if (int result = write_header())
        return result;
    return write_held_packets();
}

// Writes every held packet in arrival order; the first failure is the
// result, and nothing stays held either way.
int CFFmpeg::write_held_packets() {
    int result = MUXER_OK;
    for (const cached_packet& packet : cache_.packets()) {
        for (const auto& frame : packet.frames) {
            if (result != MUXER_OK)
                break;
            const audio_frame held{int(frame.size()), const_cast<uint8_t*>(frame.data())};
            result = packet.kind == CACHE_VIDEO ? write_picture(held.size, held.data, packet.frame_type, packet.msec)
                                                : write_audio_frames(&held, 1);
        }
    }
    cache_.clear(CACHE_ALL);
    return result;
}

int CFFmpeg::hold_packet(int32_t kind, int64_t msec, int32_t frame_type, const audio_frame* frames, int count) {
    int result = MUXER_OK;
    CFTrace<int> trace(object_, log_, cache_trace_name_.c_str(), &result, LOG_LEVEL_TRACE);
    trace.start_w(u"av: %d, msec: %I64d, count: %d, frames: 0x%p, type: %d", kind, (long long)msec, count,
                  static_cast<const void*>(frames), frame_type);
    if (cache_.add(kind, msec, frame_type, frames, count))
        return result;
    if (!video_configured_) {
        trace.error("cache_av_packet", "%s", "cache full");
        return result = MUXER_ERR_OUT_OF_MEMORY;
    }
    // Only audio's configuration is missing and it has not come in all this
    // time: the file goes on without sound rather than losing its pictures.
    trace.warning("cache_av_packet", "%s", "cache full, writing the file without audio");
    if ((result = write_header()) || (result = write_held_packets()))
        return result;
    return result = kind == CACHE_VIDEO ? write_picture(frames[0].size, frames[0].data, frame_type, msec)
                                        : write_audio_frames(frames, count);
}

int CFFmpeg::write_or_hold_video(int size, const uint8_t* data, int32_t frame_type, int64_t msec) {
    if (int result = write_header_when_ready())
        return result;
    if (header_written_)
        return write_picture(size, data, frame_type, msec);
    const audio_frame frame{size, const_cast<uint8_t*>(data)};
    return hold_packet(CACHE_VIDEO, msec, frame_type, &frame, 1);
}

int CFFmpeg::write_or_hold_audio(const audio_frame* frames, int count) {
    if (int result = write_header_when_ready())
        return result;
    if (header_written_)
        return write_audio_frames(frames, count);
    return hold_packet(CACHE_AUDIO, 0, -1, frames, count);
}
