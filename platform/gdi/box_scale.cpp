#include "platform/gdi/box_scale.h"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdint>
#include <libyuv/scale_argb.h>

#include "platform/gdi/exact_turns.h"

namespace platform {
namespace {

constexpr double kTolerance = 1e-4;

bool whole(double v) { return std::abs(v - std::round(v)) < kTolerance; }

// Opaque 32-bit words: RGB32 is opaque by Qt's own rule, so the box filter's
// averages stay opaque too.
bool opaque_words(const QImage& image) { return image.format() == QImage::Format_RGB32; }

bool words(QImage::Format format) {
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

}  // namespace

bool draw_box_scaled(QPainter& painter, const QImage& image, const QRectF& target) {
    const QTransform world = painter.worldTransform();
    if (world.type() > QTransform::TxTranslate || !opaque_words(image))
        return false;
    const QRectF mapped = world.mapRect(target);
    if (!whole(mapped.left()) || !whole(mapped.top()) || !whole(mapped.width()) || !whole(mapped.height()))
        return false;
    const QRect box(int(std::lround(mapped.left())), int(std::lround(mapped.top())), int(std::lround(mapped.width())),
                    int(std::lround(mapped.height())));
    if (box.width() < 1 || box.height() < 1 || box.size() == image.size())
        return false;
    QImage* destination = writable_destination(painter, image);
    if (!destination || !words(destination->format()))
        return false;
    const QRect inside = box & destination->rect();
    if (inside.isEmpty())
        return true;
    // libyuv places the whole scaled picture at the destination pointer and
    // writes only the clip rectangle, given in the picture's coordinates.
    const auto stride = intptr_t(destination->bytesPerLine());
    const auto origin = reinterpret_cast<intptr_t>(destination->bits()) + intptr_t(box.top()) * stride +
                        intptr_t(box.left()) * 4;
    return libyuv::ARGBScaleClip(image.constBits(), int(image.bytesPerLine()), image.width(), image.height(),
                                 reinterpret_cast<uint8_t*>(origin), int(stride), box.width(), box.height(),
                                 inside.left() - box.left(), inside.top() - box.top(), inside.width(),
                                 inside.height(), libyuv::kFilterBox) == 0;
}

}  // namespace platform
