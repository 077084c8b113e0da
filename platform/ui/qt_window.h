// The Qt side of a Window: an HWND bound to a widget. Posted messages become
// events on the widget's thread, send() runs there too (blocking a caller on
// another thread), timers fire WM_TIMER, and presented pictures are kept as
// the client area's picture, which the widget paints.
#pragma once
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "platform/ui/messages.h"
#include "platform/ui/window_handle.h"
#include "platform/win/window.h"

namespace platform::ui {

class QtWindow : public Window {
public:
    // Built and destroyed on the widget's thread; the widget must outlive it.
    explicit QtWindow(QWidget* widget);
    ~QtWindow() override;

    // Any thread.
    void present(const Picture& picture) override;
    bool post(UINT msg, WPARAM wparam, LPARAM lparam) override;
    LRESULT send(UINT msg, WPARAM wparam, LPARAM lparam) override;

    // The handle for worker threads; cleared by close_window().
    WindowHandlePtr handle() const { return handle_; }

    // Leaves the registry and clears the workers' handle; messages still
    // queued are dropped.
    void close_window();

    QWidget* widget() const { return widget_; }

    // The client area as presented so far (null before the first present),
    // and how many pictures were presented.
    QImage picture() const;
    int present_count() const { return presents_.load(); }

    // SetTimer/KillTimer on the window's thread: WM_TIMER with the id as
    // wParam every period; setting an id again restarts it.
    bool set_timer(UINT_PTR id, UINT period_ms);
    bool kill_timer(UINT_PTR id);

    // The QtWindow behind an HWND, or null for another kind of window.
    static QtWindow* from(HWND hwnd);

private:
    class Receiver;
    friend class Receiver;
    QWidget* widget_;
    std::unique_ptr<Receiver> receiver_;
    WindowHandlePtr handle_;
    mutable std::mutex picture_mutex_;
    QImage picture_;
    std::atomic<int> presents_{0};
    std::map<UINT_PTR, int> timers_;  // id -> Qt timer id, UI thread only
};

}  // namespace platform::ui

// Win32-style timers on a Qt window, from the window's own thread; false for
// a dead window or another kind of window.
BOOL SetTimer(HWND hwnd, UINT_PTR id, UINT period_ms);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
