#include "platform/ui/render_view.h"

#include <QPainter>

namespace platform::ui {

RenderView::RenderView(QWidget* parent) : QWidget(parent), window_(this) {
    // The picture covers the whole view; nothing to erase underneath.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void RenderView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QImage picture = window_.picture();
    if (!picture.isNull())
        painter.drawImage(QPoint(0, 0), picture);
}

}  // namespace platform::ui
