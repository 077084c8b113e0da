/*
 * Feeds H.264 pictures and AAC or MP3 frames to one CFFmpeg context opened as "flv". The codec
 * configurations come in with the packets and are stored before the packet is passed on, because
 * that same call may write the header.
 */
#include "braidel/flv.h"

#include "braidel/annexb.h"

namespace {

// 00 00 00 01 SPS 00 00 00 01 PPS from the first of each in `packet`; empty
// when either is missing.
std::vector<uint8_t> parameter_sets(const h264_packet& packet) {
    const nal_unit* found[2] = {};
    nal_unit units[2];
    for_each_nal(packet.size, packet.data, [&](const nal_unit& nal) {
        const int slot = nal.type == NAL_SPS ? 0 : nal.type == NAL_PPS ? 1 : -1;
        if (slot >= 0 && !found[slot]) {
            units[slot] = nal;
            // Points at the copy in units, since the callback's nal need not outlive the call.
            found[slot] = &units[slot];
        }
    });
    std::vector<uint8_t> config;
    if (!found[0] || !found[1])
        return config;
    for (const nal_unit* nal : found) {
        config.insert(config.end(), {0, 0, 0, 1});
        config.insert(config.end(), nal->data, nal->data + nal->length);
    }
    return config;
}

}  // namespace

CFLV::CFLV(JUL_LOG log)
    : CMuxer(log, MUXER_TYPE_FLV),
      ffmpeg_(log, this, class_name(), "<CFFmpeg> av_log_callback: ", MUXER_ERR_NO_AUDIO) {}

// Runs here because a base destructor could no longer reach this class's close() or ffmpeg_.
CFLV::~CFLV() { finish(); }

int CFLV::open(const char16_t* file, const video_format& video, const audio_format* audio) {
    const int result = ffmpeg_.initialize(file, "flv", video, audio);
    if (result != MUXER_OK)
        ffmpeg_.deinitialize();
    return result;
}

int CFLV::close() { return ffmpeg_.deinitialize(); }

int CFLV::mux_video(int64_t msec, const h264_packet& packet) {
    if (!ffmpeg_.video_configured()) {
        std::vector<uint8_t> config = parameter_sets(packet);
        // Such a picture is refused, not held; the next one is searched afresh.
        if (config.empty())
            return MUXER_ERR_FLV_NO_PARAMETER_SETS;
        ffmpeg_.set_video_config(std::move(config));
    }
    return ffmpeg_.write_or_hold_video(packet.size, packet.data, packet.frame_type, msec);
}

int CFLV::mux_audio(const audio_frame* frames, int count, const uint8_t* config, int config_len) {
    // The first AAC call settles the configuration until the file closes; later ones are ignored.
    if (started_audio().codec == MUXER_AUDIO_AAC && !ffmpeg_.audio_configured())
        ffmpeg_.set_audio_config(config, config_len);
    return ffmpeg_.write_or_hold_audio(frames, count);
}
