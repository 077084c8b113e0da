// Pictures drawn by the painter's transform: quarter turns and flips of a
// picture into a box of its own size map every pixel exactly, which Qt's
// smooth transforms do not promise.
#pragma once

class QImage;
class QPainter;
class QRectF;

namespace platform {

// Draws the whole image into `target` (logical coordinates) with the
// painter's transform, smoothly when it is scaled.
void draw_image(QPainter& painter, const QImage& image, const QRectF& target);

// The painter's destination image when a picture may simply replace its
// pixels: an opaque picture laid over them, nothing clipped or faded.
QImage* writable_destination(QPainter& painter, const QImage& image);

}  // namespace platform
