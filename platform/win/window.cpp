/*
 * Keeps a process-wide set of live windows and checks handles against it before a call reaches the
 * window. Constructing a window enters it in the set, close() takes it out, and with_live() does
 * its lookup and its call under the same lock. A posted message waits in the headless window's
 * queue until pump() passes it through dispatch() to the handler, while a sent one goes to
 * dispatch() at once on the caller's thread. The Win32-style functions at the end turn these
 * answers into BOOL and LRESULT values.
 */
#include "platform/win/window.h"

#include <cstring>
#include <unordered_set>

namespace platform {
namespace {

// The registry lock is held while a call runs on a window, so a window cannot
// leave the registry (and be destroyed) under a caller of with_live. It is
// recursive because a handler may post to another window.
std::recursive_mutex& registry_mutex() {
    // A local static is built on first use, so a window that is itself a static object can
    // register during start-up.
    static std::recursive_mutex mutex;
    return mutex;
}

std::unordered_set<const Window*>& registry() {
    static std::unordered_set<const Window*> windows;
    return windows;
}

}  // namespace

Window::Window() {
    std::lock_guard lock(registry_mutex());
    registry().insert(this);
}

Window::~Window() { close(); }

void Window::close() {
    std::lock_guard lock(registry_mutex());
    registry().erase(this);
}

void Window::set_client_size(int width, int height) {
    width_.store(width);
    height_.store(height);
}

void Window::set_handler(Handler handler) {
    std::lock_guard lock(handler_mutex_);
    handler_ = std::move(handler);
}

LRESULT Window::dispatch(UINT msg, WPARAM wparam, LPARAM lparam) {
    Handler handler;
    {
        std::lock_guard lock(handler_mutex_);
        // The handler runs from a copy, without the mutex, so it may call set_handler() itself
        // without a deadlock or destroying the function being run.
        handler = handler_;
    }
    return handler ? handler(msg, wparam, lparam) : 0;
}

bool Window::with_live(HWND hwnd, const std::function<void(Window&)>& fn) {
    if (!hwnd)
        return false;
    std::lock_guard lock(registry_mutex());
    // The handle is looked up by address alone and is not dereferenced until it is found.
    if (!registry().count(hwnd))
        return false;
    fn(*hwnd);
    return true;
}

HeadlessWindow::HeadlessWindow(int width, int height) { set_client_size(width, height); }

HeadlessWindow::~HeadlessWindow() { close(); }

void HeadlessWindow::present(const Picture& picture) {
    std::lock_guard lock(mutex_);
    // Rows are stored without padding: 5 pixels at 24 bits make 15 bytes, so a source stride of 16
    // loses its last byte in each row.
    const int row = picture.width * picture.bits_per_pixel / 8;
    pixels_.resize(size_t(row) * picture.height);
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(pixels_.data() + size_t(y) * row, picture.bits + size_t(y) * picture.stride, row);
    picture_ = picture;
    picture_.stride = row;
    // The caller's bits may be gone after this call; last_picture() points its result at the
    // storage it fills instead.
    picture_.bits = nullptr;
    ++presents_;
}

bool HeadlessWindow::post(UINT msg, WPARAM wparam, LPARAM lparam) {
    std::lock_guard lock(mutex_);
    queue_.push_back({msg, wparam, lparam});
    return true;
}

LRESULT HeadlessWindow::send(UINT msg, WPARAM wparam, LPARAM lparam) { return dispatch(msg, wparam, lparam); }

int HeadlessWindow::pump() {
    int delivered = 0;
    for (;;) {
        Posted next;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty())
                return delivered;
            next = queue_.front();
            queue_.pop_front();
        }
        // Dispatched outside the lock so that a handler may post again; such a message joins the
        // queue and is delivered by this same pump().
        dispatch(next.msg, next.wparam, next.lparam);
        ++delivered;
    }
}

Picture HeadlessWindow::last_picture(std::vector<uint8_t>* storage) const {
    std::lock_guard lock(mutex_);
    *storage = pixels_;
    Picture copy = picture_;
    copy.bits = storage->data();
    return copy;
}

int HeadlessWindow::present_count() const {
    std::lock_guard lock(mutex_);
    return presents_;
}

}  // namespace platform

BOOL IsWindow(HWND hwnd) {
    return platform::Window::with_live(hwnd, [](platform::Window&) {}) ? TRUE : FALSE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    if (!rect)
        return FALSE;
    return platform::Window::with_live(hwnd, [rect](platform::Window& w) {
               *rect = RECT{0, 0, w.client_width(), w.client_height()};
           })
               ? TRUE
               : FALSE;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    bool posted = false;
    platform::Window::with_live(hwnd, [&](platform::Window& w) { posted = w.post(msg, wparam, lparam); });
    return posted ? TRUE : FALSE;
}

// A send may wait for another thread that itself posts, so it runs outside the
// registry lock; as on Win32, the caller must not destroy the window meanwhile.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    return IsWindow(hwnd) ? hwnd->send(msg, wparam, lparam) : 0;
}
