// The main dialog's frame: its own caption and edges, the keys it ignores,
// where its panels and preview go, how it keeps the preview at the main
// camera's aspect, and the layout messages of the preview.
#include <QCloseEvent>
#include <QKeyEvent>
#include <QWindow>

#include "platform/ui/aspect_hint.h"

#include "vistrel/camera/vistrel_grab_dlg.h"
#include "vistrel/camera/vistrel_opt_dlg.h"
#include "vistrel/camera/vistrel_preview_dlg.h"
#include "vistrel/camera/vistrel_record.h"
#include "vistrel/camera/vistrel_show_dlg.h"
#include "vistrel/camera/vistrel_video_dlg.h"
#include "vistrel/camera/vistrel_video_tips.h"
#include "vistrel/shell/caption_bar.h"
#include "vistrel/shell/frame_edges.h"
#include "vistrel/shared/main_log.h"
#include "vistrel/shell_core/private_messages.h"
#include "vistrel/shell_ui/vistrel_bk_dlg.h"
#include "vistrel/shell/vistrel_dlg.h"
#include "vistrel/shell_ui/vistrel_opt_tab.h"

namespace {

// The blocks of the side panel, top to bottom. The camera list shows as many
// cameras as can be open at once without scrolling.
constexpr int kListHeight = CVistrelDlg::kMaxOpen * CVistrelDlg::kCameraItemHeight;
constexpr int kAudioHeight = 126;
constexpr int kCaptureHeight = 53;
constexpr int kGap = 8;

FrameRect ToFrame(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

QRect ToQRect(const FrameRect& r) { return QRect(r.x, r.y, r.width, r.height); }

// Where a top-level window is now. Told of a window manager's resize that
// also moves the window, Qt gives the widget its new size first and its new
// place only with the move that follows; the window itself has both.
FrameRect PlaceOf(const QWidget& widget) {
    const QWindow* window = widget.windowHandle();
    return ToFrame(window ? window->geometry() : widget.geometry());
}

}  // namespace

void CVistrelDlg::RegisterFrameMessages() {
    edges_ = std::make_unique<FrameEdges>(
        this, [this](SizingEdge edge, const QRect& dragged) { return SizingRule(edge, dragged); });
    caption_->SetSettingsAction([this] { OpenSettings(); });
    OnMessage(WM_MSG_SETLAYOUT, &CVistrelDlg::OnSetLayout);
    OnMessage(WM_MSG_SETASPECT, &CVistrelDlg::OnSetAspect);
    OnMessage(WM_MSG_RESETSCALE, &CVistrelDlg::OnResetScale);
    OnMessage(WM_MSG_VIEWSCHANGED, &CVistrelDlg::OnViewsChanged);
}

bool CVistrelDlg::IsRecording() const { return preview_ && preview_->IsRecording(); }

// ---- Keys and closing -------------------------------------------------------

void CVistrelDlg::keyPressEvent(QKeyEvent* e) {
    // Enter, Escape and Alt+F4 do not end the main window.
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter ||
        (e->key() == Qt::Key_F4 && (e->modifiers() & Qt::AltModifier)))
        return;
    CDialogBase::keyPressEvent(e);
}

void CVistrelDlg::closeEvent(QCloseEvent* e) {
    // Only the caption's close button ends the window; the window system's
    // close (Alt+F4 under a window manager) is ignored.
    if (e->spontaneous()) {
        e->ignore();
        return;
    }
    CDialogBase::closeEvent(e);
}

void CVistrelDlg::changeEvent(QEvent* e) {
    if (e->type() == QEvent::WindowStateChange) {
        caption_->FollowWindowState();
        edges_->Place();
        const Qt::WindowStates flipped = static_cast<QWindowStateChangeEvent*>(e)->oldState() ^ windowState();
        if (flipped & (Qt::WindowMaximized | Qt::WindowFullScreen))
            aspect_places_.Forget();
    }
    CDialogBase::changeEvent(e);
}

