/*
 * Turns packed RGB pictures into H.264 packets with x264 and hands them to a callback on a worker
 * thread. A post stamps the frame record, reserves a queue place and wakes the worker, which
 * converts the pixels into a queue slot. The feeder thread then runs x264 on the slot, and
 * finished packets travel back to the worker for delivery. When the queue was not started, the
 * worker converts and encodes by itself. Two busy flags guard the posting and the frame record,
 * and a ring of time stamps pairs packets with pictures. Nothing can be posted before initialize
 * has succeeded.
 */
#include "morvane/software/video_encode.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "common/busy_flag.h"
#include "common/trace.h"
#include "morvane/common/colour_description.h"
#include "morvane/common/convert_picture.h"
#include "morvane/common/frame_records.h"
#include "morvane/common/processor_info.h"

namespace {

// Joins the halves that post_frame splits. The high word is widened before the shift, since
// shifting a 32-bit value by 32 is undefined. For 5000000000 the halves are 1 and 705032704.
int64_t frame_time(const video_frame* frame) {
    return int64_t((uint64_t(frame->time_high) << 32) | frame->time_low);
}

AVPixelFormat av_format_of_frame(int format) {
    switch (format) {
    case FRAME_PIXEL_RGB24: return AV_PIX_FMT_RGB24;
    case FRAME_PIXEL_BGR24: return AV_PIX_FMT_BGR24;
    case FRAME_PIXEL_BGRA: return AV_PIX_FMT_BGRA;
    default: return AV_PIX_FMT_NONE;
    }
}

// Zero marks an unknown format, and check_frame_layout refuses the frame on it.
int bytes_per_pixel(int format) {
    switch (format) {
    case FRAME_PIXEL_RGB24:
    case FRAME_PIXEL_BGR24: return 3;
    case FRAME_PIXEL_BGRA: return 4;
    default: return 0;
    }
}

// The mask strips x264's flag bits, such as vertical flip, so that only the layout is compared.
AVPixelFormat x264_pixel_format(int csp) {
    switch (csp & X264_CSP_MASK) {
    case X264_CSP_NV12: return AV_PIX_FMT_NV12;
    case X264_CSP_BGR: return AV_PIX_FMT_BGR24;
    case X264_CSP_BGRA: return AV_PIX_FMT_BGRA;
    case X264_CSP_RGB: return AV_PIX_FMT_RGB24;
    default: return AV_PIX_FMT_YUV420P;
    }
}

int packet_frame_type(int x264_type) {
    switch (x264_type) {
    case X264_TYPE_IDR: return H264_FRAME_IDR;
    case X264_TYPE_I: return H264_FRAME_I;
    case X264_TYPE_P: return H264_FRAME_P;
    case X264_TYPE_B: return H264_FRAME_B;
    default: return H264_FRAME_UNKNOWN;
    }
}

// Without an argument the packet is tagged as H.264 video but has null data and size zero, which
// suits answers that carry only a result and a time.
codec_packet video_packet(const h264_packet& h264 = {}) {
    codec_packet packet{};
    packet.kind = CODEC_PACKET_VIDEO;
    packet.codec = CODEC_PACKET_H264;
    packet.payload.h264 = h264;
    return packet;
}

// The worker's port: a posted frame, or the feeder's word that output is ready.
constexpr uintptr_t kFramePosted = 0, kOutputsReady = 1;

// x264's levels in the order of its constants: error, warning, info, debug.
constexpr unsigned kLogLevels[] = {LOG_LEVEL_ERROR, LOG_LEVEL_WARNING, LOG_LEVEL_INFO, LOG_LEVEL_TRACE};

}  // namespace

CVideoEncode::CVideoEncode(JUL_LOG log, const void* owner) : log_(log), owner_(owner) {}

void CVideoEncode::banner() {
    if (started_)
        JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "<0x%p> Software Encoder: %s", owner_, description_);
}

