// Keeps the hot-plug thread and a resolution change from closing and
// reopening one camera at the same time: a process-wide word, 1 free, 0
// taken. Whoever takes it gives it back exactly once.
#pragma once
#include <atomic>
#include <chrono>
#include <thread>

class OpGuard {
public:
    bool TryTake() {
        int expected = 1;
        return word_.compare_exchange_strong(expected, 0);
    }
    // Waits at most `bound` for the word to come free.
    bool TakeWithin(std::chrono::milliseconds bound) {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (!TryTake()) {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    void Release() { word_.store(1); }
    bool IsFree() const { return word_.load() == 1; }

private:
    std::atomic<int> word_{1};
};

inline OpGuard CameraOpGuard;
