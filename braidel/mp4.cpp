#include "braidel/mp4.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdarg>

#include "braidel/annexb.h"
#include "braidel/mp4_index.h"
#include "braidel/sps_colours.h"
#include "common/trace.h"

namespace {

constexpr int kVideoTimeScale = 90000;
// Fragments start at key pictures (the encoders make one a second) and last
// a second at most; each is handed to the file when it is complete. No
// trailer of fragment offsets: closing writes the whole index instead.
constexpr char kFragmentedMp4[] =
    "movflags=+empty_moov+frag_keyframe+default_base_moof+skip_trailer:frag_duration=1000000:flush_packets=1";

std::string log_prefix(const void* object) {
    char text[64];
    auto format = [&](const char* f, ...) {
        va_list args;
        va_start(args, f);
        JUL_Vsnprintf(text, sizeof text, f, args);
        va_end(args);
    };
    format("<CMP4: %p> mp4_log_callback: ", object);
    return text;
}

// 0 or the errno of the failure.
int random_bytes(uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = getrandom(data, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        data += n;
        size -= size_t(n);
    }
    return 0;
}

void append_be(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

}  // namespace

CMP4::CMP4(JUL_LOG log)
    : CMuxer(log, MUXER_TYPE_MP4),
      ffmpeg_(log, this, class_name(), log_prefix(this), MUXER_ERR_MP4_NO_AUDIO_TRACK, true) {}

CMP4::~CMP4() { finish(); }

int CMP4::open(const char16_t* file, const video_format& video, const audio_format* audio) {
    Mp4Mark mark;
    if (const int code = random_bytes(mark.data(), mark.size())) {
        CFTraceVoid(this, log(), "CMP4::initialize", LOG_LEVEL_TRACE).error("getrandom", "%d", code);
        return MUXER_ERR_MP4_CREATE;
    }
    const int result =
        ffmpeg_.initialize(file, "mp4", video, audio, kVideoTimeScale, kFragmentedMp4, mp4_placeholder(mark));
    if (result == MUXER_ERR_FF_ALLOC_CONTEXT || result == MUXER_ERR_FF_OPEN_FILE)
        return MUXER_ERR_MP4_CREATE;
    return result;
}

// A recording that ended before its first picture leaves no file behind: an
// MP4 without samples opens in no player.
int CMP4::close() {
    sps_.clear();
    pps_.clear();
    return ffmpeg_.deinitialize(true, [this](ReservedOutput& output) { return write_final_index(output); });
}

// The index goes after the last fragment and the placeholder becomes the
// header of one mdat around the first moov and all the fragments: players
// then read a plain MP4 and seek at once. A file of another shape keeps its
// fragments, which play too.
int CMP4::write_final_index(ReservedOutput& output) {
    CFTraceVoid errors(this, log(), "CMP4::deinitialize", LOG_LEVEL_TRACE);
    Mp4Index index;
    const FileReader read = [&](int64_t offset, uint8_t* data, size_t size) { return output.read(offset, data, size); };
    if (!build_mp4_index(read, output.size(), &index)) {
        errors.warning("build_mp4_index", "%s", "the file keeps its fragments");
        return MUXER_OK;
    }
    // Every fragment, the last one too, is written before the index is read,
    // and one sync forces them and the index to the disk before the header
    // that points at the index is written: until the header lands, the new
    // moov is a box past the fragments that players pass over, however much
    // of it came through. The header is one write within one sector, so a
    // torn write leaves the fragmented file or the plain one, never a mix of
    // the two.
    int code = output.write_at(output.size(), index.moov);
    if (code == 0)
        code = output.sync();
    if (code == 0)
        code = output.write_at(index.header_at, index.header);
    if (code == 0)
        code = output.sync();
    if (code == 0)
        return MUXER_OK;
    errors.error("write_index", "%s", av_error_text(code).c_str());
    return MUXER_ERR_FF_WRITE_PACKET;
}

std::vector<uint8_t> CMP4::avc_configuration() const {
    std::vector<uint8_t> avcc = {1, sps_[1], sps_[2], sps_[3], 0xFC | 3, 0xE0 | 1};
    append_be(avcc, uint32_t(sps_.size()), 2);
    avcc.insert(avcc.end(), sps_.begin(), sps_.end());
    avcc.push_back(1);
    append_be(avcc, uint32_t(pps_.size()), 2);
    avcc.insert(avcc.end(), pps_.begin(), pps_.end());
    return avcc;
}

int CMP4::take_nal(const nal_unit& nal, std::vector<uint8_t>& sample) {
    const uint8_t* begin = nal.data;
    const uint8_t* end = nal.data + nal.length;
    if (nal.type >= NAL_SLICE && nal.type <= NAL_IDR_SLICE) {
        if (sps_.empty())
            return MUXER_ERR_MP4_NO_SPS;
        append_be(sample, uint32_t(nal.length), 4);
        sample.insert(sample.end(), begin, end);
    } else if (nal.type == NAL_SPS && sps_.empty()) {
        // The track's profile and level come from bytes 1 to 3.
        if (nal.length < 4) {
            CFTraceVoid(this, log(), "CMP4::writevideo", LOG_LEVEL_TRACE)
                .error("MP4AddH264VideoTrack", "%s", "SPS too short");
            return MUXER_ERR_MP4_VIDEO_TRACK;
        }
        sps_.assign(begin, end);
    } else if (nal.type == NAL_PPS) {
        if (sps_.empty())
            return MUXER_ERR_MP4_NO_SPS;
        if (pps_.empty())
            pps_.assign(begin, end);
    }
    return MUXER_OK;
}

int CMP4::mux_video(int64_t msec, const h264_packet& packet) {
    // One sample per access unit: all of its slices, each with its length.
    std::vector<uint8_t> sample;
    int outcome = MUXER_OK;
    const int scan = for_each_nal(packet.size, packet.data, [&](const nal_unit& nal) { outcome = take_nal(nal, sample); });
    if (scan != MUXER_OK) {
        CFTraceVoid(this, log(), "CMP4::writevideo", LOG_LEVEL_TRACE)
            .error("parser_h264_annexb", "%d", scan);
        return scan;
    }
    if (!ffmpeg_.video_configured() && !sps_.empty() && !pps_.empty()) {
        sps_colours colours;
        if (read_sps_colours(sps_.data(), int(sps_.size()), &colours))
            ffmpeg_.set_video_colours(colours);
        ffmpeg_.set_video_config(avc_configuration());
    }
    if (!sample.empty())
        if (int result = ffmpeg_.write_or_hold_video(int(sample.size()), sample.data(), packet.frame_type, msec))
            return result;
    return outcome;
}

int CMP4::mux_audio(const audio_frame* frames, int count, const uint8_t* config, int config_len) {
    if (!ffmpeg_.audio_configured())
        ffmpeg_.set_audio_config(config, config_len);
    return ffmpeg_.write_or_hold_audio(frames, count);
}
