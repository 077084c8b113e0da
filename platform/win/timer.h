// Stand-in for a periodic multimedia timer: a thread that calls back at a fixed
// period until stopped. Stopping from inside the callback does not join itself.
#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// The thread handle doubles as the started flag: joinable means started and not yet stopped.
// mutex_ guards it together with stopping_.
class PeriodicTimer {
public:
    PeriodicTimer() = default;
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;
    ~PeriodicTimer() { stop(); }

    bool start(int period_ms, std::function<void()> callback) {
        std::lock_guard lock(mutex_);
        if (thread_.joinable())
            return false;
        stopping_ = false;
        thread_ = std::thread([this, period_ms, cb = std::move(callback)] { run(period_ms, cb); });
        return true;
    }

    // Moves the thread out under the lock but joins it after the lock is released, because run()
    // needs mutex_ to see stopping_ and a join under the lock would hang.
    void stop() {
        std::thread finished;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            cond_.notify_all();
            if (!thread_.joinable())
                return;
            finished = std::move(thread_);
        }
        if (finished.get_id() == std::this_thread::get_id())
            finished.detach();
        else
            finished.join();
    }

    bool running() const {
        std::lock_guard lock(mutex_);
        return thread_.joinable();
    }

private:
    void run(int period_ms, const std::function<void()>& callback) {
        auto next = std::chrono::steady_clock::now();
        for (;;) {
            // Counts from the previous deadline, not from the present time, so callback time does
            // not add up as drift. With a period of 10 ms, a callback running from 10 to 35 finds
            // the deadlines 20 and 30 already past, and two calls follow without a wait.
            next += std::chrono::milliseconds(period_ms);
            {
                std::unique_lock lock(mutex_);
                if (cond_.wait_until(lock, next, [this] { return stopping_; }))
                    return;
            }
            callback();
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable cond_;
    std::thread thread_;
    bool stopping_ = false;
};

}  // namespace platform
