// PNG images compiled into the program (vistrel/res) and the alpha
// premultiplication the panels draw them with.
#pragma once
#include <QImage>

// Loads the resource named "<type>/<id>" (e.g. "PNG/249") into image; false
// for a null image, an unknown resource or data that does not decode.
bool LoadPngResource(QImage* image, int id, const char* type);

// Multiplies blue, green and red of every pixel of a 32-bit image by its
// alpha / 255. The image is marked premultiplied afterwards, so a second call
// leaves it as it is.
void PremultiplyAlpha(QImage* image);
