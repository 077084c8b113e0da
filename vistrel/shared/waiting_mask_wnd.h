// The mask shown over a window while its work runs (layout
// "WaitingMaskWnd.xml"); its owner shows it without a modal loop and closes it.
#pragma once
#include "platform/ui/skin_window.h"

class CWaitingMaskWnd : public platform::ui::WindowImplBase {
public:
    // Without tip text the layout's own text stays.
    CWaitingMaskWnd(const QString& layout, const char16_t* tip);

protected:
    QString GetSkinFile() override { return layout_; }
    QString GetWindowClassName() const override { return QStringLiteral("CWaitingMaskWnd"); }
    void InitWindow() override { CenterWindow(); }
    void Notify(platform::ui::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;

private:
    QString layout_;
    QString tip_;
};
