// The VA-API entry points the video device loads and the Quick Sync codecs
// call through it, resolved at run time from libva.so.2 and libva-drm.so.2 so
// that the library starts without them.
#pragma once
#include <va/va.h>
#include <va/va_drm.h>
#include <va/va_drmcommon.h>
#include <va/va_vpp.h>

#define VA_CORE_ENTRIES(X)                                                                                             \
    X(vaInitialize)                                                                                                    \
    X(vaTerminate)                                                                                                     \
    X(vaErrorStr)                                                                                                      \
    X(vaMaxNumEntrypoints)                                                                                             \
    X(vaQueryConfigEntrypoints)                                                                                        \
    X(vaCreateSurfaces)                                                                                                \
    X(vaDestroySurfaces)                                                                                               \
    X(vaExportSurfaceHandle)                                                                                           \
    X(vaDeriveImage)                                                                                                   \
    X(vaCreateImage)                                                                                                   \
    X(vaGetImage)                                                                                                      \
    X(vaDestroyImage)                                                                                                  \
    X(vaMapBuffer)                                                                                                     \
    X(vaUnmapBuffer)                                                                                                   \
    X(vaCreateConfig)                                                                                                  \
    X(vaDestroyConfig)                                                                                                 \
    X(vaCreateContext)                                                                                                 \
    X(vaDestroyContext)                                                                                                \
    X(vaCreateBuffer)                                                                                                  \
    X(vaDestroyBuffer)                                                                                                 \
    X(vaBeginPicture)                                                                                                  \
    X(vaRenderPicture)                                                                                                 \
    X(vaEndPicture)                                                                                                    \
    X(vaSyncSurface)

#define VA_DRM_ENTRIES(X) X(vaGetDisplayDRM)

struct va_functions {
#define VA_FUNCTION_FIELD(name) decltype(&::name) name = nullptr;
    VA_CORE_ENTRIES(VA_FUNCTION_FIELD)
    VA_DRM_ENTRIES(VA_FUNCTION_FIELD)
#undef VA_FUNCTION_FIELD
};

// A VA surface as memory ids and the shared record carry it. The id comes
// first, so that a pointer to the record is also the VASurfaceID* that the
// Media SDK runtime reads from a memory id; the image of an open lock
// (or VA_INVALID_ID) sits beside it.
struct va_surface {
    VASurfaceID id;
    VAImage image;
};
