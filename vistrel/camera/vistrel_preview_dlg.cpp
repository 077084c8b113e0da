#include "vistrel/camera/vistrel_preview_dlg.h"

#include "harnet.h"
#include "vistrel/camera/camera_err.h"
#include "vistrel/shell/main_log.h"

namespace {
const QColor kPreview(23, 27, 35);
}  // namespace

CVistrelPreviewDlg::CVistrelPreviewDlg(QWidget* parent) : CDialogBase(parent) {}

BOOL CVistrelPreviewDlg::OnInitDialog() {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kPreview);
    setPalette(palette);
    setAutoFillBackground(true);
    return TRUE;
}

int CVistrelPreviewDlg::CloseDev(const std::u16string& path) {
    JUL_Log_PrintW(MainLog(), LOG_LEVEL_INFO, u"CVistrelPreviewDlg::CloseDev enter : %s", path.c_str());
    const int result = CAMERA_ERR_FAILED;
    JUL_Log_PrintA(MainLog(), LOG_LEVEL_INFO, "CVistrelPreviewDlg::CloseDev end : %d", result);
    return result;
}
