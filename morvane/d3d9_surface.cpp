// The shared ARGB surface of CD3D9Device: made, packed and stretched into.
#include <unistd.h>

#include <cstring>

#include "morvane.h"
#include "morvane/d3d9_device.h"
#include "morvane/common/convert_picture.h"

namespace {

// A format outside the four listed becomes AV_PIX_FMT_NONE; it is not refused here but goes on
// into packed_picture and convert_picture.
AVPixelFormat av_format_of_pack(int format) {
    switch (format) {
    case ARGB_PACK_RGB24: return AV_PIX_FMT_RGB24;
    case ARGB_PACK_BGR24: return AV_PIX_FMT_BGR24;
    case ARGB_PACK_BGRA: return AV_PIX_FMT_BGRA;
    case ARGB_PACK_YUYV422: return AV_PIX_FMT_YUYV422;
    default: return AV_PIX_FMT_NONE;
    }
}

}  // namespace

// Makes the surface in two steps: vaCreateSurfaces allocates it, then vaExportSurfaceHandle gives
// the DMA-BUF descriptors through which it is shared. The new id overwrites argb_.va without
// destroying an older one, so an existing surface has to go through release_argb_surface first.
int CD3D9Device::create_argb_surface(int width, int height) {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CD3D9Device::create_argb_surface", &result, LOG_LEVEL_TRACE);
    trace.start("width: %d, height: %d", width, height);
    argb_.width = width;
    argb_.height = height;
    VASurfaceAttrib attribute{};
    attribute.type = VASurfaceAttribPixelFormat;
    attribute.flags = VA_SURFACE_ATTRIB_SETTABLE;
    attribute.value.type = VAGenericValueTypeInteger;
    attribute.value.value.i = VA_FOURCC_ARGB;  // B, G, R, A in memory
    VASurfaceID id = VA_INVALID_SURFACE;
    if (!display_) {
        trace.error("CreateRenderTarget", "%s", "no device");
        return result = CODEC_ERR_CREATE_SURFACE;
    }
    if (const VAStatus status =
            va_.vaCreateSurfaces(display_, VA_RT_FORMAT_RGB32, unsigned(width), unsigned(height), &id, 1, &attribute, 1)) {
        trace.error("CreateRenderTarget", "vaCreateSurfaces: 0x%0x %s", status, va_.vaErrorStr(status));
        return result = CODEC_ERR_CREATE_SURFACE;
    }
    // The empty braces zero the image, and 0 can be a real VA id, so image_id is set to
    // VA_INVALID_ID by hand.
    argb_.va = {id, {}};
    argb_.va.image.image_id = VA_INVALID_ID;
    // The exported descriptors belong to this process, not to the driver, and stay open until
    // release_argb_surface closes them. If the export fails the surface already exists, which is
    // why this path releases it and the one above does not.
    if (const VAStatus status = va_.vaExportSurfaceHandle(
            display_, id, VA_SURFACE_ATTRIB_MEM_TYPE_DRM_PRIME_2,
            VA_EXPORT_SURFACE_READ_WRITE | VA_EXPORT_SURFACE_COMPOSED_LAYERS, &argb_.prime)) {
        trace.error("CreateRenderTarget", "vaExportSurfaceHandle: 0x%0x %s", status, va_.vaErrorStr(status));
        release_argb_surface();
        return result = CODEC_ERR_CREATE_SURFACE;
    }
    // share is the first object's descriptor itself, not a duplicate: it is closed together with
    // argb_.prime, and whoever reads it must not use it after the release. It is -1 when the
    // export gave no object, since 0 is a valid descriptor.
    argb_.share = argb_.prime.num_objects > 0 ? argb_.prime.objects[0].fd : -1;
    return result;
}

// Undoes create_argb_surface, also after a failed export. Order matters: the descriptors are
// closed, the video processor goes, then the surface, and only then is argb_ reset, because the
// earlier steps read their ids from it.
void CD3D9Device::release_argb_surface() {
    CFTraceVoid trace(owner_, log_, "CD3D9Device::release_argb_surface", LOG_LEVEL_TRACE);
    trace.start("d3dSurface: 0x%p", argb_made() ? static_cast<void*>(&argb_) : nullptr);
    // The descriptor struct has room for four objects, so the second bound keeps the loop inside
    // the array whatever num_objects says.
    for (uint32_t i = 0; i < argb_.prime.num_objects && i < 4; ++i)
        if (argb_.prime.objects[i].fd >= 0)
            close(argb_.prime.objects[i].fd);
    if (argb_made() && display_) {
        release_video_processor();  // its context renders into this surface
        va_.vaDestroySurfaces(display_, &argb_.va.id, 1);
    }
    // Zeroing drops num_objects to 0, so a second release closes nothing twice. The surface id and
    // share then get their own invalid values, because 0 could pass for a real surface or
    // descriptor.
    argb_ = {};
    argb_.va = {VA_INVALID_SURFACE, {}};
    argb_.share = -1;
}

