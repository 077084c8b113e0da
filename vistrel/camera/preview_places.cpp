// Where the preview puts its views in each layout: when a camera opens, when
// the layout changes, when the preview is resized and when the main view
// closes. The renderer's camera positions always follow the windows.
#include <algorithm>

#include "vistrel/camera/vistrel_preview_dlg.h"
#include "vistrel/camera/vistrel_video_dlg.h"
#include "vistrel/shell_core/display_ratio.h"
#include "vistrel/shell_core/private_messages.h"

namespace {

QRect ToRect(const ViewBox& box) { return QRect(box.left, box.top, box.Width(), box.Height()); }

ViewBox ToBox(const QRect& rect) { return ViewBox::At(rect.x(), rect.y(), rect.width(), rect.height()); }

void SetFractions(ViewEntry& entry, const ViewFractions& f) {
    entry.left = f.left;
    entry.top = f.top;
    entry.right = f.right;
    entry.bottom = f.bottom;
    entry.view->SetViewRect(float(f.left), float(f.right), float(f.top), float(f.bottom));
}

ViewFractions FractionsOfEntry(const ViewEntry& entry) { return {entry.left, entry.top, entry.right, entry.bottom}; }

}  // namespace

void CVistrelPreviewDlg::PlaceView(ViewEntry& entry, const ViewBox& box, const ViewFractions& fractions) {
    entry.view->setGeometry(ToRect(box));
    SetFractions(entry, fractions);
}

void CVistrelPreviewDlg::PlaceView(ViewEntry& entry, const ViewBox& box) {
    PlaceView(entry, box, FractionsOf(box, clientWidth_, clientHeight_));
}

void CVistrelPreviewDlg::SetPipFrame() {
    clientWidth_ = width();
    clientHeight_ = height();
    GetDisplayRatio(clientWidth_, clientHeight_, &subWidth_, &subHeight_);
    mainRect_ = ViewBox::At(0, 0, clientWidth_, clientHeight_);
}

PipFrame CVistrelPreviewDlg::Frame() const {
    return {mainRect_, subWidth_, subHeight_, aspectWidth_, aspectHeight_};
}

std::vector<ViewBox> CVistrelPreviewDlg::OverlayBoxes(int except) const {
    std::vector<ViewBox> boxes;
    for (int i = 1; i < int(views_.size()); ++i)
        if (i != except)
            boxes.push_back(ToBox(views_[i]->view->geometry()));
    return boxes;
}

void CVistrelPreviewDlg::ShowDividers(bool side, bool quad) {
    sideDivider_->setVisible(side);
    quadDividers_[0]->setVisible(quad);
    quadDividers_[1]->setVisible(quad);
    for (QWidget* divider : {sideDivider_, quadDividers_[0], quadDividers_[1]})
        divider->raise();
}

// ---- A new view -----------------------------------------------------------

void CVistrelPreviewDlg::PlaceMainView(ViewEntry& entry) {
    SetPipFrame();
    PlaceView(entry, mainRect_, {});
    entry.view->lower();
}

void CVistrelPreviewDlg::PlaceNewView(ViewEntry& entry) {
    clientWidth_ = width();
    clientHeight_ = height();
    if (layout_ != LayoutPip && views_.empty())
        entry.view->ClearMainCamera();
    switch (layout_) {
    case LayoutSideBySide:
        PlaceNewSideBySide(entry);
        break;
    case LayoutQuad:
        PlaceNewQuad(entry);
        break;
    default:
        if (views_.empty())
            PlaceMainView(entry);
        else
            PlaceNewOverlay(entry);
        break;
    }
}

// The first free place among the overlays; with none, the overlays are
// stacked down the right edge again and the new one goes below them.
void CVistrelPreviewDlg::PlaceNewOverlay(ViewEntry& entry) {
    SetPipFrame();
    std::optional<ViewBox> slot = FindOverlaySlot(Frame(), OverlayBoxes(-1));
    if (!slot) {
        StackOverlays();
        slot = StackedOverlay(Frame(), int(views_.size()) - 1);
    }
    PlaceView(entry, *slot);
    entry.view->SetAspect(1, aspectWidth_, aspectHeight_);
    entry.view->raise();
}

