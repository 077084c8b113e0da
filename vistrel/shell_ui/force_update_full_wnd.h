// The notice shown instead of the main window when a full reinstall is
// mandatory.
#pragma once
#include "platform/ui/skin_window.h"

// The notice of a mandatory full reinstall; closes with 1 after its link.
class CForceUpdateFullWnd : public platform::ui::WindowImplBase {
public:
    CForceUpdateFullWnd(const QString& layout, const QString& version) : layout_(layout), version_(version) {}

protected:
    QString GetSkinFile() override { return layout_; }
    QString GetWindowClassName() const override { return QStringLiteral("ForceUpdateFullWnd"); }
    void InitWindow() override { CenterWindow(); }
    void Notify(platform::ui::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;

private:
    QString layout_;
    QString version_;
};

