// A job on a thread of its own with a cancel flag the job reads: the owner
// cancels and then joins, never the other way round, so a job blocked in a
// transfer or a wait is told to end before anyone waits for it.
#pragma once
#include <atomic>
#include <thread>
#include <utility>

class JobThread {
public:
    JobThread() = default;
    ~JobThread() { Stop(); }
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    // Clears the flag and runs `job` on a new thread; no job may still be
    // running. Throws std::system_error, as std::thread does, when no thread
    // could be made.
    template <typename Job>
    void Start(Job&& job) {
        cancel_ = false;
        thread_ = std::thread(std::forward<Job>(job));
    }

    void Cancel() { cancel_ = true; }
    bool Cancelled() const { return cancel_; }
    // For the transfers and loops that poll the flag themselves.
    const std::atomic<bool>* CancelFlag() const { return &cancel_; }

    // Waits for the job, when one was started and not yet joined.
    void Join() {
        if (thread_.joinable())
            thread_.join();
    }
    void Stop() {
        Cancel();
        Join();
    }
    bool Running() const { return thread_.joinable(); }

private:
    std::atomic<bool> cancel_{false};
    std::thread thread_;
};
