#include "platform/gdi/exact_turns.h"

#include "platform/gdi/box_scale.h"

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

// Where the pixels of a turned box come from: the source pixel under the
// first target pixel's centre, and the source steps along a target row and
// down a target column (each one pixel along one source axis).
struct remap {
    QRect box;  // in the destination
    QPoint at;  // where the box's top-left pixel is written
    QPoint first, step_x, step_y;
};

remap remap_of(const QTransform& to_picture, const QRect& box, QPoint at) {
    auto source_of = [&](int x, int y) {
        const QPointF p = to_picture.map(QPointF(x + 0.5, y + 0.5));
        return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
    };
    const QPoint first = source_of(box.left(), box.top());
    return {box, at, first, source_of(box.left() + 1, box.top()) - first,
            source_of(box.left(), box.top() + 1) - first};
}

// Pixel layouts read and written by the remap: 32-bit words (opaque), B,G,R
// bytes and R,G,B bytes.
enum class layout { word, bgr, rgb };

bool layout_of(QImage::Format format, layout* out) {
    switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied: *out = layout::word; return true;
    case QImage::Format_BGR888: *out = layout::bgr; return true;
    case QImage::Format_RGB888: *out = layout::rgb; return true;
    default: return false;
    }
}

template <layout L>
constexpr int bytes_of() {
    return L == layout::word ? 4 : 3;
}

// 0xAARRGGBB; bytes without alpha read as opaque.
template <layout L>
uint32_t read_pixel(const uchar* p) {
    if constexpr (L == layout::word) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    } else if constexpr (L == layout::bgr) {
        return 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    } else {
        return 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
}

template <layout L>
void write_pixel(uchar* p, uint32_t v) {
    if constexpr (L == layout::word) {
        std::memcpy(p, &v, 4);
    } else if constexpr (L == layout::bgr) {
        p[0] = uchar(v), p[1] = uchar(v >> 8), p[2] = uchar(v >> 16);
    } else {
        p[0] = uchar(v >> 16), p[1] = uchar(v >> 8), p[2] = uchar(v);
    }
}

// Every pixel of the box from the picture, row by row of the destination,
// with `alpha` added to each.
template <layout From, layout To>
void copy_turned(const QImage& picture, QImage& out, const remap& m, uint32_t alpha) {
    constexpr int in = bytes_of<From>(), to_bytes = bytes_of<To>();
    const qsizetype stride = picture.bytesPerLine();
    const qsizetype along = m.step_x.x() * in + m.step_x.y() * stride;
    for (int y = 0; y < m.box.height(); ++y) {
        const QPoint start = m.first + m.step_y * y;
        const uchar* from = picture.constBits() + start.y() * stride + qsizetype(start.x()) * in;
        uchar* to = out.scanLine(m.at.y() + y) + qsizetype(m.at.x()) * to_bytes;
        for (int x = 0; x < m.box.width(); ++x, from += along, to += to_bytes)
            write_pixel<To>(to, read_pixel<From>(from) | alpha);
    }
}

template <layout From>
void copy_turned_to(layout to, const QImage& picture, QImage& out, const remap& m, uint32_t alpha) {
    switch (to) {
    case layout::word: return copy_turned<From, layout::word>(picture, out, m, alpha);
    case layout::bgr: return copy_turned<From, layout::bgr>(picture, out, m, alpha);
    case layout::rgb: return copy_turned<From, layout::rgb>(picture, out, m, alpha);
    }
}

void copy_turned(layout from, layout to, const QImage& picture, QImage& out, const remap& m, uint32_t alpha) {
    switch (from) {
    case layout::word: return copy_turned_to<layout::word>(to, picture, out, m, alpha);
    case layout::bgr: return copy_turned_to<layout::bgr>(to, picture, out, m, alpha);
    case layout::rgb: return copy_turned_to<layout::rgb>(to, picture, out, m, alpha);
    }
}

// A picture turned by quarters (and flipped) into a box of its own size maps
// each pixel exactly, straight into the destination; smooth transforms do
// not promise that on every surface.
bool draw_turned(QPainter& painter, const QImage& image, const QRectF& target) {
    const QTransform world = painter.worldTransform();
    if (world.isIdentity() || !is_quarter_turn(world) || !whole(target.width()) || !whole(target.height()) ||
        image.width() != int(std::lround(target.width())) || image.height() != int(std::lround(target.height())))
        return false;
    layout from, to;
    if (!layout_of(image.format(), &from))
        return false;
    const QRectF mapped = world.mapRect(target);
    if (!whole(mapped.left()) || !whole(mapped.top()))
        return false;
    const QRect box(int(std::lround(mapped.left())), int(std::lround(mapped.top())), int(std::lround(mapped.width())),
                    int(std::lround(mapped.height())));
    const QTransform to_picture = world.inverted() * QTransform::fromTranslate(-target.left(), -target.top());
    QImage* destination = writable_destination(painter, image);
    if (destination && layout_of(destination->format(), &to)) {
        const QRect inside = box & destination->rect();
        if (!inside.isEmpty())
            copy_turned(from, to, image, *destination, remap_of(to_picture, inside, inside.topLeft()), 0xFF000000u);
        return true;
    }
    // Anything else the painter lays: the turned picture as an image of its own.
    QImage out(box.size(), image.format());
    if (out.isNull())
        return false;
    copy_turned(from, from, image, out, remap_of(to_picture, box, QPoint(0, 0)), 0);
    painter.save();
    painter.resetTransform();
    painter.drawImage(box.topLeft(), out);
    painter.restore();
    return true;
}

}  // namespace

QImage* writable_destination(QPainter& painter, const QImage& image) {
    QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Image || image.hasAlphaChannel() || painter.hasClipping() ||
        painter.opacity() < 1.0)
        return nullptr;
    const auto mode = painter.compositionMode();
    if (mode != QPainter::CompositionMode_SourceOver && mode != QPainter::CompositionMode_Source)
        return nullptr;
    return static_cast<QImage*>(device);
}

void draw_image(QPainter& painter, const QImage& image, const QRectF& target) {
    if (draw_turned(painter, image, target) || draw_box_scaled(painter, image, target))
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, image);
}

}  // namespace platform
