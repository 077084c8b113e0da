#include "platform/ui/qt_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QThread>
#include <QTimerEvent>
#include <atomic>
#include <condition_variable>

namespace platform::ui {

// A send from another thread, answered once: by the window's thread, or with
// 0 when the window closes first.
struct QtWindow::SentCall {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    LRESULT result = 0;
};

namespace {

const QEvent::Type kWakeEvent = QEvent::Type(QEvent::registerEventType());

}  // namespace

// Lives on the widget's thread; deleting it discards the wake-ups still
// queued for it. The wake-up event is a plain QEvent that Qt builds, reads
// and frees: the message itself crosses threads only through the window's
// queue, so no field written on one thread is read on another without a lock
// both threads see.
class QtWindow::Receiver : public QObject {
public:
    explicit Receiver(QtWindow* owner) : owner_(owner) {}

    std::atomic<bool> closed{false};

protected:
    // Keeps the cached client size current for threads that read it.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Resize && watched == owner_->widget_) {
            const QSize size = static_cast<QResizeEvent*>(e)->size();
            owner_->set_client_size(size.width(), size.height());
        }
        return false;
    }

    // Only wake-ups come here; the event itself is never read.
    void customEvent(QEvent*) override { owner_->deliver_next(); }

    void timerEvent(QTimerEvent* e) override {
        for (const auto& [id, qt_id] : owner_->timers_)
            if (qt_id == e->timerId()) {
                if (!closed)
                    owner_->dispatch(WM_TIMER, id, 0);
                return;
            }
    }

private:
    QtWindow* owner_;
};

QtWindow::QtWindow(QWidget* widget)
    : widget_(widget), receiver_(std::make_unique<Receiver>(this)), handle_(std::make_shared<WindowHandle>(this)) {
    set_client_size(widget->width(), widget->height());
    widget->installEventFilter(receiver_.get());
}

QtWindow::~QtWindow() {
    close_window();
    widget_->removeEventFilter(receiver_.get());
}

void QtWindow::close_window() {
    handle_->clear();
    close();
    receiver_->closed = true;
    // Senders blocked on this window must not wait for a thread that may
    // itself be about to wait for them.
    std::deque<Queued> dropped;
    {
        std::lock_guard lock(queue_mutex_);
        queue_closed_ = true;
        dropped.swap(queue_);
    }
    for (const Queued& item : dropped)
        if (item.call)
            answer(item.call, 0);
    for (const auto& [id, qt_id] : timers_)
        receiver_->killTimer(qt_id);
    timers_.clear();
}

QtWindow* QtWindow::from(HWND hwnd) { return dynamic_cast<QtWindow*>(hwnd); }

// The client area is kept as one picture that presents draw into at their
// place, as blits into a window would.
void QtWindow::present(const Picture& picture) {
    if (!picture.bits || picture.width <= 0 || picture.height <= 0)
        return;
    const auto format = picture.bits_per_pixel == 24 ? QImage::Format_BGR888 : QImage::Format_RGB32;
    const QImage source(picture.bits, picture.width, picture.height, picture.stride, format);
    QSize client(client_width(), client_height());
    if (client.isEmpty())
        client = QSize(picture.x + picture.width, picture.y + picture.height);
    {
        std::lock_guard lock(picture_mutex_);
        if (picture_.size() != client) {
            picture_ = QImage(client, QImage::Format_RGB32);
            picture_.fill(Qt::black);
        }
        QPainter painter(&picture_);
        painter.drawImage(QPoint(picture.x, picture.y), source);
    }
    ++presents_;
    Queued repaint;
    repaint.repaint = true;
    enqueue(std::move(repaint));
}

QImage QtWindow::picture() const {
    std::lock_guard lock(picture_mutex_);
    return picture_;
}

bool QtWindow::post(UINT msg, WPARAM wparam, LPARAM lparam) {
    Queued item;
    item.msg = msg;
    item.wparam = wparam;
    item.lparam = lparam;
    return enqueue(std::move(item));
}

