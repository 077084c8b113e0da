/*
 * Decodes MJPEG and YUYV pictures on a worker thread into one BGRA frame and reports each result
 * through a callback. post_frame copies the input into packet_ and wakes decode_proc, which
 * decodes, scales if the sizes differ, and calls back. fill_frame writes RGB rows into the same
 * frame directly, without the worker. There is a single packet and a single frame, so their users
 * take turns through post_flag_ and frame_flag_, which decode_proc releases. The worker must stop
 * before the buffers it uses are freed.
 */
#include "morvane/software/video_decode.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include <turbojpeg.h>

#include "common/busy_flag.h"
#include "common/trace.h"
#include "morvane/common/convert_picture.h"
#include "morvane/common/frame_records.h"
#include "morvane/common/processor_info.h"
#include "morvane/common/stopwatch.h"

namespace {

// Cameras pad some frames with zeros between the picture and its end marker:
// the picture is whole by then and decodes as without them. Any other warning
// (a cut frame, damaged entropy data, entropy data left over because a flipped
// bit ended the picture early) leaves a damaged picture. The message is read,
// not the error code, which a warning of an earlier frame may have left set.
bool only_zero_padding(tjhandle decompressor, const uint8_t* data, size_t size) {
    unsigned count = 0;
    // A fatal error fails the first test and any other warning fails the match, so only this one
    // message gets as far as the byte check.
    if (tjGetErrorCode(decompressor) != TJERR_WARNING ||
        std::sscanf(tjGetErrorStr2(decompressor), "Corrupt JPEG data: %u extraneous bytes before marker 0xd9",
                    &count) != 1)
        return false;
    // The search runs backwards to the last end marker, so bytes after it do not matter. With the
    // marker at 998 and 999 and a count of 3, bytes 995 to 997 must be zero. The comparison with
    // end - 2 keeps that range from starting before the data.
    for (size_t end = size; end >= 2; --end)
        if (data[end - 2] == 0xFF && data[end - 1] == 0xD9)
            return count <= end - 2 && std::all_of(data + end - 2 - count, data + end - 2, [](uint8_t b) { return b == 0; });
    return false;
}

constexpr uintptr_t kStopKey = 0;
constexpr uintptr_t kPacketKey = 1;

// Capacity for a packet that did not fit: a fifth more, so that a steady
// stream of similar packets settles without further allocations.
int grown_capacity(int size) {
    // A packet of 100000 bytes gets 120000. The sum is made in 64 bits, so a size near INT_MAX
    // falls back to the exact size instead of overflowing; so does a size below 5, whose fifth is
    // zero.
    const long long grown = (long long)size + size / 5;
    return (size / 5 > 0 && grown <= INT_MAX) ? int(grown) : size;
}

}  // namespace

CVideoDecode::CVideoDecode(JUL_LOG log, const void* owner) : log_(log), owner_(owner) {}

void CVideoDecode::banner() {
    if (started_)
        JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "<0x%p> Software Decoder: %s", owner_, description_);
}

int CVideoDecode::initialize(int actual_width, int actual_height, int target_width, int target_height,
                             decode_callback callback, void* userdata, d3d9_shared_surface** shared) {
    if (started_)
        return CODEC_ERR_ALREADY_STARTED;
    int result = init_resource(actual_width, actual_height, target_width, target_height, callback, userdata);
    if (!result)
        result = init_scratch(actual_width, actual_height, target_width, target_height);
    if (!result) {
        CFTraceVoid trace(owner_, log_, "CVideoDecode::initialize", LOG_LEVEL_TRACE);
        // This has to follow init_resource, which sets the width and height the buffer is sized
        // from.
        result = alloc_frame_pixels(trace, frame_, FRAME_PIXEL_BGRA, 4LL * frame_->width);
    }
    // The thread comes last, when the frame and the scratch picture it decodes into exist.
    if (!result)
        result = create_thread();
    if (result) {
        // The undo runs in the same order as deinitialize, worker first. No decompressor needs
        // freeing, since one is created only when a picture is decoded.
        release_thread();
        deinit_resource();
        free_scratch();
        return result;
    }
    // The caller only borrows this record: deinit_resource frees it, and the pointer is invalid
    // after deinitialize.
    if (shared)
        *shared = shared_;
    started_ = true;
    read_processor_brand(description_);
    return CODEC_OK;
}

