// The writer behind every muxer handle: the checks and log lines the three
// containers share, over the container-specific steps of each writer.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>

#include "braidel.h"
#include "common/live_registry.h"

class CMuxer : public LiveObject<CMuxer> {
public:
    CMuxer(JUL_LOG log, muxer_type type);
    ~CMuxer() override;

    const char* class_name() const override { return "CMuxer"; }
    virtual bool supports_video_codec(int32_t codec) const = 0;
    virtual bool supports_audio_codec(int32_t codec) const = 0;

    // Each operation holds the writer's lock, so the video and audio threads
    // may call at the same time.
    int initialize(const char16_t* file, const video_format* video, const audio_format* audio);
    int deinitialize();
    int write_video_packet(int64_t msec, const h264_packet* packet);
    int write_audio_packet(int64_t msec, const void* packet);

    JUL_LOG log() const { return log_; }
    muxer_type type() const { return type_; }

protected:
    virtual const char* extension() const = 0;
    // Open the container; `file` is already checked.
    virtual int open(const char16_t* file, const video_format& video, const audio_format* audio) = 0;
    // Finish and close the container; only called while initialised.
    virtual int close() = 0;
    // The container's own handling of a checked packet: its size and data
    // are checked.
    virtual int mux_video(int64_t msec, const h264_packet& packet) = 0;
    // Only called with audio started; count and frames are checked. `config`
    // is the AAC packet's AudioSpecificConfig (empty for MP3).
    virtual int mux_audio(const audio_frame* frames, int count, const uint8_t* config, int config_len) = 0;

    // For the destructors of the writers: finishes a file left open.
    void finish() { deinitialize(); }

    std::string method_name(const char* method) const { return std::string(class_name()) + "::" + method; }

    const video_format& started_video() const { return video_; }
    const audio_format& started_audio() const { return audio_; }

private:
    bool extension_matches(const char16_t* file) const;

    JUL_LOG log_;
    const void* object_;
    bool initialized_ = false;
    muxer_type type_;
    video_format video_{};
    audio_format audio_{};
    std::recursive_mutex lock_;
};

// True when `handle` is a live muxer of one of the three writers; tested
// before the handle is read.
bool is_muxer_handle(const void* handle);

// Names for log lines; null for a value outside the table.
const char16_t* video_codec_name(int32_t codec);
const char16_t* audio_codec_name(int32_t codec);
const char16_t* frame_type_name(int32_t type);
