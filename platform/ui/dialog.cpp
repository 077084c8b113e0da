/*
 * Runs a Qt dialog on Win32-style messages. The constructor hooks WindowProc into window_, which
 * carries posts, sends and timers; WindowProc shows each message to the watcher, then passes it to
 * OnTimer, the message table or DefWindowProc. DoModal, Create and showEvent go through
 * Initialize, so whichever comes first sets the dialog up.
 */
#include "platform/ui/dialog.h"

#include <QPainter>
#include <QResizeEvent>

namespace platform::ui {

constexpr UINT SIZE_RESTORED = 0;

CDialogBase::CDialogBase(QWidget* parent) : QDialog(parent), window_(this) {
    window_.set_handler([this](UINT msg, WPARAM w, LPARAM l) { return WindowProc(msg, w, l); });
}

// Closed here, while the table and the watcher that messages would reach still exist.
CDialogBase::~CDialogBase() { window_.close_window(); }

void CDialogBase::Initialize() {
    if (initialized_)
        return;
    // Set before the call, so an OnInitDialog that shows the dialog does not start it a second
    // time.
    initialized_ = true;
    OnInitDialog();
}

int CDialogBase::DoModal() {
    Initialize();
    return exec();
}

bool CDialogBase::Create(QWidget* parent) {
    // Qt::Widget clears the dialog's window flag, so it is embedded in the parent.
    if (parent)
        setParent(parent, Qt::Widget);
    Initialize();
    return true;
}

void CDialogBase::EndDialog(int result) { done(result); }

BOOL CDialogBase::PostMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
    return window_.post(msg, wparam, lparam) ? TRUE : FALSE;
}

LRESULT CDialogBase::SendMessage(UINT msg, WPARAM wparam, LPARAM lparam) { return window_.send(msg, wparam, lparam); }

bool CDialogBase::SetTimer(UINT_PTR id, UINT period_ms) { return window_.set_timer(id, period_ms); }

bool CDialogBase::KillTimer(UINT_PTR id) { return window_.kill_timer(id); }

QWidget* CDialogBase::GetDlgItem(int id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
}

LRESULT CDialogBase::DefWindowProc(UINT, WPARAM, LPARAM) { return 0; }

LRESULT CDialogBase::WindowProc(UINT msg, WPARAM wparam, LPARAM lparam) {
    if (watcher_)
        watcher_(msg, wparam, lparam);
    // Timers leave here, so a table entry for WM_TIMER is not reached.
    if (msg == WM_TIMER) {
        OnTimer(wparam);
        return 0;
    }
    auto it = messages_.find(msg);
    if (it != messages_.end())
        return it->second(wparam, lparam);
    return DefWindowProc(msg, wparam, lparam);
}

void CDialogBase::showEvent(QShowEvent* e) {
    Initialize();
    QDialog::showEvent(e);
}

void CDialogBase::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    OnSize(SIZE_RESTORED, e->size().width(), e->size().height());
}

void CDialogBase::paintEvent(QPaintEvent* e) {
    QDialog::paintEvent(e);
    const QImage picture = window_.picture();
    if (picture.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), picture);
}

}  // namespace platform::ui