void CVideoDecode::deinitialize() {
    if (!started_)
        return;
    // Cleared first, so that post_frame takes no more packets and decode answers
    // CODEC_ERR_NOT_STARTED for one still queued.
    started_ = false;
    release_thread();
    deinit_resource();
    deinit_decoder();
    free_scratch();
}

int CVideoDecode::init_resource(int actual_width, int actual_height, int target_width, int target_height,
                                decode_callback callback, void* userdata) {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CVideoDecode::init_resource", &result, LOG_LEVEL_TRACE);
    trace.start("actual: {%d, %d}, target: {%d, %d}, callback: 0x%p, userdata: 0x%p", actual_width, actual_height,
                target_width, target_height, reinterpret_cast<void*>(callback), userdata);
    if ((result = alloc_frame_records(trace, "_decFrame", "_decShared", &frame_flag_, &frame_, &shared_)))
        return result;
    callback_ = callback;
    userdata_ = userdata;
    // Width and height are those of the picture delivered; the actual sizes are those of the
    // pictures that come in.
    frame_->width = target_width;
    frame_->height = target_height;
    frame_->actual_width = actual_width;
    frame_->actual_height = actual_height;
    return result;
}

void CVideoDecode::deinit_resource() {
    CFTraceVoid trace(owner_, log_, "CVideoDecode::deinit_resource", LOG_LEVEL_TRACE);
    trace.start();
    free_frame_records(&frame_, &shared_);
}

int CVideoDecode::init_scratch(int actual_width, int actual_height, int target_width, int target_height) {
    scratch_ = {};
    // Equal sizes need no scaling. The null data pointer left here is what tells decode_jpeg to
    // write straight into the frame.
    if (actual_width == target_width && actual_height == target_height)
        return CODEC_OK;
    const long long size = 4LL * actual_width * actual_height;
    // A size beyond INT_MAX would not fit the picture's int field, so it is reported like a failed
    // allocation.
    auto* data = size <= INT_MAX ? static_cast<uint8_t*>(JUL_Alloc(size_t(size))) : nullptr;
    if (!data) {
        CFTraceVoid(owner_, log_, "CVideoDecode::initialize", LOG_LEVEL_TRACE)
            .error("JUL_Alloc", "OUT_OF_MEMORY(%lld)", size);
        return CODEC_ERR_OUT_OF_MEMORY;
    }
    scratch_ = {actual_width, actual_height, FRAME_PIXEL_BGRA, actual_width * 4, int(size), data};
    return CODEC_OK;
}

void CVideoDecode::free_scratch() {
    JUL_Free(scratch_.data);
    scratch_ = {};
}

int CVideoDecode::create_thread() {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CVideoDecode::create_thread", &result, LOG_LEVEL_TRACE);
    trace.start();
    // The worker may run before the cache exists: it reads packet_ only after a post, and
    // post_frame refuses until initialize has set started_.
    if ((result = worker_.start(trace, [this] { decode_proc(); })))
        return result;
    packet_.cache = static_cast<uint8_t*>(JUL_Alloc(kInitialCacheBytes));
    if (!packet_.cache) {
        trace.error("JUL_Alloc", "OUT_OF_MEMORY(%d)", kInitialCacheBytes);
        return result = CODEC_ERR_OUT_OF_MEMORY;
    }
    packet_.capacity = kInitialCacheBytes;
    return result;
}

void CVideoDecode::release_thread() {
    CFTraceVoid trace(owner_, log_, "CVideoDecode::release_thread", LOG_LEVEL_TRACE);
    trace.start();
    // decode_proc reads packet_.cache, so the worker has to be gone before the cache is freed.
    worker_.stop();
    JUL_Free(packet_.cache);
    packet_ = {};
}

