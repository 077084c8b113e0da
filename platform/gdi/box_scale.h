// Scaled, unturned pictures through libyuv's box filter: a 1080p camera
// picture into a 640x360 view costs about a tenth of the painter's smooth
// transform, and every camera is drawn that way for its view and for the
// recording.
#pragma once

class QImage;
class QPainter;
class QRectF;

namespace platform {

// Draws the whole image into `target` when the painter only moves it, the
// target's edges fall on whole pixels, its size differs from the image's but
// not so far that libyuv's fixed-point steps would misplace pixels, and both
// are 32-bit opaque pictures whose pixels may simply be replaced. False, with
// nothing drawn, otherwise.
bool draw_box_scaled(QPainter& painter, const QImage& image, const QRectF& target);

}  // namespace platform
