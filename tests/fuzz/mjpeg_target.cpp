// Camera frames through the software decoder, at the frame's size and scaled.
#include <condition_variable>
#include <mutex>

#include "harnet.h"
#include "morvane.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

// Decodes one input as an MJPEG frame twice, with a 64x48 and then a 32x24 target, using a fresh
// software decoder each time. The callback raises a count under the mutex, and decode blocks on
// that count before it tears the decoder down.
struct Done {
    std::mutex mutex;
    std::condition_variable cond;
    int calls = 0;
    static void callback(int32_t, int64_t, video_frame*, void* self) {
        auto* done = static_cast<Done*>(self);
        std::lock_guard lock(done->mutex);
        ++done->calls;
        done->cond.notify_all();
    }
};

void decode(const uint8_t* data, size_t size, int target_width, int target_height) {
    Done done;
    decoder_handle decoder = DEC_Video_Create(VIDEO_CODEC_TYPE_SOFTWARE, nullptr);
    if (DEC_Video_Startup(decoder, 64, 48, target_width, target_height, Done::callback, &done, nullptr) == CODEC_OK &&
        DEC_Video_Decode(decoder, 0, DECODE_INPUT_MJPEG, int(size), data) == CODEC_OK) {
        std::unique_lock lock(done.mutex);
        // Waits only for a frame that was accepted, with no time limit. Testing the count also
        // covers a callback that ran before the wait began.
        done.cond.wait(lock, [&] { return done.calls > 0; });
    }
    DEC_Video_Cleanup(decoder);
    DEC_Video_Delete(&decoder);
}

}  // namespace

void fuzz::run_one(const uint8_t* data, size_t size) {
    decode(data, size, 64, 48);
    decode(data, size, 32, 24);
}
