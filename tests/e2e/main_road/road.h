// The main road through the four libraries, driven as the camera views and
// the recording drive them: capture (JDL_*) -> decode (DEC_Video_*) -> render
// and present (JGL_Render / JGL_Update) -> compose (JGL_Blend) -> encode
// (ENC_Video_*, ENC_Audio_*) -> write (MUXER_*), and the photo through
// JGL_Capture and Pixolt. Shared by the end-to-end test and the pipeline
// benchmark.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "braidel.h"
#include "harnet.h"
#include "morvane.h"
#include "pentrel.h"
#include "platform/win/window.h"
#include "quenlo.h"

namespace road {

// The view's private message: a frame was rendered, present it.
constexpr UINT kMsgUpdate = WM_USER + 210;

// Where a failing call left a road object: the call's name and its result.
struct Failure {
    std::string call;
    int result = 0;
    explicit operator bool() const { return !call.empty(); }
};

// When a frame of the given capture time reached a point of the road.
struct TimedFrame {
    int64_t msec;
    std::chrono::steady_clock::time_point at;
};

// What one view's threads saw, read after the fact.
struct ViewCounts {
    int captured = 0;        // capture callbacks with a frame
    int decode_busy = 0;     // DEC_Video_Decode answered 22: dropped by design
    int decode_errors = 0;   // any other non-zero answer
    int decoded = 0;         // decode callbacks with a frame
    int render_errors = 0;
    int blended = 0;         // composed frames handed to the encoder
    int blend_busy = 0;      // JGL_Blend answered 33: the encoder still holds its frame
    int blend_errors = 0;
    int encode_busy = 0;     // ENC_Video_Encode answered 22: the encoder has no room for another picture
    int encode_frame_busy = 0;  // ENC_Video_Encode answered 23: the encoder's frame is still held
    int encode_errors = 0;
    int lost = 0;            // device-lost calls
};

// One camera as its view runs it: its own capture handle and decoder, and one
// camera of the shared renderer presented in a headless window.
class CameraView {
public:
    CameraView(JUL_LOG log, renderer_handle renderer, int number, int window_width, int window_height);
    ~CameraView();
    CameraView(const CameraView&) = delete;
    CameraView& operator=(const CameraView&) = delete;

    // Opens the camera whose device path holds `key` in `format` (FORMAT_MJPG
    // or FORMAT_YUY2) at the size, and starts its frames. 0 or the failing
    // call's result, with everything acquired released again.
    int startup(const std::u16string& key, int format, int width, int height);
    void cleanup();

    // Where the camera lies in the composed picture: left, top, right, bottom.
    void set_place(const camera_position& place) { place_ = place; }
    // The recording side: the driving view composes and encodes each frame.
    void start_record(encoder_handle encoder, bool drives);
    // Returns once no compose step of this view is running any more.
    void stop_record();

    // The user-interface thread's share: presents what the decoder thread
    // rendered. Returns the number of messages handled.
    int pump() { return window_.pump(); }

    int number() const { return number_; }
    int frame_rate() const { return frame_rate_; }
    platform::HeadlessWindow& window() { return window_; }
    ViewCounts counts() const;
    // The capture times of the frames the encoder took, in order.
    std::vector<int64_t> encoded_times() const;
    // The frames the driving view's capture callback got while recording, as they came.
    std::vector<TimedFrame> captured_while_recording() const;
    const Failure& failure() const { return failure_; }

private:
    static void video_callback(int32_t format, int64_t msec, const void* data, int32_t length, void* user);
    static void decode_callback(int32_t result, int64_t msec, video_frame* frame, void* user);
    void on_frame(int32_t format, int64_t msec, const void* data, int32_t length);
    void on_decoded(int64_t msec, video_frame* frame);
    void compose_and_encode(int64_t msec);
    int fail(const char* call, int result);

