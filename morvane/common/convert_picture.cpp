/*
 * Converts one picture into another's format and size. convert_picture first offers the pair to
 * convert_to_nv12, which declines whatever it has no row code for; the rest goes through a
 * libswscale context made for that one call, in which set_matrix loads BT.709 coefficients when
 * the YUV side asks for them. The pixel memory on both sides stays the caller's.
 */
#include "morvane/common/convert_picture.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

// The record only borrows `data`. The const is cast away because sources and destinations share
// one type, so a record over read-only memory may only serve as a source. The matrix is left at
// BT.601, the enum's zero value.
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

namespace {

// Packed RGB to NV12 at the same size, the encoder's every picture, has row
// code of its own.
bool convert_to_nv12(const picture_planes& source, const picture_planes& destination) {
    // False means not handled rather than failed: nothing has been written yet, so the caller can
    // still go through libswscale.
    if (destination.format != AV_PIX_FMT_NV12 || destination.plane_count < 2 || source.plane_count != 1 ||
        source.width != destination.width || source.height != destination.height || source.width < 1 ||
        source.height < 1)
        return false;
    morvane::packed_order order;
    switch (source.format) {
    case AV_PIX_FMT_BGR24: order = morvane::packed_order::bgr24; break;
    case AV_PIX_FMT_RGB24: order = morvane::packed_order::rgb24; break;
    case AV_PIX_FMT_BGRA: order = morvane::packed_order::bgra; break;
    default: return false;
    }
    morvane::packed_to_nv12(order, destination.matrix, source.planes[0], source.strides[0], source.width, source.height,
                            {destination.planes[0], destination.strides[0], destination.planes[1],
                             destination.strides[1]});
    return true;
}

// A format without a descriptor counts as not RGB, like the YUV ones.
bool is_rgb(AVPixelFormat format) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    return descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_RGB);
}

// libswscale converts with BT.601 unless told otherwise; the YUV side's
// matrix applies to whichever side that is. False when it cannot be told.
bool set_matrix(SwsContext* context, const picture_planes& source, const picture_planes& destination) {
    const bool source_yuv = !is_rgb(source.format);
    // Two RGB or two non-RGB sides need no matrix here, and BT.601 is what the context already
    // has.
    if (source_yuv == !is_rgb(destination.format) ||
        (source_yuv ? source.matrix : destination.matrix) != morvane::yuv_matrix::bt709)
        return true;
    int* inverse = nullptr;
    int* table = nullptr;
    int source_range = 0, destination_range = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(context, &inverse, &source_range, &table, &destination_range, &brightness, &contrast,
                                 &saturation) < 0)
        return false;
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // The first table describes the source and the second the destination, so only the YUV side's
    // is replaced; the other settings go back as they were read.
    return sws_setColorspaceDetails(context, source_yuv ? bt709 : inverse, source_range, source_yuv ? table : bt709,
                                    destination_range, brightness, contrast, saturation) >= 0;
}

}  // namespace

bool convert_picture(const picture_planes* source, const picture_planes* destination) {
    for (int i = 0; i < source->plane_count; ++i)
        if (!source->planes[i])
            return false;
    for (int i = 0; i < destination->plane_count; ++i)
        if (!destination->planes[i])
            return false;
    if (convert_to_nv12(*source, *destination))
        return true;
    // Fast bilinear alone lets the colours of the last rows drift by up to
    // four levels when scaling; full-resolution chroma keeps them exact.
    const int flags = SWS_FAST_BILINEAR | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;
    SwsContext* context = sws_getContext(source->width, source->height, source->format, destination->width,
                                         destination->height, destination->format, flags, nullptr, nullptr, nullptr);
    if (!context)
        return false;
    // A matrix that cannot be set counts as 0 rows written, so the context is still freed and the
    // comparison below reports the failure.
    const int rows = set_matrix(context, *source, *destination)
                         ? sws_scale(context, source->planes, source->strides, 0, source->height,
                                     destination->planes, destination->strides)
                         : 0;
    sws_freeContext(context);
    return rows == destination->height;
}
