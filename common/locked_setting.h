// A process-wide setting that tests replace while other threads read it:
// every read takes a copy under the lock, so a reader never sees half of a
// replacement.
#pragma once
#include <mutex>
#include <utility>

template <typename T>
class LockedSetting {
public:
    explicit LockedSetting(T initial) : value_(std::move(initial)) {}
    LockedSetting(const LockedSetting&) = delete;
    LockedSetting& operator=(const LockedSetting&) = delete;

    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

private:
    mutable std::mutex mutex_;
    T value_;
};
