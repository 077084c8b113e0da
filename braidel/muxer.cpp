/*
 * Runs the part of a recording that is the same for each container: logging, checks, locking and
 * turning a failed allocation into a result code, around the virtual open, mux_video, mux_audio
 * and close. A call takes the lock, starts a trace, checks the state and then its arguments, and
 * runs the container's step through guarded. Packets are taken only between a successful
 * initialize and the next deinitialize, after which the object can be started again. The audio
 * format stored at the start decides how later audio packets are read.
 */
#include "braidel/muxer.h"

#include <new>

#include "common/trace.h"

namespace {

// Passed on without a length, so nullptr has to stay last.
const char* const kAcceptedClasses[] = {"CMP4", "CAVI", "CFLV", nullptr};

constexpr size_t kMaxExtension = 1024;

// An allocation failing inside a writer is a result, never an exception.
template <typename Operation>
int guarded(Operation&& operation) {
    // Only std::bad_alloc becomes a code; other exceptions pass through.
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        return MUXER_ERR_OUT_OF_MEMORY;
    }
}

}  // namespace

bool is_muxer_handle(const void* handle) { return CMuxer::accepts(handle, kAcceptedClasses); }

const char16_t* video_codec_name(int32_t codec) { return codec == MUXER_VIDEO_H264 ? u"H264" : nullptr; }

const char16_t* audio_codec_name(int32_t codec) {
    switch (codec) {
    case MUXER_AUDIO_AAC:
        return u"AAC";
    case MUXER_AUDIO_MP3:
        return u"MP3";
    default:
        return nullptr;
    }
}

const char16_t* frame_type_name(int32_t type) {
    static const char16_t* const names[] = {u"IDR", u"I", u"P", u"B"};
    // The index needs the four constants to run from 1 to 4 in this order: type 2 gives I.
    return type >= H264_FRAME_IDR && type <= H264_FRAME_B ? names[type - 1] : nullptr;
}

CMuxer::CMuxer(JUL_LOG log, muxer_type type) : log_(log), object_(this), type_(type) {}

// Closes nothing: a derived writer's close can no longer be reached from here, so its own
// destructor has to call finish.
CMuxer::~CMuxer() = default;

// Compares what follows the last dot, with only A to Z folded, so extension() has to be lower
// case: "a.b.MP4" is compared as "mp4".
bool CMuxer::extension_matches(const char16_t* file) const {
    const char16_t* dot = nullptr;
    for (const char16_t* p = file; *p; ++p)
        if (*p == u'.')
            dot = p;
    if (!dot)
        return false;
    std::u16string ext;
    for (const char16_t* p = dot + 1; *p && ext.size() < kMaxExtension; ++p)
        ext.push_back(*p >= u'A' && *p <= u'Z' ? char16_t(*p - u'A' + u'a') : *p);
    const char* want = extension();
    return ext == std::u16string(want, want + std::char_traits<char>::length(want));
}

int CMuxer::initialize(const char16_t* file, const video_format* video, const audio_format* audio) {
    std::lock_guard lock(lock_);
    int result = MUXER_OK;
    // The trace is given the address of result, so each early return stores its code there too.
    // Declared after the lock, it is destroyed while the lock is still held.
    CFTrace<int> trace(object_, log_, method_name("initialize").c_str(), &result, LOG_LEVEL_TRACE);
    if (audio)
        trace.start_w(u"FileName: %s, video_format: {%s, %d, %d, %d}, audio_format: {%s, %d, %d, %d}", file,
                      video_codec_name(video->codec), video->width, video->height, video->fps,
                      audio_codec_name(audio->codec), int(audio->channels), int(audio->bits), audio->samplerate);
    else
        trace.start_w(u"FileName: %s, video_format: {%s, %d, %d, %d}, audio_format: 0x%p", file,
                      video_codec_name(video->codec), video->width, video->height, video->fps,
                      static_cast<const void*>(nullptr));
    if (initialized_)
        return result = MUXER_ERR_ALREADY_STARTED;
    if (!extension_matches(file))
        return result = MUXER_ERR_EXTENSION;
    // Until open succeeds, started_video and started_audio give zeroed formats; open has to use
    // its own arguments.
    video_ = {};
    audio_ = {};
    result = guarded([&] { return open(file, *video, audio); });
    // A failed open leaves the object unstarted, so initialize may be tried again. With no audio,
    // audio_.codec stays 0, which write_audio_packet answers with MUXER_ERR_NO_AUDIO.
    if (result == MUXER_OK) {
        initialized_ = true;
        video_ = *video;
        if (audio)
            audio_ = *audio;
    }
    return result;
}

