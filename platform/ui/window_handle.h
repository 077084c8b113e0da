// What a worker thread holds to report to a window. The window clears it when
// it closes, so a late post is dropped rather than delivered to a deleted
// window, and a new window that happens to reuse the old address never sees it.
#pragma once
#include <memory>
#include <mutex>

#include "platform/win/window.h"

namespace platform::ui {

class WindowHandle {
public:
    explicit WindowHandle(HWND hwnd) : hwnd_(hwnd) {}

    // False once the window has closed.
    bool post(UINT msg, WPARAM wparam, LPARAM lparam) {
        std::lock_guard lock(mutex_);
        return hwnd_ && hwnd_->post(msg, wparam, lparam);
    }

    // Waits for the window's answer; 0 at once, or as soon as the window
    // closes, so a worker blocked here never holds up the window's thread.
    LRESULT send(UINT msg, WPARAM wparam, LPARAM lparam);

    bool alive() const {
        std::lock_guard lock(mutex_);
        return hwnd_ != nullptr;
    }

    // Called by the window as it closes; waits for a post in flight.
    void clear() {
        std::lock_guard lock(mutex_);
        hwnd_ = nullptr;
    }

private:
    mutable std::mutex mutex_;
    HWND hwnd_;
};

using WindowHandlePtr = std::shared_ptr<WindowHandle>;

}  // namespace platform::ui