void CVistrelPreviewDlg::PlaceNewSideBySide(ViewEntry& entry) {
    const int count = int(views_.size());
    if (count >= 2) {
        // No third place side by side.
        PlaceView(entry, ViewBox{}, ViewFractions{0, 0, 0, 0});
        return;
    }
    const SideBySidePlaces places = SideBySideLayout(clientWidth_, clientHeight_, count + 1);
    if (count == 0) {
        entry.view->SetAspect(1, 16, 9);
        PlaceView(entry, places.views[0], {});
        return;
    }
    views_[0]->view->SetAspect(1, 8, 9);
    PlaceView(*views_[0], places.views[0], kHalfFractions[0]);
    sideDivider_->setGeometry(QRect(places.divider.left, places.divider.top, places.divider.Width(),
                                    places.divider.Height()));
    ShowDividers(true, false);
    // The new view takes the right half at once.
    entry.view->SetAspect(1, 8, 9);
    PlaceView(entry, places.views[1], kHalfFractions[1]);
}

void CVistrelPreviewDlg::PlaceNewQuad(ViewEntry& entry) {
    bool taken[4] = {false, false, false, false};
    for (const auto& other : views_)
        if (int quadrant = QuadOf(FractionsOfEntry(*other)); quadrant >= 0)
            taken[quadrant] = true;
    const int free = int(std::find(taken, taken + 4, false) - taken);
    if (free == 4)
        return;
    entry.view->SetAspect(1, 16, 9);
    PlaceView(entry, QuadLayout(clientWidth_, clientHeight_).quadrants[free], kQuadFractions[free]);
}

// ---- A new layout ---------------------------------------------------------

// A new layout starts from plain pictures; the main picture keeps its state
// only when picture-in-picture is left.
void CVistrelPreviewDlg::ResetPictures() {
    for (size_t i = 0; i < views_.size(); ++i) {
        if (i == 0 && layout_ == LayoutPip)
            continue;
        ViewEntry& entry = *views_[i];
        entry.quarterTurn = false;
        entry.rotation = 0;
        entry.view->SetRotation(0, true);
        entry.view->Pan(0, 0, true);
        entry.view->SetScale(false, true);
    }
}

void CVistrelPreviewDlg::ArrangeViews(int layout) {
    JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelPreviewDlg::ArrangeViews enter : %d", layout);
    ResetPictures();
    if (layout != layout_ && layout >= LayoutPip && layout <= LayoutQuad) {
        layout_ = PreviewLayout(layout);
        EndDrag();
        if (layout_ == LayoutSideBySide)
            ArrangeSideBySide();
        else if (layout_ == LayoutQuad)
            ArrangeQuad();
        else
            ArrangePip();
    }
    NotifyParent(WM_MSG_VIEWSCHANGED, 0, 0, false);
    update();
}

// Side by side and quadrants have no main camera and a 16:9 preview.
void CVistrelPreviewDlg::StartTiledLayout() {
    if (!views_.empty())
        views_[0]->view->ClearMainCamera();
    NotifyParent(WM_MSG_SETASPECT, 16, 9, true);
    clientWidth_ = width();
    clientHeight_ = height();
}

void CVistrelPreviewDlg::ArrangeSideBySide() {
    StartTiledLayout();
    const int count = int(views_.size());
    if (count > 2)
        return;  // three or more keep their windows
    const SideBySidePlaces places = SideBySideLayout(clientWidth_, clientHeight_, count);
    if (count == 1) {
        views_[0]->view->SetAspect(1, 16, 9);
        PlaceView(*views_[0], places.views[0], {});
    } else if (count == 2) {
        for (int i = 0; i < 2; ++i) {
            views_[i]->view->SetAspect(1, 8, 9);
            PlaceView(*views_[i], places.views[i], kHalfFractions[i]);
        }
    }
    PlaceDividers();
}

void CVistrelPreviewDlg::ArrangeQuad() {
    StartTiledLayout();
    const QuadPlaces places = QuadLayout(clientWidth_, clientHeight_);
    const int count = std::min(int(views_.size()), kMaxViews);
    for (int i = 0; i < count; ++i) {
        const int quadrant = QuadSlot(count, i);
        views_[i]->view->SetAspect(1, 16, 9);
        PlaceView(*views_[i], places.quadrants[quadrant], kQuadFractions[quadrant]);
    }
    PlaceDividers();
}

void CVistrelPreviewDlg::ArrangePip() {
    ShowDividers(false, false);
    if (views_.empty())
        return;
    ViewEntry& main = *views_[0];
    NotifyParent(WM_MSG_SETASPECT, WPARAM(main.width), LPARAM(main.height), true);
    aspectWidth_ = main.width;
    aspectHeight_ = main.height;
    PlaceMainView(main);
    main.view->SetAspect(0, main.width, main.height);
    main.view->SetMainCamera();
    for (size_t i = 1; i < views_.size(); ++i) {
        views_[i]->view->SetRotation(0, true);
        views_[i]->view->SetAspect(1, aspectWidth_, aspectHeight_);
    }
    StackOverlays();
}

