// The preview's forwarders of the picture controls: each finds the view of
// the camera id and hands the request on.
#include "vistrel/camera/vistrel_preview_dlg.h"
#include "vistrel/camera/vistrel_video_dlg.h"

int CVistrelPreviewDlg::SetProValue(int camera_id, int property, int value, int automatic) {
    int index = -1;
    ViewEntry* entry = FindById(camera_id, &index);
    return entry ? entry->view->SetProValue(property, value, automatic) : 0;
}

// Picture-in-picture turns only the main view; the other layouts any view.
void CVistrelPreviewDlg::Rotate(int camera_id, int step) {
    int index = -1;
    ViewEntry* entry = FindById(camera_id, &index);
    if (!entry || (layout_ == LayoutPip && index != 0))
        return;
    if (step == 0) {
        entry->view->SetRotation(0, true);
        entry->rotation = 0;
        entry->quarterTurn = false;
    } else {
        entry->view->SetRotation(step, false);
        entry->rotation += step;
        entry->quarterTurn = !entry->quarterTurn;
    }
}

void CVistrelPreviewDlg::Mirror(int camera_id, int bits) {
    int index = -1;
    if (ViewEntry* entry = FindById(camera_id, &index))
        entry->view->Mirror(bits);
}

void CVistrelPreviewDlg::SetEffect(int camera_id, int mode, int argument) {
    int index = -1;
    if (ViewEntry* entry = FindById(camera_id, &index))
        entry->view->SetEffect(mode, argument);
}

bool CVistrelPreviewDlg::IsGLLabel(int camera_id) const {
    int index = -1;
    const ViewEntry* entry = FindById(camera_id, &index);
    return entry && entry->view->IsGLLabel();
}

void CVistrelPreviewDlg::SendDeviceInstruct() {
    for (const auto& entry : views_)
        entry->view->SendDeviceInstruct();
}
