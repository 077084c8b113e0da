// A bounded ring of x264 pictures between the software encoder's worker and a
// feeder thread that runs x264 on them. One x264 call can outlast the frame
// interval on a busy machine; the ring lets the worker take the next
// composition meanwhile instead of refusing it.
//
// No path waits without a bound on another thread's progress:
// - a slot is reserved when a frame is posted, so the worker always has one
//   to fill; a post that finds every slot taken is refused at once;
// - the feeder holds no lock while it is in x264, and its finished packets
//   are taken by the worker without waiting;
// - stop wakes the feeder, which encodes every picture handed to it and
//   drains x264 before it ends.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <x264.h>

#include "common/trace.h"
#include "morvane.h"

class CPictureQueue {
public:
    struct Slot {
        x264_picture_t picture;
        int64_t msec;
    };
    // What the feeder made of one slot, or of x264's delayed pictures at the stop.
    struct Output {
        int result;
        int64_t msec;
        h264_packet packet;
    };
    // Runs on the feeder: encodes `slot` (null: drains x264) and appends its
    // output. Called with no lock held.
    using Feed = std::function<void(Slot* slot, std::vector<Output>& out)>;

    CPictureQueue() = default;
    ~CPictureQueue() { release(); }
    CPictureQueue(const CPictureQueue&) = delete;
    CPictureQueue& operator=(const CPictureQueue&) = delete;

    // `depth` pictures of x264's colour space at the size, and the feeder;
    // `finished` runs on the feeder after output was added. The codec
    // worker's CODEC_ERR_CREATE_PORT or CODEC_ERR_CREATE_THREAD as it answers,
    // CODEC_ERR_X264_PICTURE when a picture could not be allocated.
    int start(CFTraceVoid& trace, int depth, int csp, int width, int height, Feed feed,
              std::function<void()> finished);
    // Wakes the feeder, lets it encode every handed picture and drain x264,
    // and joins it; the outputs stay for take_outputs. Nothing when none runs.
    void stop();
    // Stops, then frees the pictures and any output not taken.
    void release();
    bool started() const { return !slots_.empty(); }

    // Caller thread, under the post flag: claims a slot for one more picture;
    // false when every slot is taken.
    bool reserve();
    // Gives back a claim whose picture was never handed over.
    void unreserve();
    // Worker: the slot claimed for the oldest picture not yet handed over.
    Slot* next_slot() { return &slots_[size_t(write_)]; }
    // Worker: hands next_slot() to the feeder.
    void hand_over();
    // Worker: the outputs the feeder finished so far, in order.
    std::vector<Output> take_outputs();

private:
    void feed_proc();

    std::vector<Slot> slots_;
    Feed feed_;
    std::function<void()> finished_;
    std::thread feeder_;
    std::mutex mutex_;
    std::condition_variable wake_;
    int claimed_ = 0;   // slots reserved, handed over or in x264
    int handed_ = 0;    // slots waiting for the feeder
    int read_ = 0;      // feeder's next slot
    int write_ = 0;     // worker's next slot
    bool stopping_ = false;
    std::vector<Output> outputs_;
};
