// The preview under the mouse: the views pass their mouse events on to it.
// A press selects the camera; in picture-in-picture it moves or resizes an
// overlay or pans the main picture, side by side and in quadrants it pans a
// view or, with Ctrl, drags it onto another place; the wheel zooms, the
// right button resets, and a double click exchanges views.
#include <QCursor>
#include <QMouseEvent>
#include <QWheelEvent>

#include "vistrel/camera/vistrel_preview_dlg.h"
#include "vistrel/camera/vistrel_video_dlg.h"
#include "vistrel/camera/camera_op_guard.h"
#include "vistrel/shell_core/private_messages.h"

namespace {

ViewBox ToBox(const QRect& rect) { return ViewBox::At(rect.x(), rect.y(), rect.width(), rect.height()); }

Qt::CursorShape ZoneCursor(int zone) {
    if (zone == 0 || zone == 3)
        return Qt::SizeFDiagCursor;
    if (zone == 1 || zone == 2)
        return Qt::SizeBDiagCursor;
    return Qt::SizeAllCursor;
}

}  // namespace

int CVistrelPreviewDlg::OverlayAt(const QPoint& p) const {
    for (int i = 1; i < int(views_.size()); ++i)
        if (views_[i]->view->isVisible() && views_[i]->view->geometry().contains(p))
            return i;
    return -1;
}

int CVistrelPreviewDlg::ViewAt(const QPoint& p) const {
    for (int i = 0; i < int(views_.size()); ++i)
        if (views_[i]->view->isVisible() && views_[i]->view->geometry().contains(p))
            return i;
    return -1;
}

void CVistrelPreviewDlg::EndDrag() {
    dragIndex_ = dragCorner_ = -1;
    dragMove_ = dragResize_ = ctrlDrag_ = pan_ = false;
}

void CVistrelPreviewDlg::mousePressEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    if (views_.empty())
        return;
    if (e->button() == Qt::LeftButton) {
        if (layout_ == LayoutPip)
            PipPress(p);
        else
            TiledPress(p, e->modifiers() & Qt::ControlModifier);
    } else if (e->button() == Qt::RightButton) {
        if (layout_ == LayoutPip) {
            PipRightClick(p);
        } else if (int index = ViewAt(p); index >= 0) {
            views_[index]->view->SetScale(false, true);
            views_[index]->view->Pan(0, 0, true);
        }
    }
}

void CVistrelPreviewDlg::mouseMoveEvent(QMouseEvent* e) {
    // A resolution change or the hot-plug thread works on a camera.
    if (!CameraOpGuard.IsFree() || views_.empty())
        return;
    const QPoint p = e->position().toPoint();
    if (pan_ && dragIndex_ >= 0 && dragIndex_ < int(views_.size())) {
        CVistrelVideoDlg* view = views_[dragIndex_]->view;
        // Leaving the view ends the pan.
        if (!view->geometry().contains(p)) {
            EndDrag();
            return;
        }
        const QPoint d = p - lastPoint_;
        view->Pan(d.x(), d.y(), false);
        lastPoint_ = p;
    } else if (layout_ == LayoutPip && (dragMove_ || dragResize_)) {
        PipDrag(p);
    } else if (layout_ == LayoutPip && !ctrlDrag_) {
        ShowZoneCursor(p);
    }
}

void CVistrelPreviewDlg::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    if (layout_ == LayoutPip)
        PipRelease();
    else if (ctrlDrag_)
        TiledRelease(e->position().toPoint());
    EndDrag();
    unsetCursor();
}

void CVistrelPreviewDlg::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint p = e->position().toPoint();
    // Exchanges change what the recording composes: not while it runs.
    if (IsRecording() || views_.size() < 2)
        return;
    if (layout_ == LayoutPip) {
        if (int index = OverlayAt(p); index > 0)
            PipSwap(index);
    } else if (int index = ViewAt(p); index >= 0) {
        TiledDoubleClick(index);
    }
    EndDrag();
}

void CVistrelPreviewDlg::wheelEvent(QWheelEvent* e) {
    const QPoint p = e->position().toPoint();
    // In picture-in-picture only the main picture zooms.
    const int index = layout_ == LayoutPip ? (OverlayAt(p) > 0 ? -1 : ViewAt(p)) : ViewAt(p);
    if (index >= 0) {
        views_[index]->view->SetScale(e->angleDelta().y() > 0, false);
        update();
    }
    e->accept();
}

