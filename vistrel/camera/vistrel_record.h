// The audio panel: microphone on or off, the audio device, and the countdown
// before a photo or a recording.
#pragma once
#include <string>

#include "platform/ui/dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QToolButton;
class PanelCombo;
struct audio_device;

class CVistrelRecord : public platform::ui::CDialogBase {
public:
    static constexpr int IDD = 103;
    static constexpr int IDC_MIC = 1078;
    static constexpr int IDC_AUDIO_DEVICE = 1036;
    static constexpr int IDC_COUNTDOWN = 1010;
    static constexpr int IDC_COUNTDOWN_CHOICE = 1037;

    explicit CVistrelRecord(QWidget* parent = nullptr);
    ~CVistrelRecord() override;

    // The microphone switch stays disabled while no device could be read.
    void EnableControls(bool mic, bool device, bool countdown, bool countdown_choice);
    void EnableAudioControls(bool enable);
    // The countdown check, and its choice while the check is on.
    void EnableCountdown(bool on);
    // Remembers the capture library's handle and reads its microphones.
    void LoadAudioDevices(void* device_list_handle);
    // Reads the microphones again. When none can be read the list is empty
    // and the microphone shows off and cannot be turned on.
    void RefreshAudioDevices();

    // Checked: the microphone is off.
    bool IsMicChecked() const;
    int GetSelectedDevice() const;
    // Empty when no device is selected.
    std::u16string GetSelectedDeviceName() const;
    bool IsCountdownChecked() const;
    // 0 for 3 seconds, 1 for 5, 2 for 10; -1 when none is chosen.
    int GetCountdownChoice() const;

protected:
    BOOL OnInitDialog() override;
    void OnSize(UINT type, int cx, int cy) override;

private:
    void FreeDevices();
    void OnMicClicked();

    QLabel* title_;
    QToolButton* mic_;
    PanelCombo* device_;
    QCheckBox* countdown_;
    PanelCombo* countdown_choice_;
    void* list_handle_ = nullptr;
    int device_count_ = 0;
    audio_device* devices_ = nullptr;
};