int CMuxer::deinitialize() {
    std::lock_guard lock(lock_);
    int result = MUXER_OK;
    CFTrace<int> trace(object_, log_, method_name("deinitialize").c_str(), &result, LOG_LEVEL_TRACE);
    trace.start_w(u"bInitialize: %s", initialized_ ? u"true" : u"false");
    // Stopping twice, or without a start, gives MUXER_OK, so finish may call this in any state.
    if (!initialized_)
        return result;
    result = guarded([&] { return close(); });
    // Cleared even when close fails: its error is returned once and close is not tried again.
    initialized_ = false;
    video_ = {};
    audio_ = {};
    return result;
}

int CMuxer::write_video_packet(int64_t msec, const h264_packet* packet) {
    std::lock_guard lock(lock_);
    int result = MUXER_OK;
    CFTrace<int> trace(object_, log_, method_name("writevideo").c_str(), &result, LOG_LEVEL_TRACE);
    trace.start_w(u"msec: %I64d, h264_packet: {%s, {%d, 0x%p}}", (long long)msec, frame_type_name(packet->frame_type),
                  packet->size, static_cast<const void*>(packet->data));
    if (!initialized_)
        return result = MUXER_ERR_NOT_STARTED;
    if (packet->size <= 0)
        return result = MUXER_ERR_EMPTY_PACKET;
    if (!packet->data)
        return result = MUXER_ERR_NULL_POINTER;
    return result = guarded([&] { return mux_video(msec, *packet); });
}

int CMuxer::write_audio_packet(int64_t msec, const void* packet) {
    std::lock_guard lock(lock_);
    int result = MUXER_OK;
    CFTrace<int> trace(object_, log_, method_name("writeaudio").c_str(), &result, LOG_LEVEL_TRACE);
    // MP4 only ever takes AAC packets. Without audio, AVI and FLV may be handed
    // either kind, so they read the smaller MP3 record, whose fields lie inside
    // both, and never read past the caller's packet.
    const bool mp3 = audio_.codec == MUXER_AUDIO_MP3 || (audio_.codec == 0 && type_ != MUXER_TYPE_MP4);
    const audio_frame* frames;
    int count;
    const uint8_t* config = nullptr;
    int config_len = 0;
    if (mp3) {
        auto* p = static_cast<const mp3_packet*>(packet);
        trace.start_w(u"msec: %I64d, mp3_packet: {%d, %d, 0x%p}", (long long)msec, p->samples, p->count,
                      static_cast<const void*>(p->frames));
        frames = p->frames;
        count = p->count;
    } else {
        auto* p = static_cast<const aac_packet*>(packet);
        trace.start_w(u"msec: %I64d, aac_packet: {%d, %d, 0x%p, %d, 0x%p}", (long long)msec, p->samples,
                      p->config_len, static_cast<const void*>(p->config), p->count,
                      static_cast<const void*>(p->frames));
        frames = p->frames;
        count = p->count;
        config = p->config;
        config_len = p->config_len;
    }
    if (!initialized_)
        return result = MUXER_ERR_NOT_STARTED;
    if (audio_.codec == 0)
        return result = MUXER_ERR_NO_AUDIO;
    if (count <= 0)
        return result = MUXER_ERR_EMPTY_PACKET;
    if (!frames)
        return result = MUXER_ERR_NULL_POINTER;
    // The whole batch is checked first, so a bad third frame of three means that none is written.
    for (int i = 0; i < count; ++i) {
        if (frames[i].size <= 0)
            return result = MUXER_ERR_EMPTY_PACKET;
        if (!frames[i].data)
            return result = MUXER_ERR_NULL_POINTER;
    }
    // A null config with length 5, or a real one with length -1, reaches mux_audio with length 0;
    // the length, not the pointer, tells whether there is a config.
    if (!config || config_len < 0)
        config_len = 0;
    // msec is only logged; mux_audio does not receive it.
    return result = guarded([&] { return mux_audio(frames, count, config, config_len); });
}
