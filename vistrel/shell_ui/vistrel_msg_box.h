// The program's message box (layouts "MessageBox.xml", "MessageBox-en.xml",
// "MessageBox-russian.xml"): an icon, a title, a text and OK, or OK and cancel.
#pragma once
#include "platform/ui/skin_window.h"

class CVistrelMsgBox : public platform::ui::WindowImplBase {
public:
    explicit CVistrelMsgBox(const QString& layout);

    // An empty icon or title and a null text keep the layout's. Without both
    // buttons, OK alone shows, reading string 212 in the program's language.
    void SetContent(const char16_t* icon, const char16_t* text, const char16_t* title, bool keepBothButtons);

protected:
    QString GetSkinFile() override { return layout_; }
    QString GetWindowClassName() const override { return QStringLiteral("VistrelMsgBox"); }
    void InitWindow() override;
    void Notify(platform::ui::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;

private:
    QString layout_;
    QWidget* icon_ = nullptr;
    QWidget* icon1_ = nullptr;
    QWidget* text_ = nullptr;
    QWidget* title_ = nullptr;
    QWidget* ok_ = nullptr;
    QWidget* cancel_ = nullptr;
};
