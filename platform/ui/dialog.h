// The MFC-style dialog base: OnInitDialog runs once before the dialog is first
// shown, posted and sent messages reach the handlers of its message table on
// the dialog's thread, SetTimer fires OnTimer, and resizing calls OnSize.
// Pictures presented to its HWND are painted over its background.
#pragma once
#include <QDialog>
#include <functional>
#include <unordered_map>

#include "platform/ui/messages.h"
#include "platform/ui/qt_window.h"

namespace platform::ui {

class CDialogBase : public QDialog {
public:
    explicit CDialogBase(QWidget* parent = nullptr);
    ~CDialogBase() override;

    // Modal run; the value given to EndDialog, IDCANCEL when the dialog is
    // closed by its close button or Esc.
    int DoModal();
    // Modeless: initialises the dialog as a child of parent (null: a window
    // of its own) without showing it.
    bool Create(QWidget* parent);
    void EndDialog(int result);
    // The close button and Esc, as on Win32.
    void reject() override { EndDialog(IDCANCEL); }

    HWND GetSafeHwnd() { return &window_; }
    WindowHandlePtr Handle() const { return window_.handle(); }
    BOOL PostMessage(UINT msg, WPARAM wparam = 0, LPARAM lparam = 0);
    LRESULT SendMessage(UINT msg, WPARAM wparam = 0, LPARAM lparam = 0);
    bool SetTimer(UINT_PTR id, UINT period_ms);
    bool KillTimer(UINT_PTR id);

    // The dialog's controls by their template ids; null for an unknown id.
    QWidget* GetDlgItem(int id) const;

    // Sees every message before the dialog's own handler does.
    using MessageWatcher = std::function<void(UINT, WPARAM, LPARAM)>;
    void WatchMessages(MessageWatcher watcher) { watcher_ = std::move(watcher); }

protected:
    using MessageHandler = std::function<LRESULT(WPARAM, LPARAM)>;

    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnTimer(UINT_PTR) {}
    virtual void OnSize(UINT type, int cx, int cy) {
        (void)type, (void)cx, (void)cy;
    }
    // Messages without an entry in the table; 0 by default.
    virtual LRESULT DefWindowProc(UINT msg, WPARAM wparam, LPARAM lparam);

    // The message table: one handler per message.
    void OnMessage(UINT msg, MessageHandler handler) { messages_[msg] = std::move(handler); }
    template <class T>
    void OnMessage(UINT msg, LRESULT (T::*handler)(WPARAM, LPARAM)) {
        T* self = static_cast<T*>(this);
        messages_[msg] = [self, handler](WPARAM w, LPARAM l) { return (self->*handler)(w, l); };
    }

    // Gives a control of the dialog its template id.
    void SetDlgItem(int id, QWidget* control) { items_[id] = control; }

    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    LRESULT WindowProc(UINT msg, WPARAM wparam, LPARAM lparam);
    void Initialize();

    QtWindow window_;
    bool initialized_ = false;
    std::unordered_map<UINT, MessageHandler> messages_;
    MessageWatcher watcher_;
    std::unordered_map<int, QWidget*> items_;
};

}  // namespace platform::ui
