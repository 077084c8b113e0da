#include "morvane/common/convert_picture.h"

extern "C" {
#include <libswscale/swscale.h>
}

picture_planes packed_picture(int width, int height, AVPixelFormat format, int stride, const void* data) {
    picture_planes picture{};
    picture.width = width;
    picture.height = height;
    picture.format = format;
    picture.plane_count = 1;
    picture.strides[0] = stride;
    picture.planes[0] = static_cast<uint8_t*>(const_cast<void*>(data));
    return picture;
}

bool convert_picture(const picture_planes* source, const picture_planes* destination) {
    for (int i = 0; i < source->plane_count; ++i)
        if (!source->planes[i])
            return false;
    for (int i = 0; i < destination->plane_count; ++i)
        if (!destination->planes[i])
            return false;
    // Fast bilinear alone lets the colours of the last rows drift by up to
    // four levels when scaling; full-resolution chroma keeps them exact.
    const int flags = SWS_FAST_BILINEAR | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;
    SwsContext* context = sws_getContext(source->width, source->height, source->format, destination->width,
                                         destination->height, destination->format, flags, nullptr, nullptr, nullptr);
    if (!context)
        return false;
    const int rows = sws_scale(context, source->planes, source->strides, 0, source->height, destination->planes,
                               destination->strides);
    sws_freeContext(context);
    return rows == destination->height;
}
