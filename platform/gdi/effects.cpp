/*
 * Paints effects straight onto device context bitmaps or raw surface rows. The blur works on the
 * surface's bytes in two one-dimensional passes that share one kernel, while the gradient and the
 * ellipse go through QPainter. Missing targets and empty areas are ignored without an error.
 */
#include "platform/gdi/effects.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/gdi/device_context.h"
#include "platform/gdi/pixel_centre.h"

namespace platform {
namespace {

// GDI+ takes blur radii up to 255; a larger one would make a kernel of
// gigabytes and a pass that never ends.
constexpr float kMaxBlurRadius = 255.0f;

std::vector<float> gaussian_kernel(float radius) {
    radius = std::min(radius, kMaxBlurRadius);
    // At least one neighbour on either side takes part. Radius 10 gives half 10, sigma 3.33 and 21
    // weights; radius 0.5 gives half 1, sigma 0.5 and weights of about 0.11, 0.79 and 0.11.
    const int half = std::max(1, int(std::ceil(radius)));
    const float sigma = std::max(radius / 3.0f, 0.5f);
    std::vector<float> kernel(size_t(half) * 2 + 1);
    float sum = 0;
    for (int i = -half; i <= half; ++i)
        sum += kernel[size_t(i + half)] = std::exp(-float(i * i) / (2 * sigma * sigma));
    // Weights must add up to 1, or the blur would brighten or darken the picture.
    for (float& k : kernel)
        k /= sum;
    return kernel;
}

// One pass along rows (step = bytes per pixel) or columns (step = stride);
// samples beyond the region repeat its edge pixel.
void blur_pass(uint8_t* first, int lines, int length, int line_step, int step, int channels,
               const std::vector<float>& kernel) {
    const int half = int(kernel.size() / 2);
    // Holds the line's original pixels: results are written in place, and later pixels still need
    // their neighbours' old values.
    std::vector<uint8_t> line(size_t(length) * channels);
    for (int l = 0; l < lines; ++l) {
        uint8_t* base = first + size_t(l) * line_step;
        for (int i = 0; i < length; ++i)
            for (int c = 0; c < channels; ++c)
                line[size_t(i) * channels + c] = base[size_t(i) * step + c];
        for (int i = 0; i < length; ++i)
            for (int c = 0; c < channels; ++c) {
                float acc = 0;
                for (int k = -half; k <= half; ++k) {
                    const int j = std::clamp(i + k, 0, length - 1);
                    acc += kernel[size_t(k + half)] * line[size_t(j) * channels + c];
                }
                // Adding 0.5 rounds to nearest, as the cast alone would cut the fraction off.
                base[size_t(i) * step + c] = uint8_t(std::clamp(acc + 0.5f, 0.0f, 255.0f));
            }
    }
}

// fromRgba keeps the alpha byte; constructing a QColor directly from the word would make it
// opaque.
QColor color_of(uint32_t argb) { return QColor::fromRgba(argb); }

}  // namespace

void blur_region(dib_surface* surface, const RECT& region, float radius) {
    if (!surface->bits || radius <= 0)
        return;
    // Clips the region to the surface, so the passes stay inside the rows. Pixels outside the
    // clipped region are neither read nor changed.
    const int left = std::max(0, int(region.left)), top = std::max(0, int(region.top));
    const int right = std::min(surface->width, int(region.right)), bottom = std::min(surface->height, int(region.bottom));
    if (right <= left || bottom <= top)
        return;
    // With 32 bits the alpha byte is blurred like the colours, which suits premultiplied pixels.
    const int channels = surface->bit_count / 8;
    const int stride = dib_stride(surface->width, surface->bit_count);
    uint8_t* first = surface->bits + size_t(top) * stride + size_t(left) * channels;
    const auto kernel = gaussian_kernel(radius);
    // A two-dimensional Gaussian splits into rows and then columns, costing 2n samples per pixel
    // instead of n * n. The second call swaps the two counts and the two steps to walk down the
    // columns.
    blur_pass(first, bottom - top, right - left, stride, channels, channels, kernel);
    blur_pass(first, right - left, bottom - top, channels, stride, channels, kernel);
}

void fill_vertical_gradient(HDC dc, float x, float y, float w, float h, uint32_t top, uint32_t bottom) {
    QImage* image = dc ? dc->bitmap() : nullptr;
    if (!image || w <= 0 || h <= 0)
        return;
    // The gradient runs in bitmap coordinates from the rectangle's top to its bottom edge, so x
    // plays no part in the colour.
    QLinearGradient gradient(0, y, 0, y + h);
    gradient.setColorAt(0, color_of(top));
    gradient.setColorAt(1, color_of(bottom));
    QPainter painter(image);
    painter.fillRect(QRectF(x, y, w, h), gradient);
}

void draw_in_ellipse(HDC dst, float x, float y, float w, float h, HDC src, int sx, int sy, int sw, int sh) {
    QImage* to = dst ? dst->bitmap() : nullptr;
    const QImage* from = src ? src->bitmap() : nullptr;
    if (!to || !from || w <= 0 || h <= 0 || sw < 1 || sh < 1)
        return;
    QPainter painter(to);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // The lens is a figure, through pixel centres like the border drawn round it.
    QPainterPath lens;
    lens.addEllipse(QRectF(x + kPixelCentre, y + kPixelCentre, w, h));
    painter.setClipPath(lens);
    // The source rectangle is stretched to the full w by h box, and the clip keeps what lies
    // within the ellipse. Unlike the lens, the picture is not shifted by kPixelCentre.
    painter.drawImage(QRectF(x, y, w, h), *from, QRectF(sx, sy, sw, sh));
}

}  // namespace platform