// A bit rate must be positive, while zero is a valid quantizer or rate factor: 0 passes for CQP
// and CRF but fails for CBR and VBR.
int CVideoEncode::check_rate_control(int mode, int value) {
    switch (mode) {
    case RC_MODE_CBR: return value > 0 ? CODEC_OK : CODEC_ERR_RC_CBR_VALUE;
    case RC_MODE_VBR: return value > 0 ? CODEC_OK : CODEC_ERR_RC_VBR_VALUE;
    case RC_MODE_CQP: return value >= 0 && value <= 51 ? CODEC_OK : CODEC_ERR_RC_CQP_VALUE;
    case RC_MODE_CRF: return value >= 0 && value <= 51 ? CODEC_OK : CODEC_ERR_RC_CRF_VALUE;
    default: return CODEC_ERR_RC_MODE;
    }
}

int CVideoEncode::initialize(int width, int height, int fps, int rc_mode, int rc_value, encode_callback callback,
                             void* userdata, d3d9_shared_surface** shared) {
    if (started_)
        return CODEC_ERR_ALREADY_STARTED;
    // Checked before anything is allocated, so a bad setting needs no teardown.
    if (const int result = check_rate_control(rc_mode, rc_value))
        return result;
    int result = init_resource(width, height, fps, callback, userdata);
    if (!result) {
        // Rows padded to a multiple of four bytes.
        CFTraceVoid trace(owner_, log_, "CVideoEncode::init_resource", LOG_LEVEL_TRACE);
        // The stride is computed in 64 bits. A width of 1366 needs 4098 bytes a row: (32784 + 31)
        // / 32 is 1025, times 4 gives 4100.
        result = alloc_frame_pixels(trace, frame_, FRAME_PIXEL_BGR24, ((width * 24LL + 31) / 32) * 4);
    }
    if (!result)
        result = init_sw_encoder(width, height, fps, rc_mode, rc_value);
    // The queue starts before the worker thread, because encode_proc asks queue_.started() to
    // choose between queueing a frame and encoding it directly.
    if (!result)
        result = start_queue(width, height);
    if (!result)
        result = create_thread();
    // One teardown serves a failure at any stage, so it also runs for stages that were never
    // reached. The worker goes first because its thread uses the queue, the encoder and the frame
    // record.
    if (result) {
        release_thread();
        queue_.release();
        deinit_sw_encoder();
        deinit_resource();
        return result;
    }
    // The caller only borrows the shared record; deinit_resource frees it.
    if (shared)
        *shared = shared_;
    // Set once everything exists, since post_frame, fill_frame and encode refuse to work until
    // then.
    started_ = true;
    read_processor_brand(description_);
    return CODEC_OK;
}

void CVideoEncode::deinitialize() {
    if (!started_)
        return;
    // The worker queues every frame posted before the stop request, then the
    // feeder encodes them all and drains x264's delayed pictures: a frame
    // whose post succeeded is never dropped. Posting while the encoder stops
    // is the caller's fault.
    release_thread();
    // Cleared only after the worker has ended: encode tests it, so clearing it earlier would make
    // frames still waiting on the path without a queue fail with CODEC_ERR_NOT_STARTED.
    started_ = false;
    queue_.release();
    deinit_sw_encoder();
    deinit_resource();
}

// The parameters come first because both the encoder and the picture are made from them. On
// failure everything made here is released again, so a caller may carry on without x264.
int CVideoEncode::init_sw_encoder(int width, int height, int fps, int rc_mode, int rc_value) {
    init_encoder_params(width, height, fps, rc_mode, rc_value);
    int result = init_encoder();
    if (!result && x264_picture_alloc(&picture_, params_.i_csp, width, height) < 0) {
        CFTraceVoid(owner_, log_, "CVideoEncode::initialize", LOG_LEVEL_TRACE)
            .error("x264_picture_alloc", "%d, %d", width, height);
        result = CODEC_ERR_X264_PICTURE;
    }
    // Set before the cleanup below, so that free_picture does not clean a picture whose allocation
    // failed.
    picture_allocated_ = !result;
    if (result)
        deinit_sw_encoder();
    return result;
}

