// The tip shown in place of the camera list while no camera is connected.
#pragma once
#include "platform/ui/dialog.h"

class QLabel;

class CVistrelVideoTips : public platform::ui::CDialogBase {
public:
    static constexpr int IDD = 32794;

    explicit CVistrelVideoTips(QWidget* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    void OnSize(UINT type, int cx, int cy) override;

private:
    QLabel* text_;
};
