// MP4 writer, the recording format: one H.264 track from the first SPS and
// PPS (avcC, 4-byte NAL lengths, 1/90000, a colour box repeating the SPS's
// colour description) and one AAC track from the first audio packet's
// configuration. While recording the file is written in fragments of at most
// a second, each with its own index, so that a process that dies leaves a
// file that plays to its last fragment; closing gives it one index after the
// media, moov after mdat. Every file carries a random mark of its own in a
// placeholder box right after ftyp (see mp4_file.h).
#pragma once
#include <vector>

#include "braidel/ffmpeg.h"
#include "braidel/muxer.h"

struct nal_unit;

class CMP4 : public CMuxer {
public:
    explicit CMP4(JUL_LOG log);
    ~CMP4() override;

    const char* class_name() const override { return "CMP4"; }
    bool supports_video_codec(int32_t codec) const override { return codec == MUXER_VIDEO_H264; }
    bool supports_audio_codec(int32_t codec) const override { return codec == MUXER_AUDIO_AAC; }

protected:
    const char* extension() const override { return "mp4"; }
    int open(const char16_t* file, const video_format& video, const audio_format* audio) override;
    int close() override;
    int mux_video(int64_t msec, const h264_packet& packet) override;
    int mux_audio(const audio_frame* frames, int count, const uint8_t* config, int config_len) override;

private:
    // Moves the index of the finished file in front of its fragments.
    int write_final_index(ReservedOutput& output);
    // Adds a slice to the access unit's sample or keeps a parameter set; the
    // NAL unit's outcome.
    int take_nal(const nal_unit& nal, std::vector<uint8_t>& sample);
    std::vector<uint8_t> avc_configuration() const;

    CFFmpeg ffmpeg_;
    std::vector<uint8_t> sps_;
    std::vector<uint8_t> pps_;
};