// The first lambda is the feeder's work on one slot. The second only posts a null item with the
// key kOutputsReady, so the user's callback runs on the worker thread and not on the feeder.
int CVideoEncode::start_queue(int width, int height) {
    CFTraceVoid trace(owner_, log_, "CVideoEncode::initialize", LOG_LEVEL_TRACE);
    return queue_.start(
        trace, kQueueDepth, params_.i_csp, width, height,
        [this](CPictureQueue::Slot* slot, std::vector<CPictureQueue::Output>& out) { feed(slot, out); },
        [this] { worker_.post(kOutputsReady, nullptr); });
}

void CVideoEncode::deinit_sw_encoder() {
    deinit_encoder();
    free_picture();
}

// The flag lets this run repeatedly, as happens when init_sw_encoder fails and initialize then
// tears down as well.
void CVideoEncode::free_picture() {
    if (picture_allocated_)
        x264_picture_clean(&picture_);
    picture_allocated_ = false;
}

int CVideoEncode::init_resource(int width, int height, int fps, encode_callback callback, void* userdata) {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CVideoEncode::init_resource", &result, LOG_LEVEL_TRACE);
    trace.start();
    trace.trace("width: %d, height: %d, fps: %d, callback: 0x%p, userdata: 0x%p", width, height, fps,
                reinterpret_cast<void*>(callback), userdata);
    if ((result = alloc_frame_records(trace, "_encFrame", "_encShared", &frame_flag_, &frame_, &shared_)))
        return result;
    callback_ = callback;
    userdata_ = userdata;
    // The frame rate travels in new_frame. The size stored below is what fill_frame and
    // check_frame_or_shared_picture compare against.
    frame_->new_frame = fps;
    frame_->width = width;
    frame_->height = height;
    return result;
}

void CVideoEncode::deinit_resource() {
    CFTraceVoid trace(owner_, log_, "CVideoEncode::deinit_resource", LOG_LEVEL_TRACE);
    trace.start();
    // Times left from this run would otherwise be given to the first packets of the next one.
    ring_ = {};
    free_frame_records(&frame_, &shared_);
}

