// Windows as the system's code sees them: HWND points to a Window. A registry of
// live windows answers IsWindow, the client size is cached atomically so that
// decoder threads may read it, present() takes the renderer's picture, and
// post/send deliver WM_USER+n messages on the window's own thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/win/types.h"

namespace platform {

// A top-down picture handed to a window; the bits stay the caller's.
struct Picture {
    const uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;          // bytes per row
    int bits_per_pixel = 32; // 24 (B,G,R) or 32 (B,G,R,A)
    int x = 0;               // where its top-left goes in the client area
    int y = 0;
};

class Window {
public:
    using Handler = std::function<LRESULT(UINT msg, WPARAM wparam, LPARAM lparam)>;

    Window();
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void set_client_size(int width, int height);
    int client_width() const { return width_.load(); }
    int client_height() const { return height_.load(); }

    // Messages reach the handler on the window's own thread.
    void set_handler(Handler handler);

    virtual void present(const Picture& picture) = 0;
    virtual bool post(UINT msg, WPARAM wparam, LPARAM lparam) = 0;
    virtual LRESULT send(UINT msg, WPARAM wparam, LPARAM lparam) = 0;

    // Leaves the registry: IsWindow answers false and no message is delivered
    // any more. Derived destructors call it first so that no call reaches a
    // half-destroyed object; calling it twice is harmless.
    void close();

    // Runs fn on the window while it is registered; false for a dead window.
    static bool with_live(HWND hwnd, const std::function<void(Window&)>& fn);

protected:
    LRESULT dispatch(UINT msg, WPARAM wparam, LPARAM lparam);

private:
    std::atomic<int> width_{0};
    std::atomic<int> height_{0};
    std::mutex handler_mutex_;
    Handler handler_;
};

// A window without a screen, for hidden windows and tests: it keeps the last
// presented picture and queues posted messages until its owner pumps them.
class HeadlessWindow : public Window {
public:
    HeadlessWindow(int width = 0, int height = 0);
    ~HeadlessWindow() override;

    void present(const Picture& picture) override;
    bool post(UINT msg, WPARAM wparam, LPARAM lparam) override;
    LRESULT send(UINT msg, WPARAM wparam, LPARAM lparam) override;

    // Delivers the queued messages on the calling thread; returns how many.
    int pump();

    // A copy of the last presented picture (rows packed at stride), and how
    // many pictures were presented so far.
    Picture last_picture(std::vector<uint8_t>* storage) const;
    int present_count() const;

private:
    struct Posted {
        UINT msg;
        WPARAM wparam;
        LPARAM lparam;
    };
    mutable std::mutex mutex_;
    std::vector<uint8_t> pixels_;
    Picture picture_;
    int presents_ = 0;
    std::deque<Posted> queue_;
};

}  // namespace platform

BOOL IsWindow(HWND hwnd);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
