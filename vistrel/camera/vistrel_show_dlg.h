// The recording indicator along the bottom of the main window: recording
// state, elapsed time, file size, the three layout buttons and the focus
// trigger.
#pragma once
#include <QTimer>
#include <cstdint>

#include "platform/ui/dialog.h"

class QLabel;
class QToolButton;

class CVistrelShowDlg : public platform::ui::CDialogBase {
public:
    static constexpr int IDD = 106;
    static constexpr int IDC_STATE = 1064;
    static constexpr int IDC_ELAPSED = 1069;
    static constexpr int IDC_SIZE = 1070;
    static constexpr int IDC_PIP = 1061;
    static constexpr int IDC_COLUMNS = 1062;
    static constexpr int IDC_TILED = 1063;
    static constexpr int IDC_FOCUS = 1038;

    explicit CVistrelShowDlg(QWidget* parent = nullptr);

    void EnableLayoutButtons(bool first, bool second, bool third);
    // Checks the button of layout 0, 1 or 2; checking one clears the others.
    void SelectLayoutButton(int layout, bool checked);
    // Recording: the red dot, and the elapsed time counts from 0.
    void SetRecordingImage();
    // Idle: the grey dot, the elapsed time and the size reset.
    void SetIdleImage();
    // While recording, the recorded size: in GB from 2^30 bytes on, else in
    // MB; a notice that comes after the stop changes nothing.
    void SetFileSize(int64_t bytes);
    QString FileSizeText() const;
    QString ElapsedText() const;
    // One more second of recording; the one-second timer calls it, and
    // tests do in its place.
    void AddElapsedSecond();
    static void UseManualClock(bool manual);
    bool IsLayoutButtonEnabled(int layout) const;

protected:
    BOOL OnInitDialog() override;
    void OnSize(UINT type, int cx, int cy) override;

private:
    QLabel* state_;
    QLabel* elapsed_;
    QLabel* size_;
    QToolButton* layouts_[3];
    QToolButton* focus_;
    QTimer elapsed_timer_;  // restarted by every recording
    bool running_ = false;
    int elapsed_seconds_ = 0;
};