void CVideoEncode::init_encoder_params(int width, int height, int fps, int rc_mode, int rc_value) {
    CFTraceVoid trace(owner_, log_, "CVideoEncode::init_encoder_params", LOG_LEVEL_TRACE);
    trace.start();
    trace.info("width: %d, height: %d, fps: %d, rc: {%d, %d}", width, height, fps, rc_mode, rc_value);
    x264_param_default(&params_);
    // This resets the whole structure before applying the preset and tune, so every choice of our
    // own has to come after it.
    x264_param_default_preset(&params_, "faster", "zerolatency");
    x264_param_apply_profile(&params_, "high");
    params_.i_csp = X264_CSP_NV12;
    params_.b_opencl = 0;
    params_.b_annexb = 1;
    // The zerolatency tune switches sliced threads on. With them off, x264 runs its two threads on
    // separate frames and can hold a picture back, which is why the time ring and the drain at the
    // end exist.
    params_.b_sliced_threads = 0;
    params_.i_width = width;
    params_.i_height = height;
    // Players read the values by what the stream says; encode converts by it.
    const morvane::colour_description colours = morvane::recording_colours(morvane::recording_matrix(height));
    params_.vui.i_colorprim = colours.primaries;
    params_.vui.i_transfer = colours.transfer;
    params_.vui.i_colmatrix = colours.matrix;
    params_.vui.b_fullrange = colours.full_range;
    switch (rc_mode) {
    case RC_MODE_CBR:
        // x264 counts in kilobits: a value of 4000 gives an average and a peak of 4000 kbit/s with
        // a 4000 kbit buffer, one second of video.
        params_.rc.i_rc_method = X264_RC_ABR;
        params_.rc.i_bitrate = rc_value;
        params_.rc.i_vbv_max_bitrate = rc_value;
        params_.rc.i_vbv_buffer_size = rc_value;
        break;
    case RC_MODE_VBR:
        params_.rc.i_rc_method = X264_RC_ABR;
        // The value is the peak and the average is set to 80% of it: 4000 gives an average of 3200
        // kbit/s capped at 4000.
        params_.rc.i_bitrate = int(float(rc_value) * 0.8f);
        params_.rc.i_vbv_max_bitrate = rc_value;
        params_.rc.i_vbv_buffer_size = rc_value;
        break;
    case RC_MODE_CQP:
        params_.rc.i_rc_method = X264_RC_CQP;
        params_.rc.i_qp_constant = rc_value;
        break;
    case RC_MODE_CRF:
        params_.rc.i_rc_method = X264_RC_CRF;
        params_.rc.f_rf_constant = float(rc_value);
        break;
    default:
        break;
    }
    params_.b_cabac = 1;
    params_.i_threads = 2;
    params_.i_lookahead_threads = get_processor_count();
    params_.i_frame_total = 0;
    // Parameter sets are repeated before each keyframe, so a decoder can begin at one in the
    // middle of the stream.
    params_.b_repeat_headers = 1;
    params_.b_open_gop = 0;
    // At 30 fps a keyframe comes after 30 frames at the latest, one second. With open GOPs off,
    // such keyframes are IDR pictures.
    params_.i_keyint_max = fps;
    params_.i_keyint_min = fps;
    // Without B-frames packets leave in the order the pictures went in, which the first-in,
    // first-out pairing of times in ring_ depends on.
    params_.i_bframe = 0;
    params_.i_bframe_pyramid = 0;
    params_.i_fps_num = unsigned(fps);
    params_.i_fps_den = 1;
    params_.i_timebase_num = 1;
    params_.i_timebase_den = unsigned(fps);
    params_.pf_log = &CVideoEncode::log_sink;
    params_.p_log_private = this;
    // x264 passes on everything up to debug, and log_sink filters each message by the log's level
    // at that moment.
    params_.i_log_level = X264_LOG_DEBUG;
}

int CVideoEncode::init_encoder() {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CVideoEncode::init_encoder", &result, LOG_LEVEL_TRACE);
    trace.start();
    encoder_ = x264_encoder_open(&params_);
    if (!encoder_) {
        trace.error("x264_encoder_open", "%d", CODEC_ERR_X264_OPEN);
        return result = CODEC_ERR_X264_OPEN;
    }
    encoder_open_ = true;
    return result;
}

// Also serves a start whose x264_encoder_open failed: there is no encoder to close then, but the
// parameters still need their cleanup.
void CVideoEncode::deinit_encoder() {
    CFTraceVoid trace(owner_, log_, "CVideoEncode::deinit_encoder", LOG_LEVEL_TRACE);
    trace.start();
    if (encoder_open_)
        x264_encoder_close(encoder_);
    encoder_ = nullptr;
    encoder_open_ = false;
    x264_param_cleanup(&params_);  // the strings the presets duplicated
}

int CVideoEncode::create_thread() {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CVideoEncode::create_thread", &result, LOG_LEVEL_TRACE);
    trace.start();
    return result = worker_.start(trace, [this] { encode_proc(); });
}

void CVideoEncode::release_thread() {
    CFTraceVoid trace(owner_, log_, "CVideoEncode::release_thread", LOG_LEVEL_TRACE);
    trace.start();
    worker_.stop();  // a null frame is the stop request
}

