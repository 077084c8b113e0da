// The panel shown while no camera is open: a camera picture over "Please
// select the camera", centred on the panel's colour.
#pragma once
#include <QImage>

#include "platform/ui/dialog.h"

class QLabel;

class CVistrelBkDlg : public platform::ui::CDialogBase {
public:
    static constexpr int IDD = 248;
    static constexpr int IDC_PICTURE = 1067;
    static constexpr int IDC_TEXT = 1068;

    explicit CVistrelBkDlg(QWidget* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    void OnSize(UINT type, int cx, int cy) override;

private:
    QLabel* picture_;
    QLabel* text_;
    QImage image_;
};
