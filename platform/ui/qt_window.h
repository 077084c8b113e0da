// The Qt side of a Window: an HWND bound to a widget. Posted messages are
// delivered on the widget's thread, send() runs there too (a caller on another
// thread waits for the answer, or until the window closes), timers fire
// WM_TIMER, and presented pictures are kept as the client area's picture,
// which the widget paints. What a message carries travels in the window's own
// queue under its own lock; Qt only carries a bare wake-up per message.
#pragma once
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <deque>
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

    // Any thread. A send from another thread waits until the window's thread
    // answers or the window closes (then 0).
    void present(const Picture& picture) override;
    bool post(UINT msg, WPARAM wparam, LPARAM lparam) override;
    LRESULT send(UINT msg, WPARAM wparam, LPARAM lparam) override;

    // The handle for worker threads; cleared by close_window().
    WindowHandlePtr handle() const { return handle_; }

    // Leaves the registry and clears the workers' handle; messages still
    // queued are dropped and senders still waiting get 0.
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

    struct SentCall;  // a send waiting for the window's thread

private:
    class Receiver;
    friend class Receiver;
    friend class WindowHandle;
    using SentCallPtr = std::shared_ptr<SentCall>;

    // One message for the window's thread: posted, sent (call set) or a
    // repaint of what was presented.
    struct Queued {
        UINT msg = 0;
        WPARAM wparam = 0;
        LPARAM lparam = 0;
        SentCallPtr call;
        bool repaint = false;
    };

    bool on_own_thread() const;
    // Queues it and wakes the window's thread; false once the window closed.
    bool enqueue(Queued item);
    // The window's thread, once per wake-up: delivers the oldest message.
    void deliver_next();
    // Queues a send for the window's thread; null once the window closed.
    SentCallPtr begin_send(UINT msg, WPARAM wparam, LPARAM lparam);
    // The first answer counts.
    static void answer(const SentCallPtr& call, LRESULT result);
    static LRESULT wait(const SentCallPtr& call);

    QWidget* widget_;
    std::unique_ptr<Receiver> receiver_;
    WindowHandlePtr handle_;
    mutable std::mutex picture_mutex_;
    QImage picture_;
    std::atomic<int> presents_{0};
    std::map<UINT_PTR, int> timers_;  // id -> Qt timer id, UI thread only
    std::mutex queue_mutex_;
    bool queue_closed_ = false;
    std::deque<Queued> queue_;  // one wake-up is on its way for each
};

}  // namespace platform::ui

// Win32-style timers on a Qt window, from the window's own thread; false for
// a dead window or another kind of window.
BOOL SetTimer(HWND hwnd, UINT_PTR id, UINT period_ms);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