// Every overlay down the right edge at the default size, top to bottom.
void CVistrelPreviewDlg::StackOverlays() {
    for (int i = 1; i < int(views_.size()); ++i) {
        PlaceView(*views_[i], StackedOverlay(Frame(), i - 1));
        views_[i]->view->raise();
    }
}

// ---- A new size -----------------------------------------------------------

void CVistrelPreviewDlg::PlaceDividers() {
    const bool any = !views_.empty();
    if (layout_ == LayoutSideBySide) {
        const SideBySidePlaces places = SideBySideLayout(clientWidth_, clientHeight_, int(views_.size()));
        sideDivider_->setGeometry(ToRect(places.divider));
        ShowDividers(views_.size() == 2, false);
    } else if (layout_ == LayoutQuad) {
        const QuadPlaces places = QuadLayout(clientWidth_, clientHeight_);
        quadDividers_[0]->setGeometry(ToRect(places.horizontal));
        quadDividers_[1]->setGeometry(ToRect(places.vertical));
        ShowDividers(false, any);
    } else {
        ShowDividers(false, false);
    }
}

void CVistrelPreviewDlg::OnSize(UINT, int cx, int cy) {
    // A minimised window has no client area to divide.
    if (cx <= 0 || cy <= 0 || views_.empty())
        return;
    clientWidth_ = cx;
    clientHeight_ = cy;
    if (layout_ == LayoutSideBySide)
        SizeSideBySide();
    else if (layout_ == LayoutQuad)
        SizeQuad();
    else
        SizePip();
    PlaceDividers();
}

void CVistrelPreviewDlg::SizeSideBySide() {
    const int count = std::min(int(views_.size()), 2);
    const SideBySidePlaces places = SideBySideLayout(clientWidth_, clientHeight_, count);
    for (int i = 0; i < count; ++i)
        PlaceView(*views_[i], places.views[i], FractionsOfEntry(*views_[i]));
}

void CVistrelPreviewDlg::SizeQuad() {
    const QuadPlaces places = QuadLayout(clientWidth_, clientHeight_);
    for (const auto& entry : views_)
        if (int quadrant = QuadOf(FractionsOfEntry(*entry)); quadrant >= 0)
            PlaceView(*entry, places.quadrants[quadrant], kQuadFractions[quadrant]);
}

// The main view fills the preview. A maximised main window stacks the
// overlays at the default size; otherwise each keeps its fractions.
void CVistrelPreviewDlg::SizePip() {
    PlaceMainView(*views_[0]);
    if (window()->isMaximized()) {
        StackOverlays();
        return;
    }
    for (size_t i = 1; i < views_.size(); ++i)
        PlaceView(*views_[i], OverlayFromFractions(Frame(), FractionsOfEntry(*views_[i]), false));
}

// The main view closed: the next one fills the preview and the overlays are
// fitted to its aspect where they were.
void CVistrelPreviewDlg::RelayoutAfterClose(bool main_closed) {
    if (views_.empty() || !main_closed || layout_ != LayoutPip)
        return;
    ViewEntry& main = *views_[0];
    UpdateMainAspect(main, false);
    PlaceMainView(main);
    main.view->SetAspect(0, main.width, main.height);
    main.view->SetMainCamera();
    for (size_t i = 1; i < views_.size(); ++i) {
        ViewEntry& entry = *views_[i];
        entry.view->SetAspect(1, aspectWidth_, aspectHeight_);
        PlaceView(entry, OverlayFromFractions(Frame(), FractionsOfEntry(entry), true));
    }
}

// The main camera changed its size: in picture-in-picture it fills the
// preview at its aspect and the overlays start again down the right edge,
// turned on their side with it when it is.
void CVistrelPreviewDlg::RefitAfterMainChange(ViewEntry& main) {
    if (layout_ != LayoutPip) {
        OnSize(0, width(), height());
        return;
    }
    main.view->SetMainCamera();
    UpdateMainAspect(main, false);
    PlaceMainView(main);
    for (size_t i = 1; i < views_.size(); ++i) {
        if (main.quarterTurn)
            views_[i]->view->SetAspect(1, aspectHeight_, aspectWidth_);
        else
            views_[i]->view->SetAspect(1, aspectWidth_, aspectHeight_);
    }
    StackOverlays();
}

void CVistrelPreviewDlg::ResetScale(int camera_id) {
    int index = -1;
    if (ViewEntry* entry = FindById(camera_id, &index)) {
        entry->view->ResetOrientation();
        entry->view->SetScale(false, true);
        entry->view->Pan(0, 0, true);
    }
}
