// A fake libva and libva-drm: one display, surfaces and images kept in memory,
// video processing that stretches NV12 into RGB with real pixels. Every call
// is recorded and can be made to fail through the shared state.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include <va/va.h>
#include <va/va_drm.h>
#include <va/va_drmcommon.h>
#include <va/va_vpp.h>

#include "tests/morvane/quicksync/fake_color.h"
#include "tests/morvane/quicksync/fake_drivers.h"

// Exports libva entry points over in-memory maps: surfaces live in the shared state, where tests
// can inspect them, while buffers and contexts stay private here. One counter hands out all ids,
// and an image is not stored itself but found through its buffer, whose id is one lower. For video
// processing, vaCreateBuffer copies the pipeline parameters, vaBeginPicture picks the target and
// vaRenderPicture stretches the pixels at once, so vaEndPicture and vaSyncSurface have no pixel
// work left. Functions that touch the maps hold the state mutex throughout.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Backs images as well as parameter buffers. Exactly one field is meaningful: vaMapBuffer uses the
// surface if it is set and the bytes otherwise.
struct Buffer {
    VASurfaceID surface = VA_INVALID_SURFACE;  // a derived image maps the surface's own bytes
    std::vector<uint8_t> bytes;                // otherwise its own
};

// Remembers where vaRenderPicture draws; vaBeginPicture replaces the target for each picture.
struct Context {
    VASurfaceID target = VA_INVALID_SURFACE;
};

fake::VaState g_state_object;
fake::VaState* const g_state = &g_state_object;
std::map<VABufferID, Buffer> g_buffers;
std::map<VAContextID, Context> g_contexts;
// Shared by surfaces, images, buffers, configs and contexts, so no two kinds have the same id.
// fake_va_reset leaves it running, which keeps ids from before a reset from matching new objects.
unsigned g_next_id = 1;
int g_display_token;

// Records `call` and answers with its scripted status.
VAStatus scripted(const char* call) { return VAStatus(g_state->script.answer(call)); }

// Rounds up to a multiple of `step`: align(400, 64) is 463 / 64 * 64 = 448, and 448 stays 448.
int align(int value, int step) { return (value + step - 1) / step * step; }

// Builds a zero-filled surface. An NV12 one of 100x50 gets pitch 128, chroma at 128 * 50 = 6400
// and 12800 bytes in all.
fake::VaSurface make_surface(unsigned fourcc, int width, int height) {
    fake::VaSurface s{fourcc, width, height, 0, 0, {}};
    const int bytes_per_pixel = fourcc == VA_FOURCC_ARGB ? 4 : fourcc == VA_FOURCC_YUY2 ? 2 : 1;
    s.pitch = align(width * bytes_per_pixel, 64);  // wider than a row, as drivers make them
    s.uv_offset = s.pitch * height;
    // Doubling the luma size for the 4:2:0 formats leaves more room than chroma needs, which is
    // half as many rows at the same pitch.
    const size_t size = size_t(s.pitch) * height * (fourcc == VA_FOURCC_NV12 || fourcc == VA_FOURCC_YV12 ? 2 : 1);
    s.bytes.assign(size, 0);
    return s;
}

// Describes the surface's memory layout to the caller. NV12 chroma shares the luma pitch and
// starts at uv_offset; the first plane's offset stays 0.
VAImage image_of(const fake::VaSurface& s, VAImageID id, VABufferID buffer) {
    VAImage image{};
    image.image_id = id;
    image.buf = buffer;
    image.format.fourcc = s.fourcc;
    image.width = uint16_t(s.width);
    image.height = uint16_t(s.height);
    image.data_size = unsigned(s.bytes.size());
    image.num_planes = s.fourcc == VA_FOURCC_NV12 ? 2 : 1;
    image.pitches[0] = image.pitches[1] = unsigned(s.pitch);
    image.offsets[1] = unsigned(s.uv_offset);
    return image;
}

// Nearest-neighbour stretch of the source rectangle of an NV12 surface over an ARGB one.
void stretch(const fake::VaSurface& source, const VARectangle& region, fake::VaSurface& target) {
    for (int y = 0; y < target.height; ++y)
        for (int x = 0; x < target.width; ++x) {
            // Multiplying before dividing keeps the fraction until the end: with region x 10 and
            // width 100 over a target 50 wide, x = 3 reads column 10 + 300 / 50 = 16.
            const int sx = region.x + x * region.width / target.width;
            const int sy = region.y + y * region.height / target.height;
            const uint8_t* luma = source.bytes.data() + size_t(sy) * source.pitch + sx;
            // One U and V pair serves a 2x2 block, so the row is halved and the column rounded
            // down to even: sx 17 reads the pair at 16 and 17.
            const uint8_t* chroma = source.bytes.data() + source.uv_offset + size_t(sy / 2) * source.pitch + (sx & ~1);
            fake::yuv_to_bgra(*luma, chroma[0], chroma[1], target.bytes.data() + size_t(y) * target.pitch + x * 4);
        }
}

}  // namespace