// Writes a picture from main memory into the surface with the CPU: derive an image of the surface,
// map it, copy or convert, then unmap and destroy the image. A source of another size or format
// goes through convert_picture, whose destination is always the full surface.
int CD3D9Device::pack_to_argb_surface(int width, int height, int step, int format, const void* data) {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CD3D9Device::pack_to_argb_surface", &result, LOG_LEVEL_TRACE);
    trace.start("width: %d, height: %d, step: %d, format: %d, data: 0x%p", width, height, step, format, data);
    if (step <= 0)
        return result = CODEC_ERR_INVALID_SIZE;
    if (!data)
        return result = CODEC_ERR_NULL_POINTER;
    VAImage image{};
    image.image_id = VA_INVALID_ID;
    void* bits = nullptr;
    // A derived image shares the surface's own memory, so writing to the mapped bits changes the
    // surface with no upload step. Without a surface the status is preset to an error, which leads
    // to the same LockRect exit as a failed driver call.
    VAStatus status = argb_made() ? va_.vaDeriveImage(display_, argb_.va.id, &image) : VA_STATUS_ERROR_INVALID_SURFACE;
    // A failed map leaves a derived image behind, so it is destroyed here; status keeps the map's
    // error because the destroy result is not stored.
    if (status == VA_STATUS_SUCCESS && (status = va_.vaMapBuffer(display_, image.buf, &bits)) != VA_STATUS_SUCCESS)
        va_.vaDestroyImage(display_, image.image_id);
    if (status != VA_STATUS_SUCCESS) {
        trace.error("LockRect", "0x%0x", status);
        return result = CODEC_ERR_LOCK_RECT;
    }
    auto* target = static_cast<uint8_t*>(bits) + image.offsets[0];
    // The driver chooses the pitch, and it may exceed width x 4 because of alignment.
    const int pitch = int(image.pitches[0]);
    // Each row copies pitch bytes, padding included, so step must be at least pitch or the last
    // row would read past the source. For example, a 1920 pixel BGRA row is 7680 bytes: with step
    // 7680 and pitch 7680 it is copied, but with pitch 8192 it takes the conversion path.
    if (format == ARGB_PACK_BGRA && width == argb_.width && height == argb_.height && step >= pitch) {
        for (int y = 0; y < height; ++y)
            std::memcpy(target + size_t(y) * pitch, static_cast<const uint8_t*>(data) + size_t(y) * step, size_t(pitch));
    } else {
        const auto source = packed_picture(width, height, av_format_of_pack(format), step, data);
        const auto destination = packed_picture(argb_.width, argb_.height, AV_PIX_FMT_BGRA, pitch, target);
        if (!convert_picture(&source, &destination)) {
            trace.error("convert_picture", "%d", CODEC_ERR_SWSCALE);
            result = CODEC_ERR_SWSCALE;
        }
    }
    // Reached after a failed conversion too, so the surface does not stay mapped.
    va_.vaUnmapBuffer(display_, image.buf);
    va_.vaDestroyImage(display_, image.image_id);
    return result;
}

// Draws an NV12 surface into the ARGB surface on the GPU, scaled to fill it.
// create_video_processor has to come first, as vaBeginPicture needs its context.
int CD3D9Device::nv12_to_argb_surface(int source_width, int source_height, const va_surface* nv12) {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CD3D9Device::nv12_to_argb_surface", &result, LOG_LEVEL_TRACE);
    trace.start("width: %d, height: %d, surface: 0x%p", source_width, source_height, static_cast<const void*>(nv12));
    if ((result = create_video_processor(trace)))
        return result;
    if (const VAStatus status = va_.vaBeginPicture(display_, processor_context_, argb_.va.id)) {
        trace.error("BeginScene", "vaBeginPicture: 0x%0x %s", status, va_.vaErrorStr(status));
        return result = CODEC_ERR_BEGIN_SCENE;
    }
    result = run_video_processor(source_width, source_height, nv12, trace);
    // Called even when run_video_processor failed, so that a begun picture is closed. The first
    // error wins: a failure here is reported only if result is still CODEC_OK.
    const VAStatus status = va_.vaEndPicture(display_, processor_context_);
    if (status == VA_STATUS_SUCCESS && result == CODEC_OK) {
        // The renderer reads the surface through its DMA-BUF once we answer.
        if (const VAStatus sync = va_.vaSyncSurface(display_, argb_.va.id)) {
            trace.error("StretchRect", "vaSyncSurface: 0x%0x %s", sync, va_.vaErrorStr(sync));
            result = CODEC_ERR_STRETCH_RECT;
        }
    } else if (status != VA_STATUS_SUCCESS && result == CODEC_OK) {
        trace.error("StretchRect", "vaEndPicture: 0x%0x %s", status, va_.vaErrorStr(status));
        result = CODEC_ERR_STRETCH_RECT;
    }
    return result;
}

