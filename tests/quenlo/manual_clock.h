// A watch clock that only moves when the test moves it, so that silence and
// loss are checked tick by tick instead of by sleeping through real seconds.
#pragma once
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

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

    std::shared_ptr<Beat> beat(int64_t period_ms) override {
        auto beat = std::make_shared<ManualBeat>(*this, period_ms);
        std::lock_guard lock(mutex_);
        beats_[beat.get()] = {now_ + period_ms, false};
        return beat;
    }

    // Moves the clock on by `ms` and returns once every tick that came due has
    // run to its end; false when one is still running after ten seconds.
    // Beats are known from their making, so a watchdog thread that has not
    // yet begun waiting still has its tick waited for.
    bool advance(int64_t ms) {
        std::unique_lock lock(mutex_);
        now_ += ms;
        cond_.notify_all();
        return cond_.wait_for(lock, std::chrono::seconds(10), [this] {
            for (const auto& [beat, state] : beats_)
                if (state.due <= now_)
                    return false;
            return true;
        });
    }

private:
    class ManualBeat final : public Beat {
    public:
        ManualBeat(ManualClock& clock, int64_t period_ms) : clock_(clock), period_ms_(period_ms) {}
        bool wait(const capture::StopSignal& signal) override { return clock_.wait(this, signal, period_ms_); }

    private:
        ManualClock& clock_;
        const int64_t period_ms_;
    };

    struct BeatState {
        int64_t due;   // when its next tick falls due
        bool ticking;  // woken, not yet back
    };

    bool wait(const Beat* beat, const capture::StopSignal& signal, int64_t period_ms) {
        std::unique_lock lock(mutex_);
        BeatState& state = beats_.at(beat);
        if (state.ticking) {
            state = {now_ + period_ms, false};
            cond_.notify_all();
        }
        // The stop signal has a lock of its own: it is looked at every few milliseconds.
        while (now_ < state.due && !signal.stopping())
            cond_.wait_for(lock, std::chrono::milliseconds(2));
        if (signal.stopping()) {
            // A stopped beat never ticks again.
            beats_.erase(beat);
            cond_.notify_all();
            return false;
        }
        state.ticking = true;
        return true;
    }

    std::mutex mutex_;
    std::condition_variable cond_;
    int64_t now_ = 1000000;
    std::map<const Beat*, BeatState> beats_;
};

}  // namespace quenlo_test
