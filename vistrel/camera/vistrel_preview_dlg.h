// The preview host: the child of the main dialog that holds and lays out the
// camera views. Until views exist it hosts none: nothing records, and every
// close finds no view.
#pragma once
#include <string>

#include "platform/ui/dialog.h"

class CVistrelPreviewDlg : public platform::ui::CDialogBase {
public:
    static constexpr int IDD = 105;

    explicit CVistrelPreviewDlg(QWidget* parent = nullptr);

    // 0 when the view of that device path was closed, 2 when no view has it.
    virtual int CloseDev(const std::u16string& path);
    virtual int GetViewCount() const { return 0; }
    // Non-zero from the start of a recording to its end; no side effects.
    virtual int IsRecording() const { return 0; }
    virtual void StopRecord() {}
    virtual void CleanupRecord() {}

protected:
    BOOL OnInitDialog() override;
};