// Only the pointer is queued, so the record and its pixels must stay valid until the worker
// releases the frame flag. On an error neither busy flag is released here and both stay with the
// caller; after a successful post the worker releases them.
int CVideoEncode::post_frame(int64_t msec, video_frame* frame, unsigned char force_key) {
    CFTraceVoid trace(owner_, log_, "CVideoEncode::post_frame", LOG_LEVEL_TRACE);
    if (!started_)
        return CODEC_ERR_NOT_STARTED;
    if (const int result = check_posted_frame(frame))
        return result;
    frame->time_low = uint32_t(uint64_t(msec));
    frame->time_high = uint32_t(uint64_t(msec) >> 32);
    // The record's actual_width carries the keyframe request to convert_frame, which tests its low
    // byte.
    frame->actual_width = force_key;
    // A full queue refuses the frame as a worker still on the last one would.
    if (queue_.started() && !queue_.reserve())
        return CODEC_ERR_POST_BUSY;
    // The place reserved above belongs to this frame. If the post fails the worker will never use
    // it, so it must be given back or the queue would shrink by one for good.
    if (!worker_.post(kFramePosted, frame)) {
        if (queue_.started())
            queue_.unreserve();
        trace.error("PostQueuedCompletionStatus", "%d", EPIPE);
        return CODEC_ERR_POST_COMPLETION;
    }
    return CODEC_OK;
}

// The conversion writes into a picture of the started size and reads
// stride x height bytes: anything else would run past one of them.
int CVideoEncode::check_posted_frame(const video_frame* frame) const {
    if (frame->width != params_.i_width || frame->height != params_.i_height)
        return CODEC_ERR_INVALID_SIZE;
    if (const int result = check_frame_layout(frame))
        return result;
    return frame->data ? CODEC_OK : CODEC_ERR_NULL_POINTER;
}

// The products are computed in 64 bits so that large sizes cannot wrap. A 1920x1080 BGRA frame
// needs a stride of at least 7680 and, at that stride, a size of at least 8294400. Padding beyond
// that is accepted.
int CVideoEncode::check_frame_layout(const video_frame* frame) {
    const int bpp = bytes_per_pixel(frame->pixel_format);
    if (!bpp || (long long)frame->stride < (long long)frame->width * bpp ||
        (long long)frame->size < (long long)frame->stride * frame->height)
        return CODEC_ERR_INVALID_SIZE;
    return CODEC_OK;
}

// The size is compared with the shared record, not with x264's parameters. Layout is checked only
// when the frame brings pixels.
int CVideoEncode::check_frame_or_shared_picture(const video_frame* frame) const {
    if (frame->width != frame_->width || frame->height != frame_->height)
        return CODEC_ERR_INVALID_SIZE;
    return frame->data ? check_frame_layout(frame) : CODEC_OK;
}

int CVideoEncode::fill_frame(int width, int height, int step, int format, const void* data, video_frame** frame) {
    CFTraceVoid trace(owner_, log_, "CVideoEncode::fill_frame", LOG_LEVEL_TRACE);
    if (!started_)
        return CODEC_ERR_NOT_STARTED;
    // A buffer of step x height bytes must be describable by the frame's size word.
    if (width != frame_->width || height != frame_->height || step <= 0 || (long long)step * height > INT_MAX)
        return CODEC_ERR_INVALID_SIZE;
    // The buffer is kept while its rows are long enough: with a stride of 4100, a step of 4098
    // reuses it and a step of 5464 replaces it. The height cannot differ here, so the stride alone
    // decides.
    if (!frame_->data || frame_->stride < step) {
        const int size = step * height;
        JUL_Free(frame_->data);
        // Cleared before the allocation: if that fails, the record has no pixels and a zero
        // stride, so check_posted_frame refuses it and the next call here allocates again.
        frame_->stride = frame_->size = 0;
        frame_->data = static_cast<uint8_t*>(JUL_Alloc(size_t(size)));
        if (!frame_->data) {
            trace.error("JUL_Alloc", "OUT_OF_MEMORY(%d)", size);
            return CODEC_ERR_OUT_OF_MEMORY;
        }
        frame_->stride = step;
        frame_->size = size;
    }
    // Any format other than RGB24 is taken as BGR24.
    frame_->pixel_format = format == FRAME_PIXEL_RGB24 ? FRAME_PIXEL_RGB24 : FRAME_PIXEL_BGR24;
    if (frame)
        *frame = frame_;
    // Copied row by row because the kept stride may exceed the caller's step. The source must hold
    // step x height bytes, the last row's padding included.
    const auto* rows = static_cast<const uint8_t*>(data);
    for (int y = 0; y < height; ++y)
        std::memcpy(frame_->data + size_t(y) * frame_->stride, rows + size_t(y) * step, size_t(step));
    return CODEC_OK;
}

