// The capture panel: the photo button and the record button.
#pragma once
#include "platform/ui/dialog.h"

class QFrame;
class QToolButton;

class CVistrelGrabDlg : public platform::ui::CDialogBase {
public:
    static constexpr int IDD = 104;
    static constexpr int IDC_PHOTO = 1033;
    static constexpr int IDC_RECORD = 1034;
    static constexpr int IDC_SEPARATOR = 1035;

    explicit CVistrelGrabDlg(QWidget* parent = nullptr);

    void EnableControls(bool photo, bool record, bool checked);
    // A click changes this before WM_MSG_RECORD is sent, so a handler of that message already
    // reads the new state.
    bool IsRecordChecked() const;

protected:
    BOOL OnInitDialog() override;
    void OnSize(UINT type, int cx, int cy) override;

private:
    // Created with this dialog as their Qt parent, which deletes them; hence no destructor here.
    QToolButton* photo_;
    QToolButton* record_;
    QFrame* separator_;
};
