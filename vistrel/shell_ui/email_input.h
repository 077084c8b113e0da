// The questionnaire's second step: an optional e-mail address, then the post.
// Closes with 1 once posted (or closed), 2 for back, 5 when skipped; a post
// still under way when the window goes is cancelled and waited for.
#pragma once
#include "platform/ui/skin_window.h"
#include "vistrel/shared/ini_file.h"
#include "vistrel/shell_core/user_forms.h"

class QLineEdit;

class CEmailInput : public platform::ui::WindowImplBase {
public:
    CEmailInput(const QString& layout, const CIniFile& settings);

protected:
    QString GetSkinFile() override { return layout_; }
    QString GetWindowClassName() const override { return QStringLiteral("EmailInput"); }
    void Notify(platform::ui::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;
    QWidget* CreateControl(const QString& class_name, QWidget* parent) override;

private:
    void OnWindowInit();
    void OnTextChanged();
    void OnFocus(bool gained);
    void ClickEvent(const QString& name);
    void Post();
    void ShowPlaceholder();

    QString layout_;
    CIniFile settings_;
    QLineEdit* email_ = nullptr;
    QWidget* ok_ = nullptr;
    FormPost post_;
};
