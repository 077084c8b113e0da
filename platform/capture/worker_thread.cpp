/*
 * Runs a body on a thread and stops it through a signal that both sides own. Stopping takes the
 * thread and signal out of the worker, raises the request and joins, unless the caller is that
 * very thread. In that case the thread is parked in a global list, which later stops sweep for
 * finished threads and which is emptied at static destruction.
 */
#include "platform/capture/worker_thread.h"

#include <vector>

namespace capture {
namespace {

// The threads that were stopped from inside themselves, with their signals.
class StoppedThreads {
public:
    ~StoppedThreads() {
        std::lock_guard lock(mutex_);
        for (Stopped& stopped : threads_) {
            // Only a thread that ends the process itself from its body can
            // be here still; it is the one running this.
            if (stopped.thread.get_id() == std::this_thread::get_id())
                stopped.thread.detach();
            else
                stopped.thread.join();
        }
    }

    void add(std::thread thread, std::shared_ptr<StopSignal> signal) {
        std::lock_guard lock(mutex_);
        threads_.push_back({std::move(thread), std::move(signal)});
    }

    // Joins those whose body has returned; never waits for one still in it,
    // which may be waiting for the caller.
    void join_finished() {
        // Threads are gathered under the lock but joined after it is released, so a join does not
        // hold up others adding to the list.
        std::vector<std::thread> finished;
        {
            std::lock_guard lock(mutex_);
            for (auto it = threads_.begin(); it != threads_.end();) {
                if (it->signal->finished() && it->thread.get_id() != std::this_thread::get_id()) {
                    // The thread must be moved out before the erase, because destroying a joinable
                    // std::thread terminates the process.
                    finished.push_back(std::move(it->thread));
                    it = threads_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (std::thread& thread : finished)
            thread.join();
    }

private:
    struct Stopped {
        std::thread thread;
        std::shared_ptr<StopSignal> signal;
    };
    std::mutex mutex_;
    std::vector<Stopped> threads_;
};

StoppedThreads g_stopped;

}  // namespace

bool StopSignal::stopping() const {
    std::lock_guard lock(mutex_);
    return stop_;
}

bool StopSignal::sleep_ms(int64_t ms) const {
    return sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
}

bool StopSignal::sleep_until(std::chrono::steady_clock::time_point when) const {
    std::unique_lock lock(mutex_);
    // The predicate's result comes back from the wait, so a stop requested earlier returns false
    // at once and spurious wake-ups do not end the sleep.
    return !cond_.wait_until(lock, when, [this] { return stop_; });
}

void StopSignal::request() {
    std::lock_guard lock(mutex_);
    stop_ = true;
    cond_.notify_all();
}

void StopSignal::finish() {
    std::lock_guard lock(mutex_);
    finished_ = true;
}

bool StopSignal::finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

void WorkerThread::start(Body body) {
    // Called before the lock is taken, since stop() locks the same non-recursive mutex.
    stop();
    std::lock_guard lock(mutex_);
    signal_ = std::make_shared<StopSignal>();
    // The lambda holds its own reference to the signal, which stays valid after stop() has emptied
    // the worker's members.
    thread_ = std::thread([signal = signal_, body = std::move(body)] {
        body(*signal);
        signal->finish();
    });
}

void WorkerThread::request_stop() {
    std::lock_guard lock(mutex_);
    if (signal_)
        signal_->request();
}

void WorkerThread::stop() {
    g_stopped.join_finished();
    std::thread finished;
    std::shared_ptr<StopSignal> signal;
    {
        // The members are emptied under the lock and the join happens outside it, so a body still
        // running can call request_stop() or running() without deadlock.
        std::lock_guard lock(mutex_);
        if (signal_)
            signal_->request();
        signal = std::move(signal_);
        finished = std::move(thread_);
    }
    if (!finished.joinable())
        return;
    if (finished.get_id() == std::this_thread::get_id())
        g_stopped.add(std::move(finished), std::move(signal));
    else
        finished.join();
}

bool WorkerThread::running() const {
    std::lock_guard lock(mutex_);
    // Stays true after the body returns by itself, until a stop takes the thread.
    return thread_.joinable();
}

}  // namespace capture
