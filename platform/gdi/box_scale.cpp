#include "platform/gdi/box_scale.h"

#include <QImage>
#include <QPainter>
#include <climits>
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

// libyuv walks the scaled picture in 16.16 fixed point from its top-left
// corner, the clipped-off part included, so its step, rounded to 1/65536 of a
// source pixel, strays by up to n/65536 of one after n target pixels. While
// box * box stays within source * 65536 no target pixel moves by a whole one
// from where the painter puts it; the same bound keeps every libyuv offset
// well inside an int. Larger boxes are left to the painter.
bool steps_hold(int source, double box) { return box >= 1 && box * box <= double(source) * 65536.0; }

// libyuv offsets its destination pointer by clip_y * stride in int arithmetic.
bool offsets_hold(const QRect& clip, intptr_t stride) {
    return int64_t(clip.top()) * stride <= INT_MAX && int64_t(clip.left()) * 4 <= INT_MAX;
}

}  // namespace

bool draw_box_scaled(QPainter& painter, const QImage& image, const QRectF& target) {
    const QTransform world = painter.worldTransform();
    if (world.type() > QTransform::TxTranslate || !opaque_words(image))
        return false;
    const QRectF mapped = world.mapRect(target);
    if (!steps_hold(image.width(), mapped.width()) || !steps_hold(image.height(), mapped.height()) ||
        std::abs(mapped.left()) > INT_MAX / 2 || std::abs(mapped.top()) > INT_MAX / 2)
        return false;
    if (!whole(mapped.left()) || !whole(mapped.top()) || !whole(mapped.width()) || !whole(mapped.height()))
        return false;
    const QRect box(int(std::lround(mapped.left())), int(std::lround(mapped.top())), int(std::lround(mapped.width())),
                    int(std::lround(mapped.height())));
    if (box.size() == image.size())
        return false;
    QImage* destination = writable_destination(painter, image);
    if (!destination || !words(destination->format()))
        return false;
    const QRect inside = box & destination->rect();
    if (inside.isEmpty())
        return true;
    // libyuv places the whole scaled picture at the destination pointer and
    // writes only the clip rectangle, given in the picture's coordinates.
    const QRect clip = inside.translated(-box.topLeft());
    const auto stride = intptr_t(destination->bytesPerLine());
    if (!offsets_hold(clip, stride))
        return false;
    const auto origin = reinterpret_cast<intptr_t>(destination->bits()) + intptr_t(box.top()) * stride +
                        intptr_t(box.left()) * 4;
    return libyuv::ARGBScaleClip(image.constBits(), int(image.bytesPerLine()), image.width(), image.height(),
                                 reinterpret_cast<uint8_t*>(origin), int(stride), box.width(), box.height(),
                                 clip.left(), clip.top(), clip.width(), clip.height(), libyuv::kFilterBox) == 0;
}

}  // namespace platform