FAKE_EXPORT fake::VaState* fake_va_state() { return g_state; }

// Drops the surfaces, buffers and contexts, so pointers from vaMapBuffer and ids handed out
// earlier are no longer valid.
FAKE_EXPORT void fake_va_reset() {
    std::lock_guard lock(g_state->mutex);
    g_state->script = {};
    g_state->offer_video_proc = true;
    g_state->surfaces.clear();
    g_state->surfaces_made = 0;
    g_buffers.clear();
    g_contexts.clear();
}

// The file descriptor is ignored. This call has no status to return, so any nonzero scripted
// answer turns into a null display.
FAKE_EXPORT VADisplay vaGetDisplayDRM(int) {
    std::lock_guard lock(g_state->mutex);
    return scripted("vaGetDisplayDRM") ? nullptr : &g_display_token;
}

FAKE_EXPORT VAStatus vaInitialize(VADisplay, int* major, int* minor) {
    std::lock_guard lock(g_state->mutex);
    *major = 1;
    *minor = 17;
    return scripted("vaInitialize");
}

FAKE_EXPORT VAStatus vaTerminate(VADisplay) {
    std::lock_guard lock(g_state->mutex);
    return scripted("vaTerminate");
}

FAKE_EXPORT const char* vaErrorStr(VAStatus status) { return status ? "fake failure" : "success"; }

// An upper bound for the caller's array; vaQueryConfigEntrypoints writes at most two entries.
FAKE_EXPORT int vaMaxNumEntrypoints(VADisplay) { return 4; }

// Decoding is listed for whatever profile is asked, and video processing only while
// offer_video_proc is set, so a test can act out a driver without it. The list is filled even when
// the scripted status is a failure.
FAKE_EXPORT VAStatus vaQueryConfigEntrypoints(VADisplay, VAProfile, VAEntrypoint* list, int* count) {
    std::lock_guard lock(g_state->mutex);
    *count = 0;
    list[(*count)++] = VAEntrypointVLD;
    if (g_state->offer_video_proc)
        list[(*count)++] = VAEntrypointVideoProc;
    return scripted("vaQueryConfigEntrypoints");
}

FAKE_EXPORT VAStatus vaCreateSurfaces(VADisplay, unsigned format, unsigned width, unsigned height,
                                      VASurfaceID* surfaces, unsigned count, VASurfaceAttrib* attributes,
                                      unsigned attribute_count) {
    std::lock_guard lock(g_state->mutex);
    // A scripted failure creates nothing and leaves the caller's ids unwritten.
    if (const VAStatus status = scripted("vaCreateSurfaces"))
        return status;
    // The render format gives a default, which a pixel format attribute overrides below; if
    // several are passed, the last wins.
    unsigned fourcc = format == VA_RT_FORMAT_RGB32 ? VA_FOURCC_ARGB : VA_FOURCC_NV12;
    for (unsigned i = 0; i < attribute_count; ++i)
        if (attributes[i].type == VASurfaceAttribPixelFormat)
            fourcc = unsigned(attributes[i].value.value.i);
    for (unsigned i = 0; i < count; ++i) {
        surfaces[i] = g_next_id++;
        g_state->surfaces[surfaces[i]] = make_surface(fourcc, int(width), int(height));
        // Counts creations and is not lowered by vaDestroySurfaces, so tests can tell reuse from
        // reallocation.
        ++g_state->surfaces_made;
    }
    return VA_STATUS_SUCCESS;
}

// Stops at the first unknown id, such as one destroyed twice, with the surfaces before it already
// gone. The script is asked, and the call recorded, only when all ids were known.
FAKE_EXPORT VAStatus vaDestroySurfaces(VADisplay, VASurfaceID* surfaces, int count) {
    std::lock_guard lock(g_state->mutex);
    for (int i = 0; i < count; ++i)
        if (!g_state->surfaces.erase(surfaces[i]))
            return VA_STATUS_ERROR_INVALID_SURFACE;
    return scripted("vaDestroySurfaces");
}

