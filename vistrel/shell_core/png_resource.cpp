/*
 * Decodes embedded PNG data into a QImage and premultiplies colour by alpha in place.
 */
#include "vistrel/shell_core/png_resource.h"

#include <string>

#include "common/embedded_resource.h"

extern const embedded_resource vistrel_png_resources[];

// The image is emptied before the lookup, so an unknown id does not leave the previous picture in
// it.
bool LoadPngResource(QImage* image, int id, const char* type) {
    if (!image)
        return false;
    *image = QImage();
    const std::string name = std::string(type ? type : "") + "/" + std::to_string(id);
    const embedded_resource* resource = find_resource(vistrel_png_resources, name.c_str());
    if (!resource)
        return false;
    return image->loadFromData(resource->data, int(resource->size));
}

void PremultiplyAlpha(QImage* image) {
    if (!image || image->depth() != 32 || image->format() == QImage::Format_ARGB32_Premultiplied)
        return;
    for (int y = 0; y < image->height(); ++y) {
        uchar* pixel = image->scanLine(y);
        for (int x = 0; x < image->width(); ++x, pixel += 4) {
            const unsigned alpha = pixel[3];
            for (int c = 0; c < 3; ++c)
                pixel[c] = uchar(pixel[c] * alpha / 255);
        }
    }
    // Changes only the format label; a converting call would multiply the pixels a second time.
    if (image->format() == QImage::Format_ARGB32)
        image->reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
}
