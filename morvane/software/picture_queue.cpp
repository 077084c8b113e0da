#include "morvane/software/picture_queue.h"

#include <cstring>
#include <system_error>

#include "harnet.h"

namespace {

// Rows of plane `plane` of a picture `height` rows high in x264's colour
// space `csp`: 4:2:0 chroma has half as many.
size_t plane_rows(int csp, int plane, int height) {
    const int base = csp & X264_CSP_MASK;
    const bool half = base == X264_CSP_I420 || base == X264_CSP_YV12 || base == X264_CSP_NV12 || base == X264_CSP_NV21;
    return size_t(plane > 0 && half ? (height + 1) / 2 : height);
}

// x264 allocates a picture's planes without writing them. The first writes
// into fresh pages cost milliseconds for a 1080p picture; paid by the worker
// while it converts a recording's first pictures, they keep the renderer's
// frame busy so long that the next blends are refused and their frame slots
// stay empty.
void write_through(x264_picture_t& picture, int csp, int height) {
    for (int i = 0; i < picture.img.i_plane; ++i)
        std::memset(picture.img.plane[i], 0, size_t(picture.img.i_stride[i]) * plane_rows(csp, i, height));
}

}  // namespace

int CPictureQueue::start(CFTraceVoid& trace, int depth, int csp, int width, int height, Feed feed,
                         std::function<void()> finished) {
    slots_.resize(size_t(depth));
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (x264_picture_alloc(&slots_[i].picture, csp, width, height) < 0) {
            trace.error("x264_picture_alloc", "%d, %d", width, height);
            slots_.resize(i);
            release();
            return CODEC_ERR_X264_PICTURE;
        }
        write_through(slots_[i].picture, csp, height);
    }
    feed_ = std::move(feed);
    finished_ = std::move(finished);
    stopping_ = false;
    try {
        feeder_ = std::thread([this] { feed_proc(); });
    } catch (const std::system_error& e) {
        trace.error("CreateThread", "%d", e.code().value());
        release();
        return CODEC_ERR_CREATE_THREAD;
    }
    return CODEC_OK;
}

void CPictureQueue::stop() {
    if (!feeder_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    feeder_.join();
}

void CPictureQueue::release() {
    stop();
    for (Slot& slot : slots_)
        x264_picture_clean(&slot.picture);
    slots_.clear();
    for (Output& output : take_outputs())
        JUL_Free(output.packet.data);
    claimed_ = handed_ = read_ = write_ = 0;
}

bool CPictureQueue::reserve() {
    std::lock_guard lock(mutex_);
    if (claimed_ == int(slots_.size()))
        return false;
    ++claimed_;
    return true;
}

void CPictureQueue::unreserve() {
    std::lock_guard lock(mutex_);
    --claimed_;
}

void CPictureQueue::hand_over() {
    write_ = (write_ + 1) % int(slots_.size());
    {
        std::lock_guard lock(mutex_);
        ++handed_;
    }
    wake_.notify_one();
}

std::vector<CPictureQueue::Output> CPictureQueue::take_outputs() {
    std::vector<Output> taken;
    std::lock_guard lock(mutex_);
    taken.swap(outputs_);
    return taken;
}

// The slot goes back to the ring once x264 returns: x264 copies the pictures
// it is given.
void CPictureQueue::feed_proc() {
    std::vector<Output> made;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return handed_ > 0 || stopping_; });
        if (!handed_)
            break;
        Slot* slot = &slots_[size_t(read_)];
        lock.unlock();
        feed_(slot, made);
        read_ = (read_ + 1) % int(slots_.size());
        lock.lock();
        --handed_;
        --claimed_;
        outputs_.insert(outputs_.end(), made.begin(), made.end());
        const bool any = !made.empty();
        made.clear();
        if (any) {
            lock.unlock();
            finished_();
            lock.lock();
        }
    }
    lock.unlock();
    feed_(nullptr, made);
    lock.lock();
    outputs_.insert(outputs_.end(), made.begin(), made.end());
}
