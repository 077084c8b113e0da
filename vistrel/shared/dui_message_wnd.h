// The generic message window that both programs show (layout
// "DuiMessageWnd.xml"), and the one call that shows it modally.
#pragma once
#include "platform/ui/skin_window.h"

class QAbstractButton;
class QLabel;

class CDuiMessageWnd : public platform::ui::WindowImplBase {
public:
    explicit CDuiMessageWnd(const QString& layout);

    // Null arguments leave the layout's icon, text and title; without
    // showCancel only OK is offered.
    void SetContent(const char16_t* icon, const char16_t* text, const char16_t* title, bool showCancel);

protected:
    QString GetSkinFile() override { return layout_; }
    QString GetWindowClassName() const override { return QStringLiteral("CDuiMessageWnd"); }
    void InitWindow() override;
    void Notify(platform::ui::TNotifyUI& msg) override;

private:
    QString layout_;
    QWidget* icon_ = nullptr;
    QWidget* text_ = nullptr;
    QWidget* title_ = nullptr;
    QWidget* ok_ = nullptr;
    QWidget* cancel_ = nullptr;
};

// The message windows' buttons: "btnok" closes the window with IDOK,
// "btncancel" and "closebtn" with IDCANCEL; other names do nothing.
void CloseByButton(platform::ui::WindowImplBase& window, const QString& button);

// IDOK when the user pressed OK, IDCANCEL for cancel or the close button.
int ShowMessageWnd(HWND parent, const char16_t* icon, const char16_t* text, const char16_t* title, bool showCancel);
