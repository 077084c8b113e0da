#include "platform/gdi/exact_turns.h"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstring>

namespace platform {
namespace {

constexpr double kTolerance = 1e-4;

bool whole(double v) { return std::abs(v - std::round(v)) < kTolerance; }

// -1, 0 or 1 when v is one of them.
bool unit(double v, int* out) {
    for (int u : {-1, 0, 1})
        if (std::abs(v - u) < kTolerance) {
            *out = u;
            return true;
        }
    return false;
}

// A transform that turns by quarters and flips, without scaling: each row
// and column of its linear part holds one 1 or -1.
bool is_quarter_turn(const QTransform& t) {
    int a, b, c, d;
    if (!unit(t.m11(), &a) || !unit(t.m12(), &b) || !unit(t.m21(), &c) || !unit(t.m22(), &d))
        return false;
    if (t.type() > QTransform::TxRotate)
        return false;
    return (b == 0 && c == 0 && a != 0 && d != 0) || (a == 0 && d == 0 && b != 0 && c != 0);
}

// Copies rows of the turned box; each pixel is moved as one fixed-size block.
template <int Bytes>
void copy_turned(const QImage& picture, QImage& out, QPoint first, QPoint step_x, QPoint step_y) {
    const qsizetype stride = picture.bytesPerLine();
    const qsizetype along = step_x.x() * Bytes + step_x.y() * stride;
    for (int y = 0; y < out.height(); ++y) {
        const QPoint start = first + step_y * y;
        const uchar* from = picture.constBits() + start.y() * stride + qsizetype(start.x()) * Bytes;
        uchar* to = out.scanLine(y);
        for (int x = 0; x < out.width(); ++x, from += along, to += Bytes)
            std::memcpy(to, from, Bytes);
    }
}

// The picture turned into a new image of its own format: every target pixel
// takes the source pixel under its centre.
QImage turned(const QImage& picture, const QTransform& to_picture, const QRect& box) {
    QImage out(box.size(), picture.format());
    if (out.isNull())
        return out;
    auto source_of = [&](int x, int y) {
        const QPointF p = to_picture.map(QPointF(x + 0.5, y + 0.5));
        return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
    };
    const QPoint first = source_of(box.left(), box.top());
    const QPoint step_x = source_of(box.left() + 1, box.top()) - first;
    const QPoint step_y = source_of(box.left(), box.top() + 1) - first;
    if (picture.depth() == 24)
        copy_turned<3>(picture, out, first, step_x, step_y);
    else
        copy_turned<4>(picture, out, first, step_x, step_y);
    return out;
}

bool draw_turned(QPainter& painter, const QImage& image, const QRectF& target) {
    const QTransform world = painter.worldTransform();
    if (world.isIdentity() || !is_quarter_turn(world) || (image.depth() != 24 && image.depth() != 32))
        return false;
    if (!whole(target.width()) || !whole(target.height()) || target.width() < 1 || target.height() < 1)
        return false;
    const QRectF mapped = world.mapRect(target);
    if (!whole(mapped.left()) || !whole(mapped.top()))
        return false;
    const QSize size(int(std::lround(target.width())), int(std::lround(target.height())));
    const QImage picture =
        image.size() == size ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (picture.isNull())
        return false;
    const QRect box(int(std::lround(mapped.left())), int(std::lround(mapped.top())),
                    int(std::lround(mapped.width())), int(std::lround(mapped.height())));
    const QTransform to_picture = world.inverted() * QTransform::fromTranslate(-target.left(), -target.top());
    const QImage out = turned(picture, to_picture, box);
    if (out.isNull())
        return false;
    painter.save();
    painter.resetTransform();
    painter.drawImage(box.topLeft(), out);
    painter.restore();
    return true;
}

}  // namespace

void draw_image(QPainter& painter, const QImage& image, const QRectF& target) {
    if (draw_turned(painter, image, target))
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, image);
}

}  // namespace platform
