/*
 * Resizes a window through eight thin child widgets laid over its edges and corners. A left press
 * stores the window's rectangle and the pointer's position; each move then shifts the sides that
 * grip stands for, passes the result through the rule and applies what comes back. The grips get
 * no geometry when constructed, so Place has to run afterwards, and again whenever the window's
 * size or maximized state changes.
 */
#include "vistrel/shell/frame_edges.h"

#include <QMouseEvent>

namespace {

bool MovesLeft(SizingEdge e) {
    return e == SizingEdge::left || e == SizingEdge::top_left || e == SizingEdge::bottom_left;
}
bool MovesRight(SizingEdge e) {
    return e == SizingEdge::right || e == SizingEdge::top_right || e == SizingEdge::bottom_right;
}
bool MovesTop(SizingEdge e) { return e == SizingEdge::top || e == SizingEdge::top_left || e == SizingEdge::top_right; }
bool MovesBottom(SizingEdge e) {
    return e == SizingEdge::bottom || e == SizingEdge::bottom_left || e == SizingEdge::bottom_right;
}

Qt::CursorShape EdgeCursor(SizingEdge e) {
    switch (e) {
    case SizingEdge::left:
    case SizingEdge::right:
        return Qt::SizeHorCursor;
    case SizingEdge::top:
    case SizingEdge::bottom:
        return Qt::SizeVerCursor;
    case SizingEdge::top_left:
    case SizingEdge::bottom_right:
        return Qt::SizeFDiagCursor;
    default:
        return Qt::SizeBDiagCursor;
    }
}

// One grip: it remembers where the drag started and hands every dragged
// rectangle to the rule.
class EdgeGrip : public QWidget {
public:
    EdgeGrip(QWidget* window, SizingEdge edge, const FrameEdges::Rule& rule)
        : QWidget(window), window_(window), edge_(edge), rule_(rule) {
        setCursor(EdgeCursor(edge));
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton || window_->isMaximized())
            return;
        start_ = window_->geometry();
        press_ = e->globalPosition().toPoint();
        dragging_ = true;
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!dragging_)
            return;
        // Measured from the press, not from the last move, so the rule's corrections do not add up
        // over a drag. Global coordinates are needed because the grip moves with the window.
        const QPoint d = e->globalPosition().toPoint() - press_;
        QRect dragged = start_;
        if (MovesLeft(edge_))
            dragged.setLeft(start_.left() + d.x());
        if (MovesRight(edge_))
            dragged.setRight(start_.right() + d.x());
        if (MovesTop(edge_))
            dragged.setTop(start_.top() + d.y());
        if (MovesBottom(edge_))
            dragged.setBottom(start_.bottom() + d.y());
        const QRect next = rule_(edge_, dragged);
        if (next != window_->geometry())
            window_->setGeometry(next);
    }
    void mouseReleaseEvent(QMouseEvent*) override { dragging_ = false; }

private:
    QWidget* window_;
    SizingEdge edge_;
    FrameEdges::Rule rule_;
    QRect start_;
    QPoint press_;
    bool dragging_ = false;
};

}  // namespace

FrameEdges::FrameEdges(QWidget* window, const Rule& rule) {
    // The index is both the enum value and the slot that Grip looks up, so SizingEdge must number
    // 0 to 7 in the order of the table in Place: left, right, top, bottom, top left, top right,
    // bottom left, bottom right.
    for (int i = 0; i < 8; ++i)
        grips_[i] = new EdgeGrip(window, SizingEdge(i), rule);
}

void FrameEdges::Place() {
    QWidget* window = grips_[0]->parentWidget();
    const int w = window->width();
    const int h = window->height();
    const int g = kGrip;
    // The strips stop short of the corners so that no two grips overlap. In a 1000 x 600 window
    // the left strip is 4 x 592 at (0, 4) and the bottom right corner sits at (996, 596).
    const QRect places[8] = {{0, g, g, h - 2 * g},     {w - g, g, g, h - 2 * g}, {g, 0, w - 2 * g, g},
                             {g, h - g, w - 2 * g, g}, {0, 0, g, g},             {w - g, 0, g, g},
                             {0, h - g, g, g},         {w - g, h - g, g, g}};
    const bool sizable = !window->isMaximized();
    for (int i = 0; i < 8; ++i) {
        grips_[i]->setGeometry(places[i]);
        grips_[i]->setVisible(sizable);
        grips_[i]->raise();
    }
}