// Told before the window lays itself out, so that a snap to the aspect that
// follows a user's resize does not pass for where the program put it.
void CVistrelDlg::moveEvent(QMoveEvent* e) {
    aspect_places_.Moved(ToFrame(geometry()));
    CDialogBase::moveEvent(e);
    KeepOnWorkArea();
}

void CVistrelDlg::resizeEvent(QResizeEvent* e) {
    aspect_places_.Moved(ToFrame(geometry()));
    CDialogBase::resizeEvent(e);
}

// ---- Sizes ------------------------------------------------------------------

void CVistrelDlg::OnSize(UINT, int cx, int cy) {
    caption_->setGeometry(0, 0, cx, kCaptionHeight);
    edges_->Place();
    if (!preview_)
        return;
    const int client_height = cy - kCaptionHeight;
    const FrameRect window = PlaceOf(*this);
    if (aspect_width_ > 0 && aspect_height_ > 0) {
        const int d = aspect_width_ * (client_height - kBottomBarHeight) / aspect_height_ - (cx - kSidePanelWidth);
        JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "--------%d---------%d", d, d);
    }
    const ClientPlaces places =
        PlaceClient(cx, client_height, aspect_width_, aspect_height_, isMaximized(), window, WorkArea());
    if (places.resize_window && !(places.window == window)) {
        // The next size lays the window out.
        PlaceWindow(places.window);
        return;
    }
    PlaceChildren(cx, client_height, places.preview);
    if (!(places.window == window))
        PlaceWindow(places.window);
}