bool QtWindow::enqueue(Queued item) {
    {
        std::lock_guard lock(queue_mutex_);
        if (queue_closed_)
            return false;
        queue_.push_back(std::move(item));
    }
    // Wake-ups may arrive in another order than their messages were queued
    // by different threads; each takes the oldest, so messages keep theirs.
    QCoreApplication::postEvent(receiver_.get(), new QEvent(kWakeEvent));
    return true;
}

void QtWindow::deliver_next() {
    Queued item;
    {
        std::lock_guard lock(queue_mutex_);
        if (queue_.empty())  // dropped when the window closed
            return;
        item = std::move(queue_.front());
        queue_.pop_front();
    }
    if (item.repaint) {
        if (!receiver_->closed)
            widget_->update();
        return;
    }
    // A handler that closes the window still answers its sender with its own
    // result.
    const LRESULT result = receiver_->closed ? 0 : dispatch(item.msg, item.wparam, item.lparam);
    if (item.call)
        answer(item.call, result);
}

bool QtWindow::on_own_thread() const { return QThread::currentThread() == receiver_->thread(); }

LRESULT QtWindow::send(UINT msg, WPARAM wparam, LPARAM lparam) {
    if (on_own_thread())
        return receiver_->closed ? 0 : dispatch(msg, wparam, lparam);
    return wait(begin_send(msg, wparam, lparam));
}

QtWindow::SentCallPtr QtWindow::begin_send(UINT msg, WPARAM wparam, LPARAM lparam) {
    Queued item;
    item.msg = msg;
    item.wparam = wparam;
    item.lparam = lparam;
    item.call = std::make_shared<SentCall>();
    SentCallPtr call = item.call;
    return enqueue(std::move(item)) ? call : nullptr;
}

void QtWindow::answer(const SentCallPtr& call, LRESULT result) {
    std::lock_guard lock(call->mutex);
    if (call->done)
        return;
    call->done = true;
    call->result = result;
    call->answered.notify_all();
}

LRESULT QtWindow::wait(const SentCallPtr& call) {
    if (!call)
        return 0;
    std::unique_lock lock(call->mutex);
    call->answered.wait(lock, [&] { return call->done; });
    return call->result;
}

bool QtWindow::set_timer(UINT_PTR id, UINT period_ms) {
    if (receiver_->closed || !on_own_thread())
        return false;
    kill_timer(id);
    const int qt_id = receiver_->startTimer(int(period_ms));
    if (qt_id == 0)
        return false;
    timers_[id] = qt_id;
    return true;
}

bool QtWindow::kill_timer(UINT_PTR id) {
    if (!on_own_thread())
        return false;
    auto it = timers_.find(id);
    if (it == timers_.end())
        return false;
    receiver_->killTimer(it->second);
    timers_.erase(it);
    return true;
}

LRESULT WindowHandle::send(UINT msg, WPARAM wparam, LPARAM lparam) {
    QtWindow* window;
    bool own_thread;
    QtWindow::SentCallPtr call;
    {
        std::lock_guard lock(mutex_);
        window = QtWindow::from(hwnd_);
        if (!window)
            return 0;
        own_thread = window->on_own_thread();
        if (!own_thread)
            call = window->begin_send(msg, wparam, lparam);
    }
    // On its own thread nothing else can destroy the window meanwhile, and
    // the handler runs outside the lock, as it may close the window.
    return own_thread ? window->send(msg, wparam, lparam) : QtWindow::wait(call);
}

}  // namespace platform::ui

BOOL SetTimer(HWND hwnd, UINT_PTR id, UINT period_ms) {
    auto* window = IsWindow(hwnd) ? platform::ui::QtWindow::from(hwnd) : nullptr;
    return window && window->set_timer(id, period_ms) ? TRUE : FALSE;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    auto* window = IsWindow(hwnd) ? platform::ui::QtWindow::from(hwnd) : nullptr;
    return window && window->kill_timer(id) ? TRUE : FALSE;
}
