/*
 * Drives the capture, decoding, rendering, encoding and muxing libraries as one pipeline. A camera
 * frame enters the decoder on the capture thread and returns on the decoder's thread, where it is
 * rendered and posted to the window; on the one driving view the composition is then made and
 * encoded. The encoders of a recording deliver their packets to a common callback, which writes
 * them to the muxer under a lock. Views must be started before the recording that uses them, and a
 * recording is stopped before it is cleaned up, so that no view still feeds a deleted encoder.
 */
#include "tests/e2e/main_road/road.h"

#include <thread>

#include "pixolt.h"

namespace road {
namespace {

constexpr uint32_t kFrameTimeoutSeconds = 15;  // as the program opens its devices
constexpr int kRateControlMode = RC_MODE_CBR;  // average bit rate
constexpr int kRateControlKbps = 3500;

device_format video_device_format(const std::u16string& key, int format, int width, int height) {
    device_format f{};
    f.kind = DEVICE_VIDEO;
    // The copy adds no terminator; the zeroed structure supplies it, and a longer key is cut at
    // 127 characters.
    key.copy(f.name, 127);
    f.format = format;
    f.video.width = width;
    f.video.height = height;
    return f;
}

device_format audio_device_format(const std::u16string& key) {
    device_format f{};
    f.kind = DEVICE_AUDIO;
    key.copy(f.name, 127);
    f.format = FORMAT_PCM;
    return f;
}

void record_failure(Failure* failure, const char* call, int result) {
    // Only the first failure is kept, so errors that follow from it do not hide the cause. A null
    // pointer means the caller wants no record.
    if (failure && !*failure)
        *failure = {call, result};
}

}  // namespace

// ---- CameraView -----------------------------------------------------------

CameraView::CameraView(JUL_LOG log, renderer_handle renderer, int number, int window_width, int window_height)
    : log_(log), renderer_(renderer), number_(number), window_(window_width, window_height) {
    // Answers the message that on_decoded posts, so presenting happens where the window's messages
    // are handled and not in the decoder callback.
    window_.set_handler([this](UINT msg, WPARAM wparam, LPARAM) -> LRESULT {
        if (msg == kMsgUpdate)
            JGL_Update(renderer_, number_, wparam != 0);
        return 0;
    });
}

CameraView::~CameraView() { cleanup(); }

// Records the call, then tears down whatever startup had built so far, so a failed startup leaves
// nothing half open.
int CameraView::fail(const char* call, int result) {
    record_failure(&failure_, call, result);
    cleanup();
    return result;
}

// Builds from the far end towards the source: the decoder first, because its startup supplies the
// shared handle the renderer needs, and the device last, because its callback uses the decoder.
int CameraView::startup(const std::u16string& key, int format, int width, int height) {
    device_ = JDL_Create(log_);
    if (!device_)
        return fail("JDL_Create", -1);
    decoder_ = DEC_Video_Create(VIDEO_CODEC_TYPE_SOFTWARE, log_);
    if (!decoder_)
        return fail("DEC_Video_Create", -1);
    if (int r = DEC_Video_Startup(decoder_, width, height, width, height, &decode_callback, this, &decoder_shared_))
        return fail("DEC_Video_Startup", r);
    if (int r = JDL_Startup(device_))
        return fail("JDL_Startup", r);
    if (int r = JGL_AddCamera(renderer_, number_, true, &window_, decoder_shared_, 0))
        return fail("JGL_AddCamera", r);
    // Remembered separately so that cleanup removes the camera only if it was added.
    camera_added_ = true;
    device_format wanted = video_device_format(key, format, width, height);
    if (int r = JDL_Open(device_, &wanted, &video_callback, this, kFrameTimeoutSeconds))
        return fail("JDL_Open", r);
    // Read after the device is opened, since the request itself set no rate. Recording passes this
    // value to the encoder and the muxer.
    frame_rate_ = wanted.video.fps;
    if (int r = JDL_Run(device_))
        return fail("JDL_Run", r);
    running_ = true;  // frames that came before are dropped, as the view drops them
    return 0;
}

// Goes from the source onwards: callbacks are turned away first, then the device is closed before
// the decoder it feeds is deleted, and the camera leaves the renderer before the decoder whose
// shared handle it was given. Each step checks its handle or flag, so a second call does nothing
// more.
void CameraView::cleanup() {
    running_ = false;
    if (device_) {
        JDL_Stop(device_);
        JDL_Close(device_);
        JDL_Cleanup(device_);
        JDL_Delete(&device_);
    }
    if (camera_added_)
        JGL_RemoveCamera(renderer_, number_);
    camera_added_ = false;
    if (decoder_) {
        DEC_Video_Cleanup(decoder_);
        DEC_Video_Delete(&decoder_);
    }
    decoder_shared_ = nullptr;
}

void CameraView::start_record(encoder_handle encoder, bool drives) {
    encoder_ = encoder;
    drives_ = drives;
    // Set last, because the callback threads test this flag before they use the encoder and the
    // driving flag.
    recording_ = true;
}

void CameraView::stop_record() {
    // Cleared before the wait below, so that no new compose step begins once the current one has
    // ended.
    recording_ = false;
    // The encoder is cleaned up next: no compose step may still be using it.
    while (composing_)
        std::this_thread::yield();
}

ViewCounts CameraView::counts() const {
    const AtomicCounts& c = counts_;
    // The values are matched to the fields by position, so the order must follow ViewCounts. Each
    // counter is read on its own; while frames are flowing the set is not one single moment.
    return {c.captured, c.decode_busy, c.decode_errors, c.decoded, c.render_errors,
            c.blended,  c.blend_busy,  c.blend_errors,  c.encode_busy,   c.encode_frame_busy, c.encode_errors,
            c.lost};
}

void CameraView::video_callback(int32_t format, int64_t msec, const void* data, int32_t length, void* user) {
    static_cast<CameraView*>(user)->on_frame(format, msec, data, length);
}

void CameraView::decode_callback(int32_t result, int64_t msec, video_frame* frame, void* user) {
    if (user && result == 0)
        static_cast<CameraView*>(user)->on_decoded(msec, frame);
}

// Capture thread.
void CameraView::on_frame(int32_t format, int64_t msec, const void* data, int32_t length) {
    if (!running_)
        return;
    // Such a call brings no picture: it is counted as a loss and must not reach the decoder.
    if (format == FORMAT_NONE) {
        ++counts_.lost;
        return;
    }
    ++counts_.captured;
    if (recording_ && drives_) {
        // The lock lets another thread copy the list while the capture thread appends to it.
        std::lock_guard lock(encoded_lock_);
        captured_while_recording_.push_back({msec, std::chrono::steady_clock::now()});
    }
    // Every format other than YUY2 is passed on as MJPEG.
    const int input = format == FORMAT_YUY2 ? DECODE_INPUT_YUYV422 : DECODE_INPUT_MJPEG;
    const int result = DEC_Video_Decode(decoder_, msec, input, length, data);
    // A busy decoder means this frame is dropped; it is counted apart from real errors.
    if (result == CODEC_ERR_POST_BUSY)
        ++counts_.decode_busy;
    else if (result != 0)
        ++counts_.decode_errors;
}

// Decoder thread: render, have the user-interface thread present it, and on
// the driving view compose and encode.
void CameraView::on_decoded(int64_t msec, video_frame* frame) {
    if (!running_)
        return;
    ++counts_.decoded;
    render_params params{};
    params.scale = 100;
    // Sent again with every frame, so a changed place shows from the next decoded picture on.
    const float place[4] = {place_.left, place_.top, place_.right, place_.bottom};
    JGL_SetCameraPoistion(renderer_, number_, place);
    if (JGL_Render(renderer_, number_, &params, frame) != 0)
        ++counts_.render_errors;
    else
        PostMessage(&window_, kMsgUpdate, 0, 0);
    // Raised before recording_ is tested. The other way round, this thread could pass the test and
    // stop_record could return before the flag went up, with the encoder about to be deleted.
    composing_ = true;
    if (recording_ && drives_)
        compose_and_encode(msec);
    composing_ = false;
}

void CameraView::compose_and_encode(int64_t msec) {
    video_frame* composed = nullptr;
    const int blended = JGL_Blend(renderer_, &composed);
    if (blended == JGL_ERR_BLEND_BUSY)
        ++counts_.blend_busy;
    else if (blended != 0)
        ++counts_.blend_errors;
    // The picture decides, not the result code: without one there is nothing to encode.
    if (!composed)
        return;
    const int encoded = ENC_Video_Encode(encoder_, msec, composed, 0);
    if (encoded == CODEC_ERR_POST_BUSY)
        ++counts_.encode_busy;
    else if (encoded == CODEC_ERR_FRAME_BUSY)
        ++counts_.encode_frame_busy;
    else if (encoded != 0)
        ++counts_.encode_errors;
    else {
        // Counts pictures the encoder accepted, not successful blends: of 100 blends with 3
        // refused as busy, 97 are counted, and as many times are listed.
        ++counts_.blended;
        std::lock_guard lock(encoded_lock_);
        encoded_times_.push_back(msec);
    }
}

std::vector<int64_t> CameraView::encoded_times() const {
    std::lock_guard lock(encoded_lock_);
    return encoded_times_;
}

std::vector<TimedFrame> CameraView::captured_while_recording() const {
    std::lock_guard lock(encoded_lock_);
    return captured_while_recording_;
}

// ---- Recording ------------------------------------------------------------

Recording::Recording(JUL_LOG log, renderer_handle renderer) : log_(log), renderer_(renderer) {}

Recording::~Recording() {
    stop();
    cleanup();
}

// Unlike the view's version this tears nothing down; the caller or the destructor does that
// through stop and cleanup.
int Recording::fail(const char* call, int result) {
    record_failure(&failure_, call, result);
    return result;
}

// The main view must already be started, as its frame rate sets the encoder's. The encoder's
// startup supplies the shared frame that the renderer then blends into. The views are kept as
// pointers and must live until cleanup drops them.
int Recording::startup(int width, int height, CameraView& main, const std::vector<CameraView*>& views) {
    main_ = &main;
    views_ = views;
    video_encoder_ = ENC_Video_Create(VIDEO_CODEC_TYPE_SOFTWARE, log_);
    if (!video_encoder_)
        return fail("ENC_Video_Create", -1);
    if (int r = ENC_Video_Startup(video_encoder_, width, height, main.frame_rate(), kRateControlMode,
                                  kRateControlKbps, &packet_callback, this, &shared_frame_))
        return fail("ENC_Video_Startup", r);
    if (int r = JGL_SetMainCamera(renderer_, main.number()))
        return fail("JGL_SetMainCamera", r);
    if (int r = JGL_EnableBlend(renderer_, shared_frame_, 0))
        return fail("JGL_EnableBlend", r);
    blending_ = true;
    microphone_ = JDL_Create(log_);
    if (!microphone_)
        return fail("JDL_Create", -1);
    if (int r = JDL_Startup(microphone_))
        return fail("JDL_Startup", r);
    return 0;
}

int Recording::start(const std::u16string& file, const std::u16string& microphone) {
    // This sound format holds only when no microphone is named; otherwise the opened device's own
    // values replace it, and the muxer and the encoder are given the same ones.
    audio_format sound{MUXER_AUDIO_AAC, 2, 16, 48000};
    if (!microphone.empty()) {
        device_format wanted = audio_device_format(microphone);
        if (int r = JDL_Open(microphone_, &wanted, &audio_callback, this, kFrameTimeoutSeconds))
            return fail("JDL_Open", r);
        microphone_open_ = true;
        sound = {MUXER_AUDIO_AAC, wanted.audio.channels, wanted.audio.bits, wanted.audio.samplerate};
    }
    audio_encoder_ = ENC_Audio_Create(AUDIO_CODEC_AAC, log_);
    if (!audio_encoder_)
        return fail("ENC_Audio_Create", -1);
    muxer_ = MUXER_Create(MUXER_TYPE_MP4, log_);
    if (!muxer_)
        return fail("MUXER_Create", -1);
    // The size is taken from the encoder's shared frame, so the file's header agrees with the
    // pictures encoded. The muxer starts before any sound or picture is fed, because the packet
    // callback writes straight to it.
    const video_format picture{MUXER_VIDEO_H264, shared_frame_->frame->width, shared_frame_->frame->height,
                               main_->frame_rate()};
    if (int r = MUXER_Startup(muxer_, file.c_str(), &picture, &sound))
        return fail("MUXER_Startup", r);
    if (int r = ENC_Audio_Startup(audio_encoder_, sound.channels, sound.bits, sound.samplerate, &packet_callback,
                                  this))
        return fail("ENC_Audio_Startup", r);
    sound_on_ = true;
    if (microphone_open_)
        if (int r = JDL_Run(microphone_))
            return fail("JDL_Run", r);
    // The views come last, when everything behind them is ready. Only the main view drives; if
    // each view did, the composition would be encoded once per camera frame instead of once per
    // main frame.
    for (CameraView* view : views_)
        view->start_record(video_encoder_, view == main_);
    return 0;
}

void Recording::feed_audio(int64_t msec, const void* pcm, int length) {
    if (!sound_on_)
        return;
    ENC_Audio_Encode(audio_encoder_, msec, length, pcm);
    // Four bytes make one sample for both channels: a block of 1920 bytes adds 480, which is 10 ms
    // at 48 kHz.
    samples_fed_ += length / 4;  // 16-bit stereo
}

// The microphone stops first so that no more sound arrives while the audio encoder is flushed. The
// muxer stays open for that flush and for the pictures cleanup still drains. Cleared flags and
// handles make a repeated call pass over the sound part.
void Recording::stop() {
    if (microphone_open_) {
        JDL_Stop(microphone_);
        JDL_Close(microphone_);
        microphone_open_ = false;
    }
    sound_on_ = false;
    if (audio_encoder_) {
        ENC_Audio_Cleanup(audio_encoder_);  // its last packets reach the muxer now
        ENC_Audio_Delete(&audio_encoder_);
    }
    for (CameraView* view : views_)
        view->stop_record();
}

// Blending ends before the encoder that owns the target frame is cleaned up, and the muxer closes
// last, since the drained pictures are still written through on_packet.
void Recording::cleanup() {
    if (microphone_) {
        JDL_Cleanup(microphone_);
        JDL_Delete(&microphone_);
    }
    if (blending_)
        JGL_DisableBlend(renderer_);
    blending_ = false;
    if (video_encoder_) {
        ENC_Video_Cleanup(video_encoder_);  // drains the pictures x264 still holds
        ENC_Video_Delete(&video_encoder_);
    }
    if (muxer_) {
        // Cleanup returns nothing, so a failure to close the file can be seen only through the
        // recorded failure.
        if (int r = MUXER_Cleanup(muxer_))
            fail("MUXER_Cleanup", r);
        MUXER_Delete(&muxer_);
    }
    // The destructor calls stop again; with the list empty it no longer touches views that may be
    // gone by then.
    views_.clear();
}

std::vector<TimedFrame> Recording::video_packet_arrivals() const {
    std::lock_guard lock(const_cast<std::mutex&>(write_lock_));
    return video_packet_arrivals_;
}

RecordCounts Recording::counts() const {
    std::lock_guard lock(const_cast<std::mutex&>(write_lock_));
    RecordCounts counts = counts_;
    // Kept outside the locked counters, because feed_audio adds to it without taking the lock.
    counts.audio_samples_fed = samples_fed_;
    return counts;
}

void Recording::packet_callback(int32_t result, int64_t msec, codec_packet* packet, void* user) {
    static_cast<Recording*>(user)->on_packet(result, msec, packet);
}

void Recording::audio_callback(int32_t format, int64_t msec, const void* data, int32_t length, void* user) {
    if (format == FORMAT_PCM)
        static_cast<Recording*>(user)->feed_audio(msec, data, length);
}

// The encoders' worker threads.
void Recording::on_packet(int32_t result, int64_t msec, codec_packet* packet) {
    // Sound and pictures come from different encoder threads; the lock keeps their muxer calls and
    // the counters from overlapping.
    std::lock_guard lock(write_lock_);
    if (result != 0 || !packet) {
        ++counts_.encode_failures;
        return;
    }
    if (packet->kind == CODEC_PACKET_AUDIO) {
        const aac_packet& aac = packet->payload.aac;
        // The encoder calls back for every PCM block, also when no frame came
        // out yet and for a flush that had nothing left: nothing to write.
        if (aac.count == 0)
            return;
        if (int r = MUXER_WriteAudio(muxer_, msec, &aac)) {
            write_failed("MUXER_WriteAudio", r);
            return;
        }
        for (int i = 0; i < aac.count; ++i)
            counts_.bytes += aac.frames[i].size;
        // Counts AAC frames, not callbacks: one call that brings two frames adds 2.
        counts_.audio_packets += aac.count;
    } else {
        const h264_packet& h264 = packet->payload.h264;
        if (int r = MUXER_WriteVideo(muxer_, msec, &h264)) {
            write_failed("MUXER_WriteVideo", r);
            return;
        }
        counts_.bytes += h264.size;
        ++counts_.video_packets;
        // Reached only after a successful write, so the list matches the video packets counted.
        video_packet_arrivals_.push_back({msec, std::chrono::steady_clock::now()});
    }
}

void Recording::write_failed(const char* call, int result) {
    // The old count is tested, so only the first error leaves its text, such as "MUXER_WriteVideo
    // -1"; later ones just raise the count.
    if (!counts_.write_errors++)
        counts_.first_write_error = std::string(call) + " " + std::to_string(result);
}

// ---- Photo ----------------------------------------------------------------

int take_photo(renderer_handle renderer, const std::u16string& file, int* width, int* height, Failure* failure) {
    uint8_t* rgb = nullptr;
    *width = *height = 0;  // the main camera's own size
    if (int r = JGL_Capture(renderer, -1, width, height, &rgb, 0)) {
        record_failure(failure, "JGL_Capture", r);
        return r;
    }
    JIL_HANDLE image = JIL_Create();
    // A missing image handle becomes -1 and takes the same way out, so the captured pixels are
    // freed in either case.
    int result = image ? JIL_DIB_To_JPEG(image, JIL_DIB_RGB24, *width, *height, rgb, file.c_str(), 75, 96, 96) : -1;
    if (result)
        record_failure(failure, image ? "JIL_DIB_To_JPEG" : "JIL_Create", result);
    JIL_Delete(&image);
    JUL_Free(rgb);
    return result;
}

}  // namespace road
