// The audio panel: microphone on or off, the audio device, and the countdown
// before a photo or a recording.
#pragma once

#include "platform/ui/dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QToolButton;

class CVistrelRecord : public platform::ui::CDialogBase {
public:
    static constexpr int IDD = 103;
    static constexpr int IDC_MIC = 1078;
    static constexpr int IDC_AUDIO_DEVICE = 1036;
    static constexpr int IDC_COUNTDOWN = 1010;
    static constexpr int IDC_COUNTDOWN_CHOICE = 1037;

    explicit CVistrelRecord(QWidget* parent = nullptr);

    void EnableControls(bool mic, bool device, bool countdown, bool countdown_choice);
    // Fills the device list from the capture library (JDL_GetAudioDeviceList).
    void LoadAudioDevices(void* device_list_handle);

protected:
    BOOL OnInitDialog() override;
    void OnSize(UINT type, int cx, int cy) override;

private:
    QLabel* title_;
    QToolButton* mic_;
    QComboBox* device_;
    QCheckBox* countdown_;
    QComboBox* countdown_choice_;
};
