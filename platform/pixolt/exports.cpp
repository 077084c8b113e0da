// Pixolt's exports: check the handle, then the arguments, then forward. No
// exception crosses the boundary.
#include <functional>
#include <new>

#include "common/live_registry.h"
#include "pixolt.h"
#include "platform/pixolt/picture_file.h"
#include "platform/pixolt/pixel_convert.h"

namespace {

// A handle carries no state: it only proves that the caller made one.
struct pixolt_context {};

// Built on first use, so it is ready even for a call made while other static objects are still
// being constructed.
LiveRegistry& live_handles() {
    static LiveRegistry registry;
    return registry;
}

// Runs the operation only for a live handle and passes its result through. Exceptions become
// codes: a failed allocation is reported as out of memory, anything else as damaged data, since
// callers across the C boundary cannot catch them.
template <typename Operation>
int32_t guarded(JIL_HANDLE handle, Operation&& operation) {
    if (!live_handles().contains(handle))
        return JIL_ERR_INVALID_ARGUMENT;
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        return JIL_ERR_OUT_OF_MEMORY;
    } catch (...) {
        return JIL_ERR_DAMAGED_DATA;
    }
}

// Adds only the handle check and the exception barrier; sizes and pointers go on to
// pixolt::convert as they came.
int32_t convert(JIL_HANDLE handle, pixolt::layout from, pixolt::layout to, int width, int height, const void* src,
                void** dst) {
    return guarded(handle, [&] { return pixolt::convert(from, to, width, height, src, dst); });
}

using encoder = std::function<int32_t(const pixolt::rgb_view&, pixolt::bytes*)>;

// 65535 is the most that a 16-bit density field, such as JPEG's, can hold.
bool valid_dpi(int dpi) { return dpi >= 1 && dpi <= 65535; }

// The shared path of the photo writers: check the arguments, encode into memory, then write the
// file. Because the encoder finishes first, a failed encoding returns before the target file is
// touched. Only JIL_DIB_RGB24 is accepted as the layout.
int32_t write_photo(JIL_HANDLE handle, int layout, int width, int height, const void* pixels, const char16_t* file,
                    int x_dpi, int y_dpi, const encoder& encode) {
    return guarded(handle, [&]() -> int32_t {
        if (layout != JIL_DIB_RGB24 || width < 1 || height < 1 || width > pixolt::kMaxSide ||
            height > pixolt::kMaxSide || !pixels || !file || !valid_dpi(x_dpi) || !valid_dpi(y_dpi))
            return JIL_ERR_INVALID_ARGUMENT;
        // The view borrows the caller's pixels. Each row must take the full row_stride for 24
        // bits, padding included, as no stride is passed in.
        const pixolt::rgb_view image{width, height, pixolt::row_stride(width, 24), static_cast<const uint8_t*>(pixels)};
        pixolt::bytes data;
        if (const int32_t result = encode(image, &data))
            return result;
        return pixolt::write_file(file, data);
    });
}

}  // namespace

PIXOLT_API JIL_HANDLE JIL_Create(void) {
    auto* context = new (std::nothrow) pixolt_context;
    if (!context)
        return nullptr;
    // This call has no handle for guarded to check, so it catches for itself. A context that could
    // not be registered would be refused everywhere, so it is deleted and the caller gets null.
    try {
        live_handles().add(context);
    } catch (...) {
        delete context;
        return nullptr;
    }
    return context;
}

// Takes the address of the caller's handle so that it can be cleared. An unregistered handle is
// refused before anything is deleted.
PIXOLT_API int32_t JIL_Delete(JIL_HANDLE* handle) {
    if (!handle || !live_handles().contains(*handle))
        return JIL_ERR_INVALID_ARGUMENT;
    // Unregistered before the memory is freed, so the registry never lists a context that no
    // longer exists.
    live_handles().remove(*handle);
    delete static_cast<pixolt_context*>(*handle);
    *handle = nullptr;
    return JIL_OK;
}

// Reads and decodes a picture file into newly allocated pixels. bit_count and stride may be null
// when the caller does not need them; the other pointers are required.
PIXOLT_API int32_t JIL_Image_To_DIB(JIL_HANDLE handle, const char16_t* path, int* bit_count, int* format, int* width,
                                    int* height, int* stride, void** pixels) {
    return guarded(handle, [&]() -> int32_t {
        if (!path || !format || !width || !height || !pixels)
            return JIL_ERR_INVALID_ARGUMENT;
        pixolt::bytes file;
        if (const int32_t result = pixolt::read_file(path, &file))
            return result;
        pixolt::picture picture;
        if (const int32_t result = pixolt::decode_picture(file, &picture))
            return result;
        // Nothing can fail from here on, so the outputs are either all set or, after an error,
        // left as they were. Releasing the pixels hands them to the caller; until then the picture
        // frees them on any early return.
        if (bit_count)
            *bit_count = picture.bit_count;
        if (stride)
            *stride = static_cast<int>(picture.stride);
        *format = picture.format;
        *width = picture.width;
        *height = picture.height;
        *pixels = picture.pixels.release();
        return JIL_OK;
    });
}

