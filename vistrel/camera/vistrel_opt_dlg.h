// The options page of one open camera in the main dialog's option tabs: its
// capture format and resolution, focus, exposure and white balance, the
// picture's orientation, colour effects and beauty, the watermark and the
// zoom reset. It holds no camera: every change goes to the main dialog as a
// private message, and the main dialog applies it to the camera's view.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "quenlo.h"
#include "vistrel/camera/resolution_list.h"
#include "vistrel/camera/camera_entry.h"

class QCheckBox;
class QLabel;
class QRadioButton;
class QScrollArea;
class QSlider;
class QToolButton;
class CVistrelShadeDlg;
class PanelCombo;

class CVistrelOptDlg : public platform::ui::CDialogBase {
public:
    static constexpr int IDD = 102;
    enum ControlId {
        IDC_WATERMARK_CHECK = 1009,
        IDC_WATERMARK = 1011,
        IDC_ROTATE_RIGHT = 1012,
        IDC_ROTATE_LEFT = 1014,
        IDC_FORMAT = 1016,
        IDC_RESOLUTION = 1018,
        IDC_AF_CONTINUOUS = 1022,
        IDC_AF_SINGLE = 1023,
        IDC_FOCUS = 1025,
        IDC_EXPOSURE = 1029,
        IDC_WHITE_BALANCE = 1030,
        IDC_BEAUTY = 1031,
        IDC_FOCUS_DOWN = 1042,
        IDC_FOCUS_UP = 1043,
        IDC_EXPOSURE_DOWN = 1044,
        IDC_EXPOSURE_UP = 1045,
        IDC_WHITE_BALANCE_DOWN = 1046,
        IDC_WHITE_BALANCE_UP = 1047,
        IDC_BEAUTY_DOWN = 1048,
        IDC_BEAUTY_UP = 1049,
        IDC_MIRROR_VERTICAL = 1051,
        IDC_MIRROR_HORIZONTAL = 1052,
        IDC_RESET_ZOOM = 1055,
        IDC_EXPOSURE_AUTO = 1071,
        IDC_WHITE_BALANCE_AUTO = 1072,
    };

    explicit CVistrelOptDlg(QWidget* parent = nullptr);
    ~CVistrelOptDlg() override;

    // format 1 MJPEG, otherwise YUV; selected is an index into that
    // format's list of the device.
    void InitForCamera(int camera_id, const std::u16string& name, int format, const ModeList& mjpeg,
                       const ModeList& yuy2, int selected, const control_property& focus,
                       const control_property& exposure, const control_property& white_balance,
                       const AutoFocusRecord& autofocus, bool hardware_rendering);
    void SetFpsText(int fps);
    // Off while recording.
    void EnableAll(bool enable);
    void EnableFormatControls(bool enable);
    void SetWaterMarkCheck(bool on);

    // One step of a slider with line size `step` (0 counts as 1) in
    // min..max, landing on the grid that starts at min.
    static int StepUp(int position, int step, int min, int max);
    static int StepDown(int position, int step, int min);
    static int Snap(int position, int step, int min);

protected:
    BOOL OnInitDialog() override;
    void OnSize(UINT type, int cx, int cy) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // A camera control's slider with its step buttons and automatic switch.
    struct ControlRow {
        int property = 0;
        QLabel* title = nullptr;
        QSlider* slider = nullptr;
        QToolButton* down = nullptr;
        QToolButton* up = nullptr;
        QCheckBox* automatic = nullptr;  // none for focus
        int step = 1;
    };

    void BuildControls(QWidget* content);
    ControlRow MakeRow(QWidget* content, int property, int slider_id, int down_id, int up_id, int auto_id);
    QToolButton* MakeButton(QWidget* content, int id, const QString& text);
    void TakeWheelOnlyWithFocus(QSlider* slider);
    void Connect();
    void ConnectRow(ControlRow& row);
    void FillRow(ControlRow& row, const control_property& p, bool enabled);
    void InitFocus(const control_property& focus, const AutoFocusRecord& autofocus);
    void LayOut(int width);

    const ResolutionList& CurrentList() const;
    void FillResolutions(const QString& suffix);
    void OnFormatChanged(int index);
    void OnResolutionChanged(int position);
    void OnDropDown();
    void SendChangeRes();

    void PostProperty(int property, int value, int automatic);
    void PostView(UINT msg, int rotation, int effect, int argument, int mirror);
    void OnSliderMoved(ControlRow& row);
    void OnStep(ControlRow& row, bool up);
    void OnAuto(ControlRow& row);
    void OnAutoFocus(int mode);
    void OnBeautyStep(bool up);
    void OnWaterMarkButton();

    int camera_id_ = 0;
    int format_ = 1;  // 1 MJPEG, 2 YUV
    int position_ = 0;
    ResolutionList mjpeg_;
    ResolutionList yuy2_;
    bool filling_ = false;  // the page changes its own controls

    QScrollArea* scroll_;
    QWidget* content_;
    QToolButton* name_;
    QLabel* fps_;
    PanelCombo* format_combo_;
    PanelCombo* resolution_;
    QRadioButton* af_continuous_;
    QRadioButton* af_single_;
    ControlRow focus_;
    ControlRow exposure_;
    ControlRow white_balance_;
    QLabel* orientation_;
    std::array<QToolButton*, 4> turns_;  // rotate right, left, mirror vertical, horizontal
    QLabel* effect_title_;
    CVistrelShadeDlg* shade_;
    QLabel* beauty_title_;
    QSlider* beauty_;
    QToolButton* beauty_down_;
    QToolButton* beauty_up_;
    QCheckBox* watermark_check_;
    QToolButton* watermark_;
    QToolButton* reset_zoom_;
};
