/*
 * Passes the muxer's open, write and close steps on to one CFFmpeg member; the video time and the
 * audio config are dropped on the way.
 */
#include "braidel/avi.h"

CAVI::CAVI(JUL_LOG log)
    : CMuxer(log, MUXER_TYPE_AVI),
      ffmpeg_(log, this, class_name(), "<CFFmpeg> av_log_callback: ", MUXER_ERR_NO_AUDIO) {}

// Runs while ffmpeg_ is still alive and virtual calls still reach CAVI; in the base destructor
// neither would hold.
CAVI::~CAVI() { finish(); }

int CAVI::open(const char16_t* file, const video_format& video, const audio_format* audio) {
    int result = ffmpeg_.initialize(file, "avi", video, audio);
    if (result == MUXER_OK)
        result = ffmpeg_.write_header();
    if (result != MUXER_OK)
        ffmpeg_.deinitialize();
    return result;
}

int CAVI::close() { return ffmpeg_.deinitialize(); }

int CAVI::mux_video(int64_t, const h264_packet& packet) {
    return ffmpeg_.write_picture(packet.size, packet.data, packet.frame_type, CFFmpeg::kNoTime);
}

int CAVI::mux_audio(const audio_frame* frames, int count, const uint8_t*, int) {
    return ffmpeg_.write_audio_frames(frames, count);
}
