#include "braidel/avi.h"

CAVI::CAVI(JUL_LOG log)
    : CMuxer(log, MUXER_TYPE_AVI),
      CFFmpeg(log, static_cast<CMuxer*>(this), "CAVI", "<CFFmpeg> av_log_callback: ", MUXER_ERR_NO_AUDIO) {}

CAVI::~CAVI() { finish(); }

int CAVI::open(const char16_t* file, const video_format& video, const audio_format* audio) {
    int result = CFFmpeg::initialize(file, "avi", video, audio);
    if (result == MUXER_OK)
        result = writeheader();
    if (result != MUXER_OK)
        CFFmpeg::deinitialize();
    return result;
}

int CAVI::close() { return CFFmpeg::deinitialize(); }

int CAVI::write_video(int64_t, const h264_packet& packet) {
    return CFFmpeg::writevideo(packet.size, packet.data, packet.frame_type, kNoTime);
}

int CAVI::write_audio(const audio_frame* frames, int count, const uint8_t*, int) {
    return write_audio_frames(frames, count);
}