FAKE_EXPORT VAStatus vaExportSurfaceHandle(VADisplay, VASurfaceID surface, uint32_t, uint32_t, void* descriptor) {
    std::lock_guard lock(g_state->mutex);
    if (const VAStatus status = scripted("vaExportSurfaceHandle"))
        return status;
    // at() throws std::out_of_range for an unknown id instead of returning a VA error.
    const auto& s = g_state->surfaces.at(surface);
    auto* prime = static_cast<VADRMPRIMESurfaceDescriptor*>(descriptor);
    *prime = {};
    prime->fourcc = s.fourcc;
    prime->width = uint32_t(s.width);
    prime->height = uint32_t(s.height);
    prime->num_objects = 1;
    // Each export opens a new, real descriptor that the caller must close. No pixels are written
    // to it; only the size and layout fields describe the surface.
    prime->objects[0].fd = memfd_create("fake-prime", MFD_CLOEXEC);
    prime->objects[0].size = uint32_t(s.bytes.size());
    prime->num_layers = 1;
    prime->layers[0].num_planes = 1;
    prime->layers[0].pitch[0] = uint32_t(s.pitch);
    return VA_STATUS_SUCCESS;
}

FAKE_EXPORT VAStatus vaDeriveImage(VADisplay, VASurfaceID surface, VAImage* image) {
    std::lock_guard lock(g_state->mutex);
    if (const VAStatus status = scripted("vaDeriveImage"))
        return status;
    const auto found = g_state->surfaces.find(surface);
    if (found == g_state->surfaces.end())
        return VA_STATUS_ERROR_INVALID_SURFACE;
    // The buffer takes its id right before the image does, under the same lock. vaDestroyImage
    // depends on this to find the buffer as image - 1.
    const VABufferID buffer = g_next_id++;
    // Stores the id rather than a pointer, so mapping the image reads and writes the surface's
    // current bytes.
    g_buffers[buffer].surface = surface;
    *image = image_of(found->second, g_next_id++, buffer);
    return VA_STATUS_SUCCESS;
}

FAKE_EXPORT VAStatus vaCreateImage(VADisplay, VAImageFormat* format, int width, int height, VAImage* image) {
    std::lock_guard lock(g_state->mutex);
    if (const VAStatus status = scripted("vaCreateImage"))
        return status;
    // Built only for its layout and zeroed bytes; it is not registered as a surface and does not
    // count in surfaces_made.
    const fake::VaSurface shape = make_surface(format->fourcc, width, height);
    const VABufferID buffer = g_next_id++;
    g_buffers[buffer].bytes = shape.bytes;
    *image = image_of(shape, g_next_id++, buffer);
    return VA_STATUS_SUCCESS;
}

FAKE_EXPORT VAStatus vaGetImage(VADisplay, VASurfaceID surface, int x, int y, unsigned width, unsigned height,
                                VAImageID image) {
    std::lock_guard lock(g_state->mutex);
    if (const VAStatus status = scripted("vaGetImage"))
        return status;
    const auto& s = g_state->surfaces.at(surface);
    // Images made by vaCreateImage carry the id after their buffer's.
    Buffer& target = g_buffers.at(image - 1);
    // Follows make_surface's pitch rule for 4-byte pixels, so rows line up when `width` is the
    // width the image was created with: 100 pixels give 448 bytes.
    const int pitch = align(int(width) * 4, 64);
    // Rows past the bottom of the surface are left out: y 1072 and height 16 on a 1080-row surface
    // copy 8 rows, and the rest of the image keeps its old bytes.
    for (unsigned row = 0; row < height && int(row) + y < s.height; ++row)
        std::memcpy(target.bytes.data() + row * pitch, s.bytes.data() + size_t(row + y) * s.pitch + x * 4, width * 4);
    return VA_STATUS_SUCCESS;
}

FAKE_EXPORT VAStatus vaDestroyImage(VADisplay, VAImageID image) {
    std::lock_guard lock(g_state->mutex);
    // Frees the image's buffer as well, so callers need no vaDestroyBuffer for it. A derived
    // image's surface stays alive.
    g_buffers.erase(image - 1);
    return scripted("vaDestroyImage");
}

