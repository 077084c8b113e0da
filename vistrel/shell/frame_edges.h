// The grips along the edges and corners of a window without a system frame:
// dragging one resizes the window, each step corrected by the owner's rule.
#pragma once
#include <QRect>
#include <QWidget>
#include <functional>

#include "vistrel/shell_core/frame_sizing.h"

class FrameEdges {
public:
    // The rectangle the window takes for a dragged one.
    using Rule = std::function<QRect(SizingEdge edge, const QRect& dragged)>;
    static constexpr int kGrip = 4;

    FrameEdges(QWidget* window, const Rule& rule);
    // Places the grips along the window's edges, above its other children.
    void Place();
    // The grip of one edge or corner, for tests.
    QWidget* Grip(SizingEdge edge) const { return grips_[int(edge)]; }

private:
    QWidget* grips_[8];  // children of the window
};