using pixolt::layout;

// The conversion exports differ only in the pair of layouts they name, source first. A new one
// needs just another such pair that pixolt::convert handles.
PIXOLT_API int32_t JIL_BGR_To_BGRA(JIL_HANDLE h, int width, int height, const void* src, void** dst) {
    return convert(h, layout::bgr, layout::bgra, width, height, src, dst);
}
PIXOLT_API int32_t JIL_RGB_To_BGRA(JIL_HANDLE h, int width, int height, const void* src, void** dst) {
    return convert(h, layout::rgb, layout::bgra, width, height, src, dst);
}
PIXOLT_API int32_t JIL_RGBA_To_BGRA(JIL_HANDLE h, int width, int height, const void* src, void** dst) {
    return convert(h, layout::rgba, layout::bgra, width, height, src, dst);
}
PIXOLT_API int32_t JIL_Gray_To_BGRA(JIL_HANDLE h, int width, int height, const void* src, void** dst) {
    return convert(h, layout::gray, layout::bgra, width, height, src, dst);
}
PIXOLT_API int32_t JIL_BW_To_BGRA(JIL_HANDLE h, int width, int height, const void* src, void** dst) {
    return convert(h, layout::black_white, layout::bgra, width, height, src, dst);
}
PIXOLT_API int32_t JIL_BGRA_To_BGR(JIL_HANDLE h, int width, int height, const void* src, void** dst) {
    return convert(h, layout::bgra, layout::bgr, width, height, src, dst);
}
PIXOLT_API int32_t JIL_BGRA_To_RGB(JIL_HANDLE h, int width, int height, const void* src, void** dst) {
    return convert(h, layout::bgra, layout::rgb, width, height, src, dst);
}
PIXOLT_API int32_t JIL_BGRA_To_RGBA(JIL_HANDLE h, int width, int height, const void* src, void** dst) {
    return convert(h, layout::bgra, layout::rgba, width, height, src, dst);
}
PIXOLT_API int32_t JIL_BGRA_To_Gray(JIL_HANDLE h, int width, int height, const void* src, void** dst) {
    return convert(h, layout::bgra, layout::gray, width, height, src, dst);
}
PIXOLT_API int32_t JIL_BGRA_To_BW(JIL_HANDLE h, int width, int height, const void* src, void** dst) {
    return convert(h, layout::bgra, layout::black_white, width, height, src, dst);
}
PIXOLT_API int32_t JIL_BGR_To_RGB(JIL_HANDLE h, int width, int height, const void* src, void** dst) {
    return convert(h, layout::bgr, layout::rgb, width, height, src, dst);
}

// Inside this function the int parameter hides the pixolt::layout type brought in above.
PIXOLT_API int32_t JIL_DIB_To_JPEG(JIL_HANDLE handle, int layout, int width, int height, const void* pixels,
                                   const char16_t* file, int quality, int x_dpi, int y_dpi) {
    return write_photo(handle, layout, width, height, pixels, file, x_dpi, y_dpi,
                       [&](const pixolt::rgb_view& image, pixolt::bytes* out) -> int32_t {
                           // Only JPEG has a quality, so it is checked here, after the shared
                           // arguments and before any encoding: 0 or 101 returns an invalid
                           // argument and writes no file.
                           if (quality < 1 || quality > 100)
                               return JIL_ERR_INVALID_ARGUMENT;
                           return pixolt::encode_jpeg(image, quality, x_dpi, y_dpi, out);
                       });
}

// The encoder captures the resolution by reference, which holds because write_photo calls it
// before returning.
PIXOLT_API int32_t JIL_DIB_To_PNG(JIL_HANDLE handle, int layout, int width, int height, const void* pixels,
                                  const char16_t* file, int x_dpi, int y_dpi) {
    return write_photo(handle, layout, width, height, pixels, file, x_dpi, y_dpi,
                       [&](const pixolt::rgb_view& image, pixolt::bytes* out) {
                           return pixolt::encode_png(image, x_dpi, y_dpi, out);
                       });
}

// Takes the same RGB rows as the other two writers; encode_bmp does the reordering that the format
// needs.
PIXOLT_API int32_t JIL_DIB_To_BMP(JIL_HANDLE handle, int layout, int width, int height, const void* pixels,
                                  const char16_t* file, int x_dpi, int y_dpi) {
    return write_photo(handle, layout, width, height, pixels, file, x_dpi, y_dpi,
                       [&](const pixolt::rgb_view& image, pixolt::bytes* out) {
                           return pixolt::encode_bmp(image, x_dpi, y_dpi, out);
                       });
}
