// The preview host passes watermark requests on to the view of the camera.
#include "vistrel/camera/vistrel_preview_dlg.h"
#include "vistrel/camera/vistrel_video_dlg.h"
#include "vistrel/watermark/editor_free_flag.h"

void CVistrelPreviewDlg::WaterMark(int camera_id, bool allow_opengl) {
    std::vector<std::u16string> ids;
    // Ids come from every view, the requested camera's own included; an empty id is skipped.
    for (const auto& entry : views_)
        if (std::u16string id = entry->view->GetWaterMarkId(); !id.empty())
            ids.push_back(std::move(id));
    int index = 0;
    ViewEntry* entry = FindById(camera_id, &index);
    // An id without a view releases the editor, while the three methods below leave it alone.
    if (!entry) {
        ReleaseWaterMarkEditor();
        return;
    }
    int aspect_x = 16, aspect_y = 9;
    if (layout_ == LayoutPip) {
        // The first view sets the shape here, whichever camera was asked for.
        aspect_x = views_.front()->width;
        aspect_y = views_.front()->height;
    } else if (layout_ == LayoutSideBySide) {
        // Each view gets half the 16:9 width: 960 by 1080 out of 1920 by 1080 is 8:9.
        aspect_x = 8;
    }
    entry->view->WaterMark(aspect_x, aspect_y, entry->width, entry->height, ids, layout_, allow_opengl);
}

// An unknown camera id is ignored without a report.
void CVistrelPreviewDlg::EnableWaterMark(int camera_id, bool on) {
    int index = 0;
    if (ViewEntry* entry = FindById(camera_id, &index))
        entry->view->EnableWaterMark(on);
}

void CVistrelPreviewDlg::ApplyWaterMark(int camera_id, const WaterMarkItem& item) {
    int index = 0;
    if (ViewEntry* entry = FindById(camera_id, &index))
        entry->view->ApplyWaterMark(item);
}

bool CVistrelPreviewDlg::RemoveWaterMark(int camera_id, const WaterMarkItem& item) {
    int index = 0;
    ViewEntry* entry = FindById(camera_id, &index);
    // False means no such camera or a false from the view itself; callers can't tell which.
    return entry && entry->view->RemoveWaterMark(item);
}
