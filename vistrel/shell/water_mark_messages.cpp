// The main dialog's part in the watermark: requests for the editor and its
// results, passed to the preview host for the camera they name.
#include <memory>

#include "vistrel/camera/vistrel_opt_dlg.h"
#include "vistrel/camera/vistrel_preview_dlg.h"
#include "vistrel/shell_core/private_messages.h"
#include "vistrel/shell/vistrel_dlg.h"
#include "vistrel/watermark/editor_free_flag.h"
#include "vistrel/watermark/water_mark_item.h"

// Three of these messages carry a camera id in wparam; WM_MSG_WATERMARKAPPLY and
// WM_MSG_WATERMARKREMOVE carry a heap-allocated WaterMarkItem there, which the handler takes over.
void CVistrelDlg::RegisterWaterMarkMessages() {
    OnMessage(WM_MSG_WATERMARK, &CVistrelDlg::OnWaterMark);
    OnMessage(WM_MSG_WATERMARKENABLE, &CVistrelDlg::OnWaterMarkEnable);
    OnMessage(WM_MSG_WATERMARKAPPLY, &CVistrelDlg::OnWaterMarkApply);
    OnMessage(WM_MSG_WATERMARKREMOVE, &CVistrelDlg::OnWaterMarkRemove);
    OnMessage(WM_MSG_WATERMARKSTATE, &CVistrelDlg::OnWaterMarkState);
}

// The sender took the editor-free flag; a camera that closed meanwhile gives
// it back.
LRESULT CVistrelDlg::OnWaterMark(WPARAM wparam, LPARAM) {
    if (FindEntryById(int(wparam)))
        preview_->WaterMark(int(wparam), codec_mode_ == 0);
    else
        ReleaseWaterMarkEditor();
    return 0;
}

// Only the preview is told; the page's check mark is left alone, unlike in OnWaterMarkState. An id
// without an entry is ignored.
LRESULT CVistrelDlg::OnWaterMarkEnable(WPARAM wparam, LPARAM lparam) {
    if (FindEntryById(int(wparam)))
        preview_->EnableWaterMark(int(wparam), lparam != 0);
    return 0;
}

LRESULT CVistrelDlg::OnWaterMarkApply(WPARAM wparam, LPARAM) {
    // Ownership is taken first, so the record is freed on every return. The preview gets a
    // reference that ends with this handler.
    std::unique_ptr<WaterMarkItem> item(reinterpret_cast<WaterMarkItem*>(wparam));
    if (!item)
        return 0;
    for (const auto& entry : entries_)
        if (entry->open)
            preview_->ApplyWaterMark(entry->id, *item);
    return 0;
}

LRESULT CVistrelDlg::OnWaterMarkRemove(WPARAM wparam, LPARAM) {
    std::unique_ptr<WaterMarkItem> item(reinterpret_cast<WaterMarkItem*>(wparam));
    if (!item)
        return 0;
    // The order of the conditions matters: a closed entry is not asked to remove anything, and a
    // check mark is cleared only where RemoveWaterMark returned true.
    for (const auto& entry : entries_)
        if (entry->open && preview_->RemoveWaterMark(entry->id, *item))
            if (auto* page = dynamic_cast<CVistrelOptDlg*>(entry->page))
                page->SetWaterMarkCheck(false);
    return 0;
}

LRESULT CVistrelDlg::OnWaterMarkState(WPARAM wparam, LPARAM lparam) {
    // An entry whose page is not a CVistrelOptDlg gets neither the check mark nor the preview
    // change.
    for (const auto& entry : entries_)
        if (auto* page = dynamic_cast<CVistrelOptDlg*>(entry->page); page && entry->id == int(wparam)) {
            page->SetWaterMarkCheck(lparam != 0);
            preview_->EnableWaterMark(entry->id, lparam != 0);
        }
    return 0;
}
