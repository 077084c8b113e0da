// The colour-effect strip of an options page: five radios (colour, gray,
// black and white, negative, relief) that set the camera's render filter.
#pragma once
#include "platform/ui/dialog.h"

class QButtonGroup;
class QRadioButton;

class CVistrelShadeDlg : public platform::ui::CDialogBase {
public:
    static constexpr int IDD = 275;
    static constexpr int IDC_COLOR = 1073;
    static constexpr int IDC_GRAY = 1074;
    static constexpr int IDC_BLACK_WHITE = 1058;
    static constexpr int IDC_NEGATIVE = 1059;
    static constexpr int IDC_RELIEF = 1060;
    static constexpr int kRadios = 5;

    explicit CVistrelShadeDlg(QWidget* parent = nullptr);

    void SetCameraId(int camera_id) { camera_id_ = camera_id; }
    void Enable(bool enable);
    void SetToolTips(const QString& tip);

protected:
    BOOL OnInitDialog() override;
    void OnSize(UINT type, int cx, int cy) override;

private:
    void OnRadio(int value);

    QRadioButton* radios_[kRadios];
    QButtonGroup* group_;
    int camera_id_ = 0;
};