    JUL_LOG log_;
    renderer_handle renderer_;
    const int number_;
    platform::HeadlessWindow window_;
    device_handle device_ = nullptr;
    decoder_handle decoder_ = nullptr;
    d3d9_shared_surface* decoder_shared_ = nullptr;
    bool camera_added_ = false;
    int frame_rate_ = 0;
    camera_position place_{0, 0, 1, 1};
    std::atomic<bool> running_{false};
    std::atomic<bool> recording_{false};
    std::atomic<bool> composing_{false};
    std::atomic<encoder_handle> encoder_{nullptr};
    bool drives_ = false;

    struct AtomicCounts {
        std::atomic<int> captured{0}, decode_busy{0}, decode_errors{0}, decoded{0}, render_errors{0}, blended{0},
            blend_busy{0}, blend_errors{0}, encode_busy{0}, encode_frame_busy{0}, encode_errors{0}, lost{0};
    } counts_;
    mutable std::mutex encoded_lock_;
    std::vector<int64_t> encoded_times_;
    std::vector<TimedFrame> captured_while_recording_;
    Failure failure_;
};

// What the recording wrote, read after the fact.
struct RecordCounts {
    int video_packets = 0;
    int audio_packets = 0;
    int write_errors = 0;
    std::string first_write_error;  // "MUXER_WriteVideo 24"
    int encode_failures = 0;  // callbacks with a non-zero result (x264 holding a picture back)
    int64_t bytes = 0;
    int64_t audio_samples_fed = 0;  // PCM frames handed to the audio encoder
};

// The preview's recording: the H.264 encoder whose frame the renderer
// composes into, the microphone, the AAC encoder and the MP4 muxer, with the
// packet callback that writes what both encoders deliver.
class Recording {
public:
    Recording(JUL_LOG log, renderer_handle renderer);
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // The encoder at the recording's size and the main view's frame rate,
    // blending on, the main camera set, every view given the encoder.
    int startup(int width, int height, CameraView& main, const std::vector<CameraView*>& views);
    // Opens the MP4 file and starts the sound: from the microphone whose name
    // holds `microphone`, or, with an empty key, from feed_audio (48 kHz
    // stereo). Then the main view drives and every other view renders only.
    int start(const std::u16string& file, const std::u16string& microphone);
    // Sound handed in by the caller in place of a microphone: 16-bit PCM.
    void feed_audio(int64_t msec, const void* pcm, int length);
    // Ends the sound and the composing; the audio encoder's last packets are
    // written. Then cleanup closes the file after the video encoder's last.
    void stop();
    void cleanup();

    RecordCounts counts() const;
    // The video packets as the encoder delivered them, by their capture times.
    std::vector<TimedFrame> video_packet_arrivals() const;
    const Failure& failure() const { return failure_; }

private:
    static void packet_callback(int32_t result, int64_t msec, codec_packet* packet, void* user);
    static void audio_callback(int32_t format, int64_t msec, const void* data, int32_t length, void* user);
    void on_packet(int32_t result, int64_t msec, codec_packet* packet);
    void write_failed(const char* call, int result);
    int fail(const char* call, int result);

    JUL_LOG log_;
    renderer_handle renderer_;
    encoder_handle video_encoder_ = nullptr;
    audio_encoder_handle audio_encoder_ = nullptr;
    device_handle microphone_ = nullptr;
    bool microphone_open_ = false;
    muxer_handle muxer_ = nullptr;
    d3d9_shared_surface* shared_frame_ = nullptr;
    bool blending_ = false;
    CameraView* main_ = nullptr;
    std::vector<CameraView*> views_;
    std::atomic<bool> sound_on_{false};

    // Both encoders' worker threads write here; the muxer is entered by one
    // at a time and a packet waits its turn rather than being dropped, which
    // would break the H.264 stream until the next key picture.
    std::mutex write_lock_;
    RecordCounts counts_;
    std::vector<TimedFrame> video_packet_arrivals_;
    std::atomic<int64_t> samples_fed_{0};
    Failure failure_;
};

// A photo of the composed picture: JGL_Capture of all cameras, written as a
// JPEG by Pixolt. 0 or the failing call's result.
int take_photo(renderer_handle renderer, const std::u16string& file, int* width, int* height,
               Failure* failure = nullptr);

}  // namespace road
