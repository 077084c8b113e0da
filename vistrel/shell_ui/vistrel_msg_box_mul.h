// The multi-line message box whose texts all come from its layout
// ("MessageBoxMulti.xml" and its language variants).
#pragma once
#include "platform/ui/skin_window.h"

class CVistrelMsgBoxMul : public platform::ui::WindowImplBase {
public:
    explicit CVistrelMsgBoxMul(const QString& layout) : layout_(layout) {}

protected:
    QString GetSkinFile() override { return layout_; }
    QString GetWindowClassName() const override { return QStringLiteral("VistrelMsgBoxMul"); }
    void InitWindow() override { CenterWindow(); }
    void Notify(platform::ui::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;

private:
    QString layout_;
};
