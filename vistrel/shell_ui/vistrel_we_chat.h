// The QR-code popup of the settings window (layout "WeChat.xml").
#pragma once
#include "platform/ui/skin_window.h"

// A centred popup drawn from the layout it is given. Its one piece of behaviour is Notify, which
// hands the sender's name to CloseByButton before the base class gets the notification.
class CVistrelWeChat : public platform::ui::WindowImplBase {
public:
    explicit CVistrelWeChat(const QString& layout) : layout_(layout) {}

protected:
    QString GetSkinFile() override { return layout_; }
    QString GetWindowClassName() const override { return QStringLiteral("CVistrelWeChatWnd"); }
    void InitWindow() override { CenterWindow(); }
    void Notify(platform::ui::TNotifyUI& msg) override;

private:
    QString layout_;
};