// ---- Picture-in-picture ---------------------------------------------------

void CVistrelPreviewDlg::ShowZoneCursor(const QPoint& p) {
    const int index = OverlayAt(p);
    if (index > 0)
        setCursor(ZoneCursor(OverlayZone(ToBox(views_[index]->view->geometry()), p.x(), p.y())));
    else if (mainRect_.Contains(p.x(), p.y()))
        setCursor(Qt::SizeAllCursor);
    else
        unsetCursor();
}

void CVistrelPreviewDlg::PipPress(const QPoint& p) {
    const int index = OverlayAt(p);
    NotifyParent(WM_MSG_SELECTCAMERA, WPARAM(views_[index > 0 ? index : 0]->cameraId), 0, false);
    lastPoint_ = pressPoint_ = p;
    if (index > 0) {
        dragRect_ = ToBox(views_[index]->view->geometry());
        const int zone = OverlayZone(dragRect_, p.x(), p.y());
        dragIndex_ = index;
        dragMove_ = zone == kMoveZone;
        dragResize_ = !dragMove_;
        dragCorner_ = dragResize_ ? zone : -1;
        setCursor(ZoneCursor(zone));
    } else if (mainRect_.Contains(p.x(), p.y())) {
        dragIndex_ = 0;
        pan_ = true;
        setCursor(Qt::SizeAllCursor);
    }
}

void CVistrelPreviewDlg::PipDrag(const QPoint& p) {
    if (dragIndex_ <= 0 || dragIndex_ >= int(views_.size()))
        return;
    ViewEntry& entry = *views_[dragIndex_];
    const QPoint d = p - lastPoint_;
    QPoint next = p;
    if (dragResize_) {
        const std::optional<ViewBox> box =
            ResizeOverlay(Frame(), dragRect_, dragCorner_, d.x(), d.y(), OverlayBoxes(dragIndex_));
        if (!box)
            return;
        dragRect_ = *box;
        // The cursor stays on the corner the aspect put it at.
        CornerPoint(dragRect_, dragCorner_, &next.rx(), &next.ry());
    } else {
        const ViewBox box = MoveOverlay(Frame(), dragRect_, d.x(), d.y(), OverlayBoxes(dragIndex_));
        next = lastPoint_ + QPoint(box.left - dragRect_.left, box.top - dragRect_.top);
        dragRect_ = box;
    }
    PlaceView(entry, dragRect_);
    if (next != p)
        QCursor::setPos(mapToGlobal(next));
    lastPoint_ = next;
}

void CVistrelPreviewDlg::PipRelease() {
    if (dragMove_ && dragIndex_ > 0 && dragIndex_ < int(views_.size())) {
        ViewEntry& entry = *views_[dragIndex_];
        PlaceView(entry, SnapOverlay(Frame(), ToBox(entry.view->geometry())));
    } else if (dragResize_ && dragIndex_ > 0 && dragIndex_ < int(views_.size())) {
        PlaceView(*views_[dragIndex_], ToBox(views_[dragIndex_]->view->geometry()));
    }
}

// An overlay goes back to the default size, its right and top edges kept;
// the main picture loses its zoom and pan.
void CVistrelPreviewDlg::PipRightClick(const QPoint& p) {
    const int index = OverlayAt(p);
    if (index > 0) {
        const ViewBox box = ToBox(views_[index]->view->geometry());
        PlaceView(*views_[index], ViewBox{box.right - subWidth_, box.top, box.right, box.top + subHeight_});
    } else if (mainRect_.Contains(p.x(), p.y())) {
        views_[0]->view->SetScale(false, true);
        views_[0]->view->Pan(0, 0, true);
    }
}