int CVideoDecode::init_decoder() {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CVideoDecode::init_decoder", &result, LOG_LEVEL_TRACE);
    trace.start("bInitDecode: %s", decoder_created_ ? "true" : "false");
    // decode_jpeg calls this for the first MJPEG picture, and the handle is then kept for later
    // ones. A stream of YUYV pictures creates none.
    if (decoder_created_)
        return result;
    decompressor_ = tjInitDecompress();
    if (!decompressor_) {
        trace.error("tjInitDecompress", "%s", tjGetErrorStr2(nullptr));
        return result = CODEC_ERR_TJ_INIT;
    }
    decoder_created_ = true;
    return result;
}

void CVideoDecode::deinit_decoder() {
    CFTraceVoid trace(owner_, log_, "CVideoDecode::deinit_decoder", LOG_LEVEL_TRACE);
    trace.start();
    if (decoder_created_)
        tjDestroy(decompressor_);
    decompressor_ = nullptr;
    decoder_created_ = false;
}

// The worker reads packet_ without a lock, so the next post must wait until decode_proc has
// released post_flag_.
int CVideoDecode::post_frame(int64_t msec, int format, int size, const void* data) {
    CFTraceVoid trace(owner_, log_, "CVideoDecode::post_frame", LOG_LEVEL_TRACE);
    if (!started_)
        return CODEC_ERR_NOT_STARTED;
    // A short YUYV packet would be read past its end by the conversion.
    if (format == DECODE_INPUT_YUYV422 && (long long)size < (long long)frame_->actual_width * frame_->actual_height * 2)
        return CODEC_ERR_INVALID_SIZE;
    // The new cache is allocated before the old one is freed, so a failure leaves packet_ usable.
    // The old bytes are not carried over, as the new packet replaces them.
    if (packet_.capacity < size) {
        const int capacity = grown_capacity(size);
        auto* cache = static_cast<uint8_t*>(JUL_Alloc(size_t(capacity)));
        if (!cache) {
            trace.error("JUL_Alloc", "OUT_OF_MEMORY(%d)", capacity);
            return CODEC_ERR_OUT_OF_MEMORY;
        }
        JUL_Free(packet_.cache);
        packet_.cache = cache;
        packet_.capacity = capacity;
    }
    packet_.msec = msec;
    packet_.format = format;
    packet_.size = size;
    std::memcpy(packet_.cache, data, size_t(size));
    // Posting comes after all the packet fields are set, because the worker may start reading them
    // at once. The item itself carries only the key.
    if (!worker_.post(kPacketKey, nullptr)) {
        trace.error("PostQueuedCompletionStatus", "%d", EPIPE);
        return CODEC_ERR_POST_COMPLETION;
    }
    return CODEC_OK;
}

void CVideoDecode::decode_proc() {
    CFTraceVoid trace(owner_, log_, "CVideoDecode::decode_proc", LOG_LEVEL_INFO);
    trace.start();
    platform::Completion item;
    while (worker_.get(&item) && item.key != kStopKey) {
        CStopwatch watch;
        watch.start();
        video_frame* frame = nullptr;
        const int result = decode(packet_.format, packet_.size, packet_.cache, &frame);
        const int64_t decode_ms = watch.elapsed_ms();
        // The frame is fully written by now, so its flag is released before the callback, which
        // would otherwise be handed a frame still marked busy.
        release_busy_flag(&frame_flag_);
        // In the trace, -1 means that no callback was set.
        int64_t callback_ms = -1;
        if (callback_) {
            watch.reset();
            callback_(result, packet_.msec, result ? nullptr : frame, userdata_);
            callback_ms = watch.elapsed_ms();
        }
        trace.trace("decElapsed: %I64dms, cbElapsed: %I64dms", (long long)decode_ms, (long long)callback_ms);
        // This comes last because the callback's arguments still read packet_.msec; from here on a
        // new post may overwrite the packet.
        release_busy_flag(&post_flag_);
    }
}

int CVideoDecode::decode(int format, int size, const uint8_t* data, video_frame** frame) {
    if (!started_)
        return CODEC_ERR_NOT_STARTED;
    // The YUYV path takes no size: post_frame has already refused a YUYV packet too short for the
    // picture.
    const int result = format == DECODE_INPUT_MJPEG ? decode_jpeg(size, data) : decode_yuyv(data);
    // After a failure new_frame and the caller's pointer stay as they were, and decode_proc passes
    // null to the callback.
    if (result == CODEC_OK)
        mark_new_picture(frame);
    return result;
}

