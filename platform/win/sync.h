// Critical sections, interlocked words and events with Win32 meaning.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/win/types.h"

// A Win32 critical section: recursive, owned by one thread at a time.
struct CRITICAL_SECTION {
    std::recursive_mutex mutex;
};

inline void InitializeCriticalSection(CRITICAL_SECTION*) {}
inline void DeleteCriticalSection(CRITICAL_SECTION*) {}
inline void EnterCriticalSection(CRITICAL_SECTION* cs) { cs->mutex.lock(); }
inline void LeaveCriticalSection(CRITICAL_SECTION* cs) { cs->mutex.unlock(); }
inline BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) { return cs->mutex.try_lock() ? TRUE : FALSE; }

// Interlocked operations over plain 32-bit words; the words stay plain so that
// records keep their layout, and std::atomic_ref gives them atomic access.
inline LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
    std::atomic_ref<LONG> word(*const_cast<LONG*>(target));
    word.compare_exchange_strong(comparand, exchange);
    return comparand;
}
inline LONG InterlockedExchange(volatile LONG* target, LONG value) {
    return std::atomic_ref<LONG>(*const_cast<LONG*>(target)).exchange(value);
}
inline LONG InterlockedIncrement(volatile LONG* target) {
    return std::atomic_ref<LONG>(*const_cast<LONG*>(target)).fetch_add(1) + 1;
}
inline LONG InterlockedDecrement(volatile LONG* target) {
    return std::atomic_ref<LONG>(*const_cast<LONG*>(target)).fetch_sub(1) - 1;
}
inline LONG InterlockedRead(const volatile LONG* target) {
    return std::atomic_ref<LONG>(*const_cast<LONG*>(target)).load();
}

namespace platform {

// A Win32 event: manual or automatic reset, waited on with a time-out.
class Event {
public:
    explicit Event(bool manual_reset = false, bool initially_set = false)
        : manual_(manual_reset), set_(initially_set) {}

    void set() {
        std::lock_guard lock(mutex_);
        set_ = true;
        if (manual_)
            cond_.notify_all();
        else
            cond_.notify_one();
    }
    void reset() {
        std::lock_guard lock(mutex_);
        set_ = false;
    }
    // True when the event was set within the time-out (milliseconds, negative = forever).
    bool wait(int timeout_ms = -1) {
        std::unique_lock lock(mutex_);
        auto ready = [this] { return set_; };
        if (timeout_ms < 0)
            cond_.wait(lock, ready);
        else if (!cond_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready))
            return false;
        if (!manual_)
            set_ = false;
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    bool manual_;
    bool set_;
};

}  // namespace platform