// The direct path, with the single picture_ as its target. packet_msec_ goes in as this picture's
// time and comes back as the time of the answer, which may belong to an earlier picture.
int CVideoEncode::encode(video_frame* frame, h264_packet* packet) {
    if (!started_)
        return CODEC_ERR_NOT_STARTED;
    if (const int result = convert_frame(frame, &picture_))
        return result;
    return encode_picture(&picture_, packet, &packet_msec_);
}

int CVideoEncode::convert_frame(video_frame* frame, x264_picture_t* picture) {
    const auto source =
        packed_picture(frame->width, frame->height, av_format_of_frame(frame->pixel_format), frame->stride, frame->data);
    picture_planes destination{};
    destination.width = params_.i_width;
    destination.height = params_.i_height;
    destination.format = x264_pixel_format(params_.i_csp);
    destination.matrix = morvane::matrix_of(params_.vui.i_colmatrix);
    destination.plane_count = picture->img.i_plane;
    // The destination points at x264's own planes, so the conversion writes straight into the
    // picture without another copy.
    for (int i = 0; i < picture->img.i_plane && i < 4; ++i) {
        destination.strides[i] = picture->img.i_stride[i];
        destination.planes[i] = picture->img.plane[i];
    }
    // Has to be read before release_frame below, after which another thread may rewrite the
    // record. AUTO leaves the choice of type to x264.
    picture->i_type = (frame->actual_width & 0xff) ? X264_TYPE_IDR : X264_TYPE_AUTO;
    const bool converted = convert_picture(&source, &destination);
    // x264 reads only its own picture: the renderer may compose the next
    // frame while this one is encoded.
    release_frame();
    // Tested only after the release, so a failed conversion frees the frame as well.
    if (!converted) {
        CFTraceVoid(owner_, log_, "CVideoEncode::encode", LOG_LEVEL_TRACE)
            .error("convert_picture", "%d", CODEC_ERR_SWSCALE);
        return CODEC_ERR_SWSCALE;
    }
    return CODEC_OK;
}

int CVideoEncode::encode_picture(x264_picture_t* picture, h264_packet* packet, int64_t* msec) {
    CFTraceVoid trace(owner_, log_, "CVideoEncode::encode", LOG_LEVEL_TRACE);
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t output;
    x264_picture_init(&output);
    // The result is negative on failure, zero when x264 keeps the picture for later, and otherwise
    // the byte count of all NAL units. The time is paired in each case, because a picture held
    // back must leave its time in the ring even though no packet comes out.
    const int bytes = call_x264(&nals, &count, picture, &output);
    *msec = pair_time(*msec, picture && bytes >= 0, bytes > 0);
    // A held picture and a failure share one error code; only the failure is traced.
    if (bytes <= 0) {
        if (bytes < 0)
            trace.error("x264_encoder_encode", "%d", bytes);
        return CODEC_ERR_X264_ENCODE;
    }
    packet->frame_type = packet_frame_type(output.i_type);
    // x264's NAL memory is valid only until its next call, while the packet may wait in the output
    // list. The copy is owned by the packet until deliver frees it.
    auto* data = static_cast<uint8_t*>(JUL_Alloc(size_t(bytes)));
    // The packet is lost here, but its time has already left the ring, so later packets keep their
    // own times.
    if (!data) {
        trace.error("JUL_Alloc", "OUT_OF_MEMORY(%d)", bytes);
        return CODEC_ERR_OUT_OF_MEMORY;
    }
    int used = 0;
    // The bound keeps the copy inside the allocation, and the size reported is what was really
    // copied.
    for (int i = 0; i < count && used + nals[i].i_payload <= bytes; ++i) {
        std::memcpy(data + used, nals[i].p_payload, size_t(nals[i].i_payload));
        used += nals[i].i_payload;
    }
    packet->data = data;
    packet->size = used;
    return CODEC_OK;
}

