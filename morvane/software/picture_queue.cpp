#include "morvane/software/picture_queue.h"

#include <system_error>

#include "harnet.h"

int CPictureQueue::start(CFTraceVoid& trace, int depth, int csp, int width, int height, Feed feed,
                         std::function<void()> finished) {
    slots_.resize(size_t(depth));
    for (size_t i = 0; i < slots_.size(); ++i)
        if (x264_picture_alloc(&slots_[i].picture, csp, width, height) < 0) {
            trace.error("x264_picture_alloc", "%d, %d", width, height);
            slots_.resize(i);
            release();
            return CODEC_ERR_X264_PICTURE;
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