// A move by the window manager, or a request to it, brings no size event
// with it; a window moved past the work area is put back at once.
void CVistrelDlg::KeepOnWorkArea() {
    if (!isVisible() || (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const FrameRect window = PlaceOf(*this);
    const FrameRect work = WorkArea();
    const FrameRect inside = OnWorkArea(window, aspect_width_, aspect_height_, work);
    if (!(inside == window))
        PlaceWindow(inside);
    else if (maximumSize() != QSize(work.width, work.height))
        PublishSizeHints();  // a screen of another size
}

FrameRect CVistrelDlg::WorkArea() const { return ToFrame(ScreenWorkArea()); }

void CVistrelDlg::PlaceChildren(int cx, int cy, const FrameRect& preview) {
    const int top = kCaptionHeight;
    const int x = cx - kSidePanelWidth;
    const int tabs_height = cy - kListHeight - kAudioHeight - kCaptureHeight - 3 * kGap;
    list_->setGeometry(x, top, kSidePanelWidth, kListHeight);
    tips_->setGeometry(x, top, kSidePanelWidth, kListHeight);
    tabs_->setGeometry(x, top + kListHeight + kGap, kSidePanelWidth, tabs_height);
    bk_->setGeometry(x, top + kListHeight + kGap, kSidePanelWidth, tabs_height);
    const int audio_top = top + kListHeight + kGap + tabs_height + kGap;
    record_->setGeometry(x, audio_top, kSidePanelWidth, kAudioHeight);
    grab_->setGeometry(x, audio_top + kAudioHeight + kGap, kSidePanelWidth, kCaptureHeight);
    show_->setGeometry(0, top + cy - kBottomBarHeight, x, kBottomBarHeight);
    preview_->setGeometry(preview.x, top + preview.y, preview.width, preview.height);
    CentreCountdown();
    edges_->Place();
}

QRect CVistrelDlg::SizingRule(SizingEdge edge, const QRect& dragged) const {
    if (!preview_ || preview_->GetViewCount() == 0 || aspect_width_ <= 0 || aspect_height_ <= 0)
        return dragged;
    const FrameRect work = WorkArea();
    return ToQRect(SizingRect(edge, ToFrame(dragged), aspect_width_, aspect_height_, min_width_, min_height_,
                              work.width, work.height));
}

void CVistrelDlg::Relayout(int aspect_width, int aspect_height) {
    const int from_width = aspect_width_;
    const int from_height = aspect_height_;
    aspect_width_ = aspect_width;
    aspect_height_ = aspect_height;
    if (aspect_width <= 0 || aspect_height <= 0) {
        PublishSizeHints();
        return;
    }
    if (isMaximized()) {
        PublishSizeHints();
        const FrameRect preview = MaximizedPreview(width(), height() - kCaptionHeight, aspect_width, aspect_height);
        preview_->setGeometry(preview.x, kCaptionHeight + preview.y, preview.width, preview.height);
        return;
    }
    const FrameRect window = ToFrame(geometry());
    const std::optional<FrameRect> kept =
        aspect_places_.KeepAndFind(from_width, from_height, window, aspect_width, aspect_height);
    const FrameRect rect = kept ? *kept
                                : RestoredWindow(preview_->width(), preview_->height(), aspect_width, aspect_height,
                                                 min_width_, min_height_, window, WorkArea());
    if (QSize(rect.width, rect.height) == size())
        OnSize(0, width(), height());
    PlaceWindow(rect);
}

void CVistrelDlg::PlaceWindow(const FrameRect& place) {
    aspect_places_.Placed(place);
    // The minimum of the aspect the window leaves must not clamp its place.
    setMinimumSize(minimumSize().boundedTo(LeastSize()));
    setGeometry(ToQRect(place));
    PublishSizeHints();
}

QSize CVistrelDlg::LeastSize() const {
    const FrameSize least = LeastWindow(aspect_width_, aspect_height_, min_width_, min_height_, WorkArea());
    return QSize(least.width, least.height);
}

// The window manager keeps the window at the aspect, no smaller than the
// program would, so that a layout click finds nothing to correct, and no
// larger than the work area.
void CVistrelDlg::PublishSizeHints() {
    setMinimumSize(LeastSize());
    const FrameRect work = WorkArea();
    setMaximumSize(work.width, work.height);
    const bool keeps_aspect = aspect_width_ > 0 && aspect_height_ > 0;
    platform::ui::SetAspectHint(this, {keeps_aspect ? QSize(aspect_width_, aspect_height_) : QSize(),
                                       QSize(kSidePanelWidth, kFrameExtraHeight)});
}

// ---- Messages of the preview ------------------------------------------------

LRESULT CVistrelDlg::OnSetLayout(WPARAM wparam, LPARAM) {
    preview_->ArrangeViews(int(wparam));
    show_->SelectLayoutButton(int(wparam), true);
    return 0;
}

LRESULT CVistrelDlg::OnSetAspect(WPARAM wparam, LPARAM lparam) {
    Relayout(int(wparam), int(lparam));
    update();
    return 0;
}

// Zoom and pan of the camera go; the main picture of picture-in-picture is
// landscape again.
LRESULT CVistrelDlg::OnResetScale(WPARAM wparam, LPARAM) {
    CameraEntry* entry = FindEntryById(int(wparam));
    if (!entry)
        return 0;
    preview_->ResetScale(entry->id);
    const ViewEntry* first = preview_->GetView(0);
    if (first && first->cameraId == entry->id && preview_->GetLayoutMode() == LayoutPip) {
        if (aspect_width_ < aspect_height_)
            Relayout(aspect_height_, aspect_width_);
        update();
    }
    return 0;
}

LRESULT CVistrelDlg::OnViewsChanged(WPARAM, LPARAM) {
    EnablePages();
    return 0;
}

// Outside picture-in-picture every camera's options apply; inside it only
// the main camera's, whichever camera that is; while recording none.
void CVistrelDlg::EnablePages() {
    const bool all = preview_->GetLayoutMode() != LayoutPip;
    const ViewEntry* main = preview_->GetView(0);
    const bool recording = IsRecording();
    for (const auto& entry : entries_)
        if (auto* page = dynamic_cast<CVistrelOptDlg*>(entry->page))
            page->EnableAll(!recording && (all || (main && main->cameraId == entry->id)));
}

// ---- Settings window --------------------------------------------------------

void CVistrelDlg::OpenSettings() {
    CSettingsWnd settings(QStringLiteral("SettingsWindow.xml"), update_info_, update_result_, this, settings_);
    settings_wnd_ = &settings;
    if (settings.Create(GetSafeHwnd(), QStringLiteral("Settings"), UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE))
        settings.ShowModal();
    settings_wnd_ = nullptr;
}