int CVideoEncode::call_x264(x264_nal_t** nals, int* count, x264_picture_t* picture, x264_picture_t* output) {
    return x264_encoder_encode(encoder_, nals, count, picture, output);
}

void CVideoEncode::encode_proc() {
    CFTraceVoid trace(owner_, log_, "CVideoEncode::encode_proc", LOG_LEVEL_INFO);
    trace.start();
    platform::Completion item;
    // A null item has two meanings: with the key kOutputsReady it announces finished packets, with
    // any other key it ends the loop.
    while (worker_.get(&item) && (item.value || item.key == kOutputsReady)) {
        if (!item.value) {
            // May find nothing, when queue_posted has already taken the outputs this wake-up
            // announced.
            deliver_outputs();
            continue;
        }
        auto* frame = static_cast<video_frame*>(item.value);
        frame_held_ = true;
        if (queue_.started())
            queue_posted(frame);
        else
            encode_posted(frame);
        // Released only after the frame has been handled and its callback has returned, so the
        // holder of this flag has one post in progress at a time.
        release_busy_flag(&post_flag_);
    }
    if (queue_.started()) {
        // The feeder must finish before the last collection, or packets it adds afterwards would
        // never be delivered.
        queue_.stop();
        deliver_outputs();
    } else {
        drain_delayed();
    }
}

void CVideoEncode::encode_posted(video_frame* frame) {
    codec_packet packet = video_packet();
    packet_msec_ = frame_time(frame);
    const int result = encode(frame, &packet.payload.h264);
    // Needed when encode returned before convert_frame could release the frame; otherwise it does
    // nothing.
    release_frame();
    deliver(result, packet_msec_, &packet);
}

// The post is answered with whatever x264 has finished by now, or with
// CODEC_ERR_X264_ENCODE as for a picture x264 holds back.
void CVideoEncode::queue_posted(video_frame* frame) {
    // Read first, because convert_frame releases the record and its time may then be overwritten.
    const int64_t msec = frame_time(frame);
    // A place is certain, since post_frame reserved one before posting.
    CPictureQueue::Slot* slot = queue_.next_slot();
    int result = convert_frame(frame, &slot->picture);
    if (result == CODEC_OK) {
        // The time must be in the slot before the hand-over, after which the feeder may read it.
        slot->msec = msec;
        queue_.hand_over();
        if (deliver_outputs())
            return;
        result = CODEC_ERR_X264_ENCODE;
    } else {
        // The slot was never handed over, so only the reservation has to be returned.
        queue_.unreserve();
    }
    codec_packet none = video_packet();
    deliver(result, msec, &none);
}

void CVideoEncode::release_frame() {
    // Without this guard a second call would release a flag that someone else has taken in the
    // meantime.
    if (frame_held_)
        release_busy_flag(&frame_flag_);
    frame_held_ = false;
}

// Runs on the feeder thread and never calls the user back. Pictures that yield no packet add
// nothing to the list, because queue_posted answers their posts itself.
void CVideoEncode::feed(CPictureQueue::Slot* slot, std::vector<CPictureQueue::Output>& out) {
    if (!slot) {
        drain_delayed(out);
        return;
    }
    h264_packet packet{};
    int64_t msec = slot->msec;
    const int result = encode_picture(&slot->picture, &packet, &msec);
    if (result != CODEC_ERR_X264_ENCODE || packet.size > 0)  // not a picture held back
        out.push_back({result, msec, packet});
}

bool CVideoEncode::deliver_outputs() {
    const std::vector<CPictureQueue::Output> outputs = queue_.take_outputs();
    deliver_all(outputs);
    return !outputs.empty();
}

// deliver frees each packet's data, so a list may be passed here only once.
void CVideoEncode::deliver_all(const std::vector<CPictureQueue::Output>& outputs) {
    for (const CPictureQueue::Output& output : outputs) {
        codec_packet packet = video_packet(output.packet);
        deliver(output.result, output.msec, &packet);
    }
}