// The overlay becomes the main picture and the old main picture takes the
// overlay's place; every overlay starts again plain, down the right edge.
void CVistrelPreviewDlg::PipSwap(int index) {
    const ViewFractions overlay_place{views_[index]->left, views_[index]->top, views_[index]->right,
                                      views_[index]->bottom};
    std::swap(views_[0], views_[index]);
    ViewEntry& main = *views_[0];
    views_[index]->left = overlay_place.left;
    views_[index]->top = overlay_place.top;
    views_[index]->right = overlay_place.right;
    views_[index]->bottom = overlay_place.bottom;
    if (main.width * aspectHeight_ != main.height * aspectWidth_) {
        UpdateMainAspect(main, true);
        main.quarterTurn = false;
        main.rotation = 0;
    }
    PlaceMainView(main);
    main.view->SetAspect(0, main.width, main.height);
    main.view->SetRotation(main.rotation, true);
    main.view->SetMainCamera();
    for (size_t i = 1; i < views_.size(); ++i) {
        views_[i]->view->SetAspect(1, aspectWidth_, aspectHeight_);
        views_[i]->view->SetRotation(0, true);
        views_[i]->view->SetScale(false, true);
    }
    StackOverlays();
    NotifyParent(WM_MSG_VIEWSCHANGED, 0, 0, false);
}

// ---- Side by side and quadrants -------------------------------------------

void CVistrelPreviewDlg::TiledPress(const QPoint& p, bool ctrl) {
    const int index = ViewAt(p);
    if (index < 0)
        return;
    NotifyParent(WM_MSG_SELECTCAMERA, WPARAM(views_[index]->cameraId), 0, false);
    dragIndex_ = index;
    dragRect_ = ToBox(views_[index]->view->geometry());
    lastPoint_ = pressPoint_ = p;
    ctrlDrag_ = ctrl;
    pan_ = !ctrl;
}

// A Ctrl-drag released over another view exchanges the two; in quadrants it
// may also move the view into a quadrant that nobody holds. Otherwise the
// view stays where it was.
void CVistrelPreviewDlg::TiledRelease(const QPoint& p) {
    if (dragIndex_ < 0 || dragIndex_ >= int(views_.size()))
        return;
    const QPoint d = p - pressPoint_;
    const ViewBox moved = dragRect_.Shifted(d.x(), d.y());
    if (!ExchangeAt(dragIndex_, moved) && layout_ == LayoutQuad)
        MoveToFreeQuadrant(dragIndex_, moved);
}

bool CVistrelPreviewDlg::ExchangeAt(int index, const ViewBox& moved) {
    for (int i = 0; i < int(views_.size()); ++i) {
        const ViewBox other = ToBox(views_[i]->view->geometry());
        if (i != index && !other.IsEmpty() && moved.Contains(other.CentreX(), other.CentreY())) {
            ExchangeViews(index, i);
            return true;
        }
    }
    return false;
}

bool CVistrelPreviewDlg::MoveToFreeQuadrant(int index, const ViewBox& moved) {
    const QuadPlaces places = QuadLayout(clientWidth_, clientHeight_);
    for (int q = 0; q < 4; ++q) {
        const int x = clientWidth_ * (q % 2 ? 3 : 1) / 4;
        const int y = clientHeight_ * (q / 2 ? 3 : 1) / 4;
        if (!moved.Contains(x, y) || ViewAt(QPoint(x, y)) >= 0)
            continue;
        PlaceView(*views_[index], places.quadrants[q], kQuadFractions[q]);
        return true;
    }
    return false;
}

// Two views exchange their windows' places, their fractions and their
// places in the table.
void CVistrelPreviewDlg::ExchangeViews(int a, int b) {
    ViewEntry& first = *views_[a];
    ViewEntry& second = *views_[b];
    const QPoint first_place = first.view->pos();
    const ViewFractions first_fractions{first.left, first.top, first.right, first.bottom};
    first.view->move(second.view->pos());
    PlaceView(first, ToBox(first.view->geometry()), {second.left, second.top, second.right, second.bottom});
    second.view->move(first_place);
    PlaceView(second, ToBox(second.view->geometry()), first_fractions);
    std::swap(views_[a], views_[b]);
}

void CVistrelPreviewDlg::TiledDoubleClick(int index) {
    if (layout_ == LayoutSideBySide) {
        if (index >= 1 && views_.size() == 2)
            ExchangeViews(0, 1);
        return;
    }
    // Quadrants: the clicked view goes to the top-left.
    const int holder = ViewAt(QPoint(clientWidth_ / 4, clientHeight_ / 4));
    if (holder == index)
        return;
    if (holder >= 0)
        ExchangeViews(index, holder);
    else
        PlaceView(*views_[index], QuadLayout(clientWidth_, clientHeight_).quadrants[0], kQuadFractions[0]);
}