// The video-processing context renders into the ARGB surface; it is made on
// the first stretch and lives as long as the surface.
int CD3D9Device::create_video_processor(CFTraceVoid& trace) {
    // Testing the context alone is enough, because it is created after the config and a failure
    // releases both.
    if (processor_context_ != VA_INVALID_ID)
        return CODEC_OK;
    if (!display_ || !argb_made()) {
        trace.error("BeginScene", "%s", "no device or surface");
        return CODEC_ERR_BEGIN_SCENE;
    }
    VAStatus status = va_.vaCreateConfig(display_, VAProfileNone, VAEntrypointVideoProc, nullptr, 0, &processor_config_);
    if (status == VA_STATUS_SUCCESS) {
        VASurfaceID target = argb_.va.id;
        // The context takes the surface's size and names it as render target, so it cannot be kept
        // for a surface made later.
        status = va_.vaCreateContext(display_, processor_config_, argb_.width, argb_.height, VA_PROGRESSIVE, &target, 1,
                                     &processor_context_);
    }
    if (status != VA_STATUS_SUCCESS) {
        trace.error("BeginScene", "video processor: 0x%0x %s", status, va_.vaErrorStr(status));
        // If the config was made but the context failed, this destroys the config and resets both
        // ids, so the next stretch starts afresh.
        release_video_processor();
        return CODEC_ERR_BEGIN_SCENE;
    }
    return CODEC_OK;
}

// The context was built from the config, so it goes first. Ids that are VA_INVALID_ID are skipped,
// which makes this usable after a partial creation and when called twice.
void CD3D9Device::release_video_processor() {
    if (processor_context_ != VA_INVALID_ID)
        va_.vaDestroyContext(display_, processor_context_);
    if (processor_config_ != VA_INVALID_ID)
        va_.vaDestroyConfig(display_, processor_config_);
    processor_context_ = VA_INVALID_ID;
    processor_config_ = VA_INVALID_ID;
}

// Must run between vaBeginPicture and vaEndPicture, which nv12_to_argb_surface provides.
int CD3D9Device::run_video_processor(int source_width, int source_height, const va_surface* nv12,
                                     CFTraceVoid& trace) {
    VAProcPipelineParameterBuffer pipeline{};
    // The two rectangles set the scaling: a 1280 x 720 source on a 1920 x 1080 surface grows by
    // 1.5 each way. With unequal aspect ratios the picture is stretched, not letterboxed.
    // VARectangle holds 16-bit sizes, so width and height must stay below 65536.
    const VARectangle source{0, 0, uint16_t(source_width), uint16_t(source_height)};
    const VARectangle target{0, 0, uint16_t(argb_.width), uint16_t(argb_.height)};
    // A null nv12 becomes an invalid id instead of being dereferenced.
    pipeline.surface = nv12 ? nv12->id : VA_INVALID_SURFACE;
    pipeline.surface_region = &source;
    pipeline.output_region = &target;
    pipeline.output_background_color = 0xff000000;
    pipeline.filter_flags = VA_FILTER_SCALING_FAST;
    VABufferID buffer = VA_INVALID_ID;
    VAStatus status = va_.vaCreateBuffer(display_, processor_context_, VAProcPipelineParameterBufferType,
                                         sizeof pipeline, 1, &pipeline, &buffer);
    if (status == VA_STATUS_SUCCESS) {
        status = va_.vaRenderPicture(display_, processor_context_, &buffer, 1);
        // Destroyed whether or not the render call worked; the result is not stored, so status
        // still describes the render.
        va_.vaDestroyBuffer(display_, buffer);
    }
    if (status != VA_STATUS_SUCCESS) {
        trace.error("StretchRect", "vaRenderPicture: 0x%0x %s", status, va_.vaErrorStr(status));
        return CODEC_ERR_STRETCH_RECT;
    }
    return CODEC_OK;
}