int CVideoDecode::decode_jpeg(int size, const uint8_t* data) {
    if (!decoder_created_)
        if (const int result = init_decoder())
            return result;
    CFTraceVoid trace(owner_, log_, "CVideoDecode::decode", LOG_LEVEL_TRACE);
    // With no scratch picture the JPEG is decoded into the frame itself, which saves a copy.
    // Otherwise it lands in the scratch at its actual size and is scaled below.
    const bool direct = scratch_.data == nullptr;
    uint8_t* target = direct ? frame_->data : scratch_.data;
    const int pitch = direct ? frame_->stride : scratch_.stride;
    // Decoding stops at the first warning, which then decides alone.
    if (tjDecompress2(decompressor_, data, (unsigned long)size, target, frame_->actual_width, pitch,
                      frame_->actual_height, TJPF_BGRA, TJFLAG_STOPONWARNING) != 0) {
        // A nonzero return covers warnings as well as errors, so the harmless padding case is
        // sorted out here; it is logged as a warning and the picture is kept.
        if (!only_zero_padding(decompressor_, data, size_t(size))) {
            trace.error("tjDecompress2", "%s", tjGetErrorStr2(decompressor_));
            return CODEC_ERR_TJ_DECOMPRESS;
        }
        trace.warning("tjDecompress2", "%s", tjGetErrorStr2(decompressor_));
    }
    if (direct)
        return CODEC_OK;
    return convert_to_frame(
        packed_picture(scratch_.width, scratch_.height, AV_PIX_FMT_BGRA, scratch_.stride, scratch_.data),
        "CVideoDecode::decode");
}

int CVideoDecode::decode_yuyv(const uint8_t* data) {
    // YUYV takes two bytes a pixel, so a row of 640 pixels is 1280 bytes. The conversion is needed
    // even at equal sizes, because the frame is BGRA.
    return convert_to_frame(packed_picture(frame_->actual_width, frame_->actual_height, AV_PIX_FMT_YUYV422,
                                           frame_->actual_width * 2, data),
                            "CVideoDecode::decode");
}

// Source and frame may differ in size and in pixel format. The trace name is passed in so that an
// error is logged under the public operation that failed.
int CVideoDecode::convert_to_frame(const picture_planes& source, const char* trace_name) {
    const auto destination =
        packed_picture(frame_->width, frame_->height, AV_PIX_FMT_BGRA, frame_->stride, frame_->data);
    if (!convert_picture(&source, &destination)) {
        CFTraceVoid(owner_, log_, trace_name, LOG_LEVEL_TRACE).error("convert_picture", "%d", CODEC_ERR_SWSCALE);
        return CODEC_ERR_SWSCALE;
    }
    return CODEC_OK;
}

// This runs on the calling thread and overwrites the frame the worker decodes into, so the two
// must not overlap. The step may include padding: 641 pixels need 1923 bytes, and a step of 1924
// is accepted.
int CVideoDecode::fill_frame(int width, int height, int step, int format, const void* data, video_frame** frame) {
    if (!started_)
        return CODEC_ERR_NOT_STARTED;
    // Rows shorter than the picture would make the conversion read past the data.
    if ((long long)step < (long long)width * 3)
        return CODEC_ERR_INVALID_SIZE;
    // Any format other than FRAME_PIXEL_RGB24 is read as BGR24.
    const auto source = packed_picture(width, height, format == FRAME_PIXEL_RGB24 ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_BGR24,
                                       step, data);
    if (const int result = convert_to_frame(source, "CVideoDecode::fill_frame"))
        return result;
    mark_new_picture(frame);
    return CODEC_OK;
}

// The caller receives a pointer to the one frame this object owns, not a copy, so the next picture
// overwrites its pixels.
void CVideoDecode::mark_new_picture(video_frame** frame) {
    frame_->new_frame = 1;
    if (frame)
        *frame = frame_;
}
