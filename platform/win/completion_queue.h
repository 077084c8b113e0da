// Stand-in for an I/O completion port as the codec workers use one: any thread
// posts a (key, value) pair, one worker takes them in order, and closing the
// queue wakes the worker with a "closed" answer.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace platform {

struct Completion {
    uintptr_t key = 0;
    void* value = nullptr;
};

class CompletionQueue {
public:
    // False once the queue is closed.
    bool post(uintptr_t key, void* value) {
        std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        items_.push_back({key, value});
        cond_.notify_one();
        return true;
    }
    // Blocks for the next item; false when the queue was closed and is drained.
    bool get(Completion* out) {
        std::unique_lock lock(mutex_);
        cond_.wait(lock, [this] { return closed_ || !items_.empty(); });
        if (items_.empty())
            return false;
        *out = items_.front();
        items_.pop_front();
        return true;
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        cond_.notify_all();
    }
    size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cond_;
    std::deque<Completion> items_;
    bool closed_ = false;
};

}  // namespace platform