// The pictures x264 still holds at the stop request would otherwise be lost
// from the end of every recording.
void CVideoEncode::drain_delayed(std::vector<CPictureQueue::Output>& out) {
    // encoder_ is null when x264 was never opened, and there is nothing to drain then.
    while (encoder_ && x264_encoder_delayed_frames(encoder_) > 0) {
        h264_packet packet{};
        int64_t msec = 0;
        // Any other result ends the drain, as a picture that never comes out would keep the loop
        // running. The zero time is replaced by the oldest one in the ring.
        if (encode_picture(nullptr, &packet, &msec) != CODEC_OK)
            break;
        out.push_back({CODEC_OK, msec, packet});
    }
}

void CVideoEncode::drain_delayed() {
    std::vector<CPictureQueue::Output> out;
    drain_delayed(out);
    deliver_all(out);
}

// Packets carry the time of the oldest picture not yet answered, so they stay
// paired with their pictures when the encoder holds some back. Only a picture
// the encoder took waits in the ring: the time of one it refused would shift
// every later packet onto the picture before it.
int64_t CVideoEncode::pair_time(int64_t msec, bool taken, bool produced) {
    // Pictures at 0 and 33 ms, the first held back: the first call stores 0 and produces nothing;
    // the second stores 33 and its packet takes 0. The drain then gives 33 to the last packet.
    // Storing comes before taking, so a picture answered at once gets its own time.
    if (taken) {
        ring_.msec[ring_.write] = msec;
        // Index 59 is followed by 0. The pairing holds as long as no more than kRingSize pictures
        // wait at once.
        ring_.write = (ring_.write + 1) % kRingSize;
    }
    return produced ? take_oldest_time() : msec;
}

int64_t CVideoEncode::take_oldest_time() {
    const int64_t msec = ring_.msec[ring_.read];
    ring_.read = (ring_.read + 1) % kRingSize;
    return msec;
}

// Success with an empty packet is not reported. The data is freed as soon as the callback returns,
// so a callback that needs it longer has to copy it.
void CVideoEncode::deliver(int result, int64_t msec, codec_packet* packet) {
    if (callback_ && (result != CODEC_OK || packet->payload.h264.size > 0))
        callback_(result, msec, packet, userdata_);
    JUL_Free(packet->payload.h264.data);
    packet->payload.h264 = {};
}

void CVideoEncode::log_sink(void* self, int level, const char* format, va_list args) {
    auto* encoder = static_cast<CVideoEncode*>(self);
    unsigned mask = 0;
    // The range test comes first because level indexes kLogLevels, and x264's "none" level is -1.
    if (level < 0 || level > X264_LOG_DEBUG || JUL_Log_GetLevel(encoder->log_, &mask) != 0 ||
        !(mask & kLogLevels[level]))
        return;
    constexpr int kStackChars = 4096;
    char stack[kStackChars] = {};
    char* text = stack;
    // x264's formats are C99 printf formats, so the C library expands them,
    // not Harnet's MSVC-style formatter.
    va_list measure;
    // Measuring consumes an argument list, so it works on a copy and leaves args for the real
    // formatting.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0)
        return;
    // The length excludes the terminator: 4095 characters still fit the stack buffer, 4096 go to
    // the heap.
    if (length >= kStackChars && !(text = static_cast<char*>(JUL_Alloc(size_t(length) + 1))))
        return;
    std::vsnprintf(text, size_t(length) + 1, format, args);
    // x264 ends its messages with a newline; replacing line breaks keeps each message on one log
    // line.
    for (char* c = text; *c; ++c)
        if (*c == '\n' || *c == '\r')
            *c = ' ';
    // Printed through "%s" because the finished text may itself contain percent signs.
    JUL_Log_PrintA(encoder->log_, kLogLevels[level], "%s", text);
    if (text != stack)
        JUL_Free(text);
}