// Hands out a direct pointer into the vector, which lasts only as long as the buffer or surface
// behind it.
FAKE_EXPORT VAStatus vaMapBuffer(VADisplay, VABufferID buffer, void** bits) {
    std::lock_guard lock(g_state->mutex);
    if (const VAStatus status = scripted("vaMapBuffer"))
        return status;
    Buffer& b = g_buffers.at(buffer);
    *bits = b.surface != VA_INVALID_SURFACE ? g_state->surfaces.at(b.surface).bytes.data() : b.bytes.data();
    return VA_STATUS_SUCCESS;
}

// Writes through the mapped pointer have already reached the bytes, so there is nothing to copy
// back.
FAKE_EXPORT VAStatus vaUnmapBuffer(VADisplay, VABufferID) {
    std::lock_guard lock(g_state->mutex);
    return scripted("vaUnmapBuffer");
}

FAKE_EXPORT VAStatus vaCreateConfig(VADisplay, VAProfile, VAEntrypoint, VAConfigAttrib*, int, VAConfigID* config) {
    std::lock_guard lock(g_state->mutex);
    *config = g_next_id++;
    return scripted("vaCreateConfig");
}

FAKE_EXPORT VAStatus vaDestroyConfig(VADisplay, VAConfigID) {
    std::lock_guard lock(g_state->mutex);
    return scripted("vaDestroyConfig");
}

FAKE_EXPORT VAStatus vaCreateContext(VADisplay, VAConfigID, int, int, int, VASurfaceID* targets, int,
                                     VAContextID* context) {
    std::lock_guard lock(g_state->mutex);
    *context = g_next_id++;
    // Reads the first target unconditionally, so callers must pass at least one surface.
    g_contexts[*context].target = targets[0];
    return scripted("vaCreateContext");
}

FAKE_EXPORT VAStatus vaDestroyContext(VADisplay, VAContextID context) {
    std::lock_guard lock(g_state->mutex);
    g_contexts.erase(context);
    return scripted("vaDestroyContext");
}

// Copies size * count bytes, so the caller may reuse `data` afterwards. Pointers inside the data
// are copied as they are, and what they point to must live until vaRenderPicture.
FAKE_EXPORT VAStatus vaCreateBuffer(VADisplay, VAContextID, VABufferType, unsigned size, unsigned count, void* data,
                                    VABufferID* buffer) {
    std::lock_guard lock(g_state->mutex);
    *buffer = g_next_id++;
    const auto* bytes = static_cast<const uint8_t*>(data);
    g_buffers[*buffer].bytes.assign(bytes, bytes + size_t(size) * count);
    return scripted("vaCreateBuffer");
}

FAKE_EXPORT VAStatus vaDestroyBuffer(VADisplay, VABufferID buffer) {
    std::lock_guard lock(g_state->mutex);
    g_buffers.erase(buffer);
    return scripted("vaDestroyBuffer");
}

// Must come before vaRenderPicture, which draws into the target set here; a context id that was
// never created throws.
FAKE_EXPORT VAStatus vaBeginPicture(VADisplay, VAContextID context, VASurfaceID target) {
    std::lock_guard lock(g_state->mutex);
    g_contexts.at(context).target = target;
    return scripted("vaBeginPicture");
}

// Draws each buffer in turn over the whole target, so with several buffers the last one is what
// remains.
FAKE_EXPORT VAStatus vaRenderPicture(VADisplay, VAContextID context, VABufferID* buffers, int count) {
    std::lock_guard lock(g_state->mutex);
    if (const VAStatus status = scripted("vaRenderPicture"))
        return status;
    for (int i = 0; i < count; ++i) {
        VAProcPipelineParameterBuffer pipeline;
        // Every buffer is read as pipeline parameters whatever type it was created with, so it
        // must hold at least that many bytes.
        std::memcpy(&pipeline, g_buffers.at(buffers[i]).bytes.data(), sizeof pipeline);
        const auto source = g_state->surfaces.find(pipeline.surface);
        if (source == g_state->surfaces.end())
            return VA_STATUS_ERROR_INVALID_SURFACE;
        // surface_region is dereferenced here, so the caller must set it and keep the rectangle
        // alive until this call.
        stretch(source->second, *pipeline.surface_region, g_state->surfaces.at(g_contexts.at(context).target));
    }
    return VA_STATUS_SUCCESS;
}

FAKE_EXPORT VAStatus vaEndPicture(VADisplay, VAContextID) {
    std::lock_guard lock(g_state->mutex);
    return scripted("vaEndPicture");
}

FAKE_EXPORT VAStatus vaSyncSurface(VADisplay, VASurfaceID) {
    std::lock_guard lock(g_state->mutex);
    return scripted("vaSyncSurface");
}
