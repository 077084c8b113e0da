// A thread that its owner can stop from anywhere, including from inside the
// thread itself (a frame callback that stops or closes its own device). The
// stop request lives in state shared with the thread, so a thread stopped
// from within never touches its owner again once the body sees the request;
// it cannot join itself, so it is joined once it has finished by the next
// start or stop on another thread, and at the latest as the library unloads.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace capture {

class StopSignal {
public:
    bool stopping() const;
    // Sleeps up to `ms`; false when a stop was requested meanwhile.
    bool sleep_ms(int64_t ms) const;
    bool sleep_until(std::chrono::steady_clock::time_point when) const;
    // The body has returned: a join waits no longer than the thread's exit.
    bool finished() const;

private:
    friend class WorkerThread;
    void request();
    void finish();

    mutable std::mutex mutex_;
    mutable std::condition_variable cond_;
    bool stop_ = false;
    bool finished_ = false;
};

class WorkerThread {
public:
    using Body = std::function<void(const StopSignal&)>;

    WorkerThread() = default;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    ~WorkerThread() { stop(); }

    // Starts `body` on a new thread; a previous thread is stopped first.
    void start(Body body);
    // Asks the thread to end without waiting for it.
    void request_stop();
    // Asks and waits; from the thread itself it only asks, and the thread is
    // joined after it finished (see above).
    void stop();
    // A thread was started and has not been stopped.
    bool running() const;

private:
    mutable std::mutex mutex_;
    std::thread thread_;
    std::shared_ptr<StopSignal> signal_;
};

}  // namespace capture
