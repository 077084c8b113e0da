// The feedback window: a description and an e-mail address, posted on a
// thread of its own behind a waiting mask; it closes once the post is
// accepted and stays, with the user's text, after a failed one. A post
// still under way when the window goes is cancelled and waited for.
#pragma once
#include <memory>

#include "platform/ui/skin_window.h"
#include "vistrel/shell_core/user_forms.h"

class CWaitingMaskWnd;

class CUserSuggestWnd : public platform::ui::WindowImplBase {
public:
    explicit CUserSuggestWnd(const QString& layout);
    ~CUserSuggestWnd() override;

protected:
    QString GetSkinFile() override { return layout_; }
    QString GetWindowClassName() const override { return QStringLiteral("CUserSuggestWnd"); }
    void InitWindow() override { CenterWindow(); }
    void Notify(platform::ui::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;

private:
    void OnWindowInit();
    void Submit();
    void SetBusy(bool busy);
    void CloseMask();
    void GiveBack();
    void Answer(const char* icon, const char* text);

    QString layout_;
    SuggestForm form_;
    QWidget* describe_ = nullptr;
    QWidget* email_ = nullptr;
    std::unique_ptr<CWaitingMaskWnd> mask_;
    FormPost post_;
};
