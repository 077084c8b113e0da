#include "platform/capture/worker_thread.h"

namespace capture {

bool StopSignal::stopping() const {
    std::lock_guard lock(mutex_);
    return stop_;
}

bool StopSignal::sleep_ms(int64_t ms) const {
    return sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
}

bool StopSignal::sleep_until(std::chrono::steady_clock::time_point when) const {
    std::unique_lock lock(mutex_);
    return !cond_.wait_until(lock, when, [this] { return stop_; });
}

void StopSignal::request() {
    std::lock_guard lock(mutex_);
    stop_ = true;
    cond_.notify_all();
}

void WorkerThread::start(Body body) {
    stop();
    std::lock_guard lock(mutex_);
    signal_ = std::make_shared<StopSignal>();
    thread_ = std::thread([signal = signal_, body = std::move(body)] { body(*signal); });
}

void WorkerThread::request_stop() {
    std::lock_guard lock(mutex_);
    if (signal_)
        signal_->request();
}

void WorkerThread::stop() {
    std::thread finished;
    {
        std::lock_guard lock(mutex_);
        if (signal_)
            signal_->request();
        signal_.reset();
        finished = std::move(thread_);
    }
    if (!finished.joinable())
        return;
    if (finished.get_id() == std::this_thread::get_id())
        finished.detach();
    else
        finished.join();
}

bool WorkerThread::running() const {
    std::lock_guard lock(mutex_);
    return thread_.joinable();
}

}  // namespace capture
