// A watch clock that only moves when the test moves it, so that silence and
// loss are checked tick by tick instead of by sleeping through real seconds.
#pragma once
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "quenlo/watch_clock.h"

namespace quenlo_test {

class ManualClock final : public WatchClock {
public:
    ManualClock() { set_watch_clock(this); }
    ~ManualClock() override { set_watch_clock(nullptr); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    int64_t now_ms() override {
        std::lock_guard lock(mutex_);
        return now_;
    }

    bool sleep_ms(const capture::StopSignal& signal, int64_t ms) override {
        const auto self = std::this_thread::get_id();
        std::unique_lock lock(mutex_);
        ticking_.erase(self);  // back from its tick, if it had one
        sleeping_[self] = now_ + ms;
        cond_.notify_all();
        // The stop signal has a lock of its own: it is looked at every few milliseconds.
        while (now_ < sleeping_[self] && !signal.stopping())
            cond_.wait_for(lock, std::chrono::milliseconds(2));
        sleeping_.erase(self);
        cond_.notify_all();
        if (signal.stopping())
            return false;
        ticking_.insert(self);
        return true;
    }

    // Moves the clock on by `ms` and returns once every tick that came due has
    // run to its end; false when one is still running after ten seconds.
    bool advance(int64_t ms) {
        std::unique_lock lock(mutex_);
        now_ += ms;
        cond_.notify_all();
        return cond_.wait_for(lock, std::chrono::seconds(10), [this] {
            for (const auto& [thread, until] : sleeping_)
                if (until <= now_)
                    return false;
            return ticking_.empty();
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    int64_t now_ = 1000000;
    std::map<std::thread::id, int64_t> sleeping_;  // each watchdog thread's wake-up time
    std::set<std::thread::id> ticking_;            // woken, not yet back asleep
};

}  // namespace quenlo_test
