// The skinned window base: a window whose look is a Qt Designer layout in
// "skin/layout/<name>" next to the executable. Its controls are found by
// name and report what happens to them through Notify ("click",
// "selectchanged", "itemselect", "textchanged", "return", "valuechanged",
// "movevaluechanged", "setfocus", "killfocus", "itemclick", "link", "timer",
// and "windowinit" once on first show). Messages posted to its HWND reach
// HandleCustomMessage on the window's thread, and so does WM_KILLFOCUS when
// the window stops being the active one. Close(n) ends it with n; the
// first Close wins, as later ones find the window already closing.
//
// Layouts name pictures relative to the skin folder ("images/x.png" in pixmap
// properties, "skin:images/x.png" in style sheets), write localized texts as
// "%[key]" of the language file, give the draggable caption's height as the
// root's "caption" property, name a label's animation (GIF) as its "movie"
// property, and pass attributes of the program's own
// classes as dynamic properties (stdset="0").
#pragma once
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <map>

#include "platform/ui/messages.h"
#include "platform/ui/qt_window.h"

class QEventLoop;
class QLabel;

namespace platform::ui {

struct TNotifyUI {
    QString sType;
    QWidget* pSender = nullptr;
    WPARAM wParam = 0;
    LPARAM lParam = 0;

    QString SenderName() const { return pSender ? pSender->objectName() : QString(); }
};

constexpr int CW_USEDEFAULT = int(0x80000000);

class WindowImplBase : public QWidget {
public:
    WindowImplBase();
    ~WindowImplBase() override;

    // Loads the layout and runs InitWindow. With WS_CHILD in style the window
    // is embedded in the parent, otherwise it is a frameless top-level window
    // over it, which WS_VISIBLE shows once the caller is back in the event
    // loop (at once when ShowModal or ShowWindow comes first). Its title is
    // the layout root's windowTitle, translated, and `name` where the layout
    // has none. Null when the layout cannot be loaded.
    HWND Create(HWND parent, const QString& name, DWORD style, DWORD exstyle, int x = CW_USEDEFAULT,
                int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT, int cy = CW_USEDEFAULT);
    HWND GetHWND() { return created_ ? &window_ : nullptr; }
    // The window given to Create as the parent (it may have closed since).
    HWND GetParent() const { return parent_; }
    WindowHandlePtr Handle() const { return window_.handle(); }

    // Shows the window modally and returns the value it was closed with; a
    // window whose layout failed to load returns IDCANCEL at once.
    UINT ShowModal();
    void ShowWindow(bool show = true);
    void Close(UINT result = IDOK);
    void CenterWindow();
    bool IsClosing() const { return closing_; }

    QWidget* FindControl(const QString& name) const;
    template <class T>
    T* FindControl(const QString& name) const {
        return dynamic_cast<T*>(FindControl(name));
    }

    // Control timers notify "timer" with the id as wParam.
    bool SetTimer(QWidget* control, UINT id, UINT period_ms);
    bool KillTimer(QWidget* control, UINT id);

    void SendNotify(QWidget* control, const QString& type, WPARAM wparam = 0, LPARAM lparam = 0);

    // Named option groups of the window (exclusive selection is the options'
    // own business).
    void AddOptionGroup(const QString& group, QWidget* control);
    void RemoveOptionGroup(const QString& group, QWidget* control);
    QList<QWidget*> GetOptionGroup(const QString& group) const;

protected:
    // A layout name in the skin folder, or an absolute path.
    virtual QString GetSkinFile() = 0;
    virtual QString GetWindowClassName() const = 0;
    virtual void InitWindow() {}
    // Base handling: "click" on "closebtn" closes with IDOK, "minbtn",
    // "maxbtn" and "restorebtn" change the window's state.
    virtual void Notify(TNotifyUI& msg);
    virtual LRESULT HandleCustomMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
    // Builds the layout's own classes; null leaves the class to Qt.
    virtual QWidget* CreateControl(const QString& class_name, QWidget* parent);

    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    // Hands a press on the caption to the window system's move, which keeps
    // `grab` (on the screen) under the pointer; false where it cannot move
    // the window. With EndSystemMove, which calls off a move whose button
    // went up before the window system took the pointer, a test seam as well.
    virtual bool StartSystemMove(QPoint grab);
    virtual void EndSystemMove();

private:
    friend class SkinLoader;
    struct ControlTimer {
        QPointer<QWidget> control;
        UINT id;
    };

    LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam);
    void OnCloseMessage(WPARAM wparam, LPARAM lparam);
    void Finish();
    void PostFirstShow();
    void FitHeight();
    void KeepOnScreen();
    void WireControls();
    void PlayMovie(QLabel* label);

    QtWindow window_;
    HWND parent_ = nullptr;
    QWidget* form_ = nullptr;
    bool created_ = false;
    bool closing_ = false;
    bool finished_ = false;
    bool initialized_ = false;
    bool reshowing_ = false;  // hidden only to become modal: no WM_KILLFOCUS
    bool first_show_pending_ = false;
    bool system_move_ = false;  // asked for at the last press on the caption
    UINT result_ = 0;
    int caption_height_ = 0;
    int layout_height_ = 0;  // as created, before any fitting
    int placed_height_ = 0;  // as created or last fitted
    QEventLoop* modal_loop_ = nullptr;
    QHash<QString, QList<QWidget*>> option_groups_;
    std::map<int, ControlTimer> timers_;  // Qt timer id -> control and id
};

}  // namespace platform::ui
