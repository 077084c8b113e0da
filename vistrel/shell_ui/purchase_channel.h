// The one-time questionnaire: where the camera was bought. Its second step
// (CEmailInput) posts the answer.
#pragma once
#include "platform/ui/skin_window.h"
#include "vistrel/shared/ini_file.h"

class CPurchaseChannel : public platform::ui::WindowImplBase {
public:
    CPurchaseChannel(const QString& layout, const CIniFile& settings);

protected:
    QString GetSkinFile() override { return layout_; }
    QString GetWindowClassName() const override { return QStringLiteral("PurchaseChannel"); }
    void Notify(platform::ui::TNotifyUI& msg) override;
    QWidget* CreateControl(const QString& class_name, QWidget* parent) override;

private:
    void OnWindowInit();
    void OnTimer();
    void OnChannel(const QString& option);
    void OnNext();

    QString layout_;
    // Passed on to CEmailInput, which reads the channel that OnChannel wrote.
    CIniFile settings_;
    // Null until "windowinit", and afterwards too if the layout lacks the control, so it is tested
    // before use.
    QWidget* next_ = nullptr;
    // Moved by OnTimer until its timer is stopped.
    QWidget* anim_ = nullptr;
};
