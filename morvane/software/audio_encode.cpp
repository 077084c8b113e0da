/*
 * Runs an audio encoder on its own worker thread and leaves the codec itself to a derived class.
 * post_pcm copies a chunk to the heap and queues it; encode_proc takes it on the worker, calls the
 * virtual encode, passes the packet to the callback, then frees chunk and packet. The worker
 * already runs while the derived class is still opening its codec, and post_pcm refuses chunks
 * until that class sets started_.
 */
#include "morvane/software/audio_encode.h"

#include <cstring>

#include "common/trace.h"

CAudioEncode::CAudioEncode(JUL_LOG log) : log_(log), object_(this) {}

CAudioEncode::~CAudioEncode() = default;

int CAudioEncode::check_parameters(uint16_t channels, uint16_t bits, int samplerate) const {
    if (started_)
        return CODEC_ERR_ALREADY_STARTED;
    if (channels == 0)
        return CODEC_ERR_AUDIO_CHANNELS;
    if (bits == 0)
        return CODEC_ERR_AUDIO_BITS;
    if (samplerate <= 0)
        return CODEC_ERR_AUDIO_SAMPLERATE;
    return CODEC_OK;
}

int CAudioEncode::initialize(uint16_t channels, uint16_t bits, int samplerate, encode_callback callback,
                             void* userdata) {
    CFTraceVoid trace(object_, log_, "CAudioEncode::initialize", LOG_LEVEL_TRACE);
    channels_ = channels;
    bits_ = bits;
    samplerate_ = samplerate;
    callback_ = callback;
    userdata_ = userdata;
    frame_filled_ = 0;
    return worker_.start(trace, [this] { encode_proc(); });
}

void CAudioEncode::deinitialize() {
    worker_.stop();  // the empty item: flush, report, end
    // The worker fills this buffer through frame_pcm, so it can be freed only once stop has
    // returned.
    JUL_Free(frame_buffer_);
    frame_buffer_ = nullptr;
    frame_bytes_ = 0;
    frame_filled_ = 0;
}

int CAudioEncode::init_frame_buffer(int samples_per_frame, int frame_bytes) {
    samples_per_frame_ = samples_per_frame;
    frame_bytes_ = frame_bytes;
    frame_buffer_ = static_cast<uint8_t*>(JUL_Alloc(size_t(frame_bytes)));
    if (!frame_buffer_) {
        CFTraceVoid(object_, log_, "CAudioEncode::initialize", LOG_LEVEL_TRACE)
            .error("JUL_Alloc", "OUT_OF_MEMORY(%d)", frame_bytes);
        return CODEC_ERR_OUT_OF_MEMORY;
    }
    return CODEC_OK;
}

int CAudioEncode::post_pcm(int64_t msec, int length, const void* pcm) {
    CFTraceVoid trace(object_, log_, "CAudioEncode::post_pcm", LOG_LEVEL_TRACE);
    if (!started_)
        return CODEC_ERR_NOT_STARTED;
    if (length <= 0)
        return CODEC_ERR_INVALID_SIZE;
    if (!pcm)
        return CODEC_ERR_NULL_POINTER;
    // Both allocations come before the test, so one branch undoes either failure. The size logged
    // is the item's if that one failed, otherwise the chunk's length.
    auto* item = static_cast<pcm_item*>(JUL_Alloc(sizeof(pcm_item)));
    auto* copy = static_cast<uint8_t*>(JUL_Alloc(size_t(length)));
    if (!item || !copy) {
        trace.error("JUL_Alloc", "OUT_OF_MEMORY(%d)", item ? length : int(sizeof(pcm_item)));
        JUL_Free(item);
        JUL_Free(copy);
        return CODEC_ERR_OUT_OF_MEMORY;
    }
    std::memcpy(copy, pcm, size_t(length));
    *item = {msec, length, copy};
    // A successful post hands the item and its copy to encode_proc, which frees them, so they must
    // not be touched here afterwards. A refused post leaves them with this function.
    if (!worker_.post(0, item)) {
        trace.error("PostQueuedCompletionStatus", "%d", EPIPE);
        JUL_Free(copy);
        JUL_Free(item);
        return CODEC_ERR_POST_COMPLETION;
    }
    return CODEC_OK;
}

void CAudioEncode::encode_proc() {
    platform::Completion completion;
    for (;;) {
        if (!worker_.get(&completion))
            return;
        const auto* item = static_cast<const pcm_item*>(completion.value);
        codec_packet packet{};
        packet.kind = CODEC_PACKET_AUDIO;
        const int result = encode(item, &packet);
        // The empty item of a start that failed half-way flushes nothing and
        // reports nothing; a started encoder reports its flush.
        if (callback_ && (item || started_))
            callback_(result, item ? item->msec : 0, &packet, userdata_);
        // The codec tag picks the array to free, so encode has to set it even when it fails. The
        // frames go as soon as the callback returns; a callback that needs them later must copy
        // them.
        const bool aac = packet.codec == CODEC_PACKET_AAC;
        free_frames(aac ? &packet.payload.aac.count : &packet.payload.mp3.count,
                    aac ? &packet.payload.aac.frames : &packet.payload.mp3.frames);
        if (!item)
            return;
        JUL_Free(item->pcm);
        JUL_Free(const_cast<pcm_item*>(item));
    }
}

// Grows the array by one entry per call: with *count at 2 it allocates three, copies two and
// writes index 2. The packet changes only after both allocations succeed, so on failure the frames
// already collected stay valid and encode_proc still frees them.
int CAudioEncode::append_frame(int32_t* count, audio_frame** frames, const uint8_t* bytes, int length) {
    auto* grown = static_cast<audio_frame*>(JUL_Alloc(sizeof(audio_frame) * size_t(*count + 1)));
    auto* copy = static_cast<uint8_t*>(JUL_Alloc(size_t(length)));
    if (!grown || !copy) {
        CFTraceVoid(object_, log_, "CAudioEncode::realloc", LOG_LEVEL_TRACE)
            .error("JUL_Alloc", "OUT_OF_MEMORY(%d)", grown ? length : int(sizeof(audio_frame) * size_t(*count + 1)));
        JUL_Free(grown);
        JUL_Free(copy);
        return CODEC_ERR_OUT_OF_MEMORY;
    }
    std::memcpy(copy, bytes, size_t(length));
    if (*count)
        std::memcpy(grown, *frames, sizeof(audio_frame) * size_t(*count));
    grown[*count] = {length, copy};
    JUL_Free(*frames);
    *frames = grown;
    ++*count;
    return CODEC_OK;
}

void CAudioEncode::free_frames(int32_t* count, audio_frame** frames) {
    for (int i = 0; i < *count; ++i)
        JUL_Free((*frames)[i].data);
    JUL_Free(*frames);
    *frames = nullptr;
    *count = 0;
}
