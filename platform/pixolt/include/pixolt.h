// Pixolt: picture files and pixel-layout conversions.
//
// Every buffer Pixolt returns comes from JUL_Alloc; the caller frees it with
// JUL_Free. Rows are top-down. Rows of 32-bit layouts (BGRA, RGBA) are
// width * 4 bytes; rows of every other layout (BGR, RGB, gray, black-white)
// are padded to whole 32-bit words, as in a DIB:
//     stride = ((width * bits_per_pixel + 31) / 32) * 4
// Gray is 8 bits a pixel. Black-white is 1 bit a pixel, the leftmost pixel in
// the highest bit, 1 white and 0 black.
#pragma once
#include <cstdint>

#define PIXOLT_API extern "C" __attribute__((visibility("default")))

typedef void* JIL_HANDLE;

// Results. JIL_OK is success; the callers tell out of memory, file access,
// unsupported format and damaged data apart.
enum JIL_Result : int32_t {
    JIL_OK = 0,
    // A null or unknown handle, a null pointer, a size below 1, or a value
    // outside its range (layout, quality, resolution).
    JIL_ERR_INVALID_ARGUMENT = 1,
    JIL_ERR_OUT_OF_MEMORY = 2,
    // The file could not be opened, read, created or written (missing, no
    // permission, disk full, a name that cannot be converted).
    JIL_ERR_FILE_ACCESS = 6,
    // The file is not a picture Pixolt reads (PNG, JPEG, BMP), or it uses a
    // variant that is not supported (RLE-compressed BMP, CMYK JPEG).
    JIL_ERR_UNSUPPORTED_FORMAT = 9,
    // The file is of a supported kind but its data is damaged or cut short,
    // or the encoder could not produce the file's data.
    JIL_ERR_DAMAGED_DATA = 29,
};

// Pixel layouts that JIL_Image_To_DIB delivers.
enum JIL_PixelFormat : int32_t {
    JIL_PIXEL_BGR = 3,          // 24 bits: blue, green, red
    JIL_PIXEL_BGRA = 4,         // 32 bits: blue, green, red, alpha (not premultiplied)
    JIL_PIXEL_GRAY = 6,         // 8 bits
    JIL_PIXEL_BLACK_WHITE = 7,  // 1 bit
};

// Layouts that the photo writers take.
enum JIL_DibLayout : int32_t {
    JIL_DIB_RGB24 = 0,  // red, green, blue; rows padded to 32 bits
};

PIXOLT_API JIL_HANDLE JIL_Create(void);
// Ends the handle and nulls the caller's variable; JIL_ERR_INVALID_ARGUMENT
// for an unknown handle.
PIXOLT_API int32_t JIL_Delete(JIL_HANDLE* handle);

// Reads a PNG, JPEG or BMP file. Out: bits per pixel, the JIL_PixelFormat,
// width, height, row stride in bytes, and the pixels. bit_count and stride
// may be null; the outputs are written only on success.
PIXOLT_API int32_t JIL_Image_To_DIB(JIL_HANDLE handle, const char16_t* path, int* bit_count, int* format,
                                    int* width, int* height, int* stride, void** pixels);

// Conversions: (handle, width, height, source pixels, address of the new
// buffer). Alpha becomes 255 where the source has none and is dropped where
// the destination has none. Gray is (299 R + 587 G + 114 B) / 1000, rounded;
// black-white is white from gray 128 up.
PIXOLT_API int32_t JIL_BGR_To_BGRA(JIL_HANDLE handle, int width, int height, const void* src, void** dst);
PIXOLT_API int32_t JIL_RGB_To_BGRA(JIL_HANDLE handle, int width, int height, const void* src, void** dst);
PIXOLT_API int32_t JIL_RGBA_To_BGRA(JIL_HANDLE handle, int width, int height, const void* src, void** dst);
PIXOLT_API int32_t JIL_Gray_To_BGRA(JIL_HANDLE handle, int width, int height, const void* src, void** dst);
PIXOLT_API int32_t JIL_BW_To_BGRA(JIL_HANDLE handle, int width, int height, const void* src, void** dst);
PIXOLT_API int32_t JIL_BGRA_To_BGR(JIL_HANDLE handle, int width, int height, const void* src, void** dst);
PIXOLT_API int32_t JIL_BGRA_To_RGB(JIL_HANDLE handle, int width, int height, const void* src, void** dst);
PIXOLT_API int32_t JIL_BGRA_To_RGBA(JIL_HANDLE handle, int width, int height, const void* src, void** dst);
PIXOLT_API int32_t JIL_BGRA_To_Gray(JIL_HANDLE handle, int width, int height, const void* src, void** dst);
PIXOLT_API int32_t JIL_BGRA_To_BW(JIL_HANDLE handle, int width, int height, const void* src, void** dst);
PIXOLT_API int32_t JIL_BGR_To_RGB(JIL_HANDLE handle, int width, int height, const void* src, void** dst);

// Photo writers: a JIL_DibLayout picture to a file, replacing it. Resolutions
// are dots per inch, 1 to 65535. JPEG quality is 1 to 100 and the file
// carries a JFIF density in dots per inch; PNG carries a pHYs chunk; BMP is
// 24-bit with the resolution in its header.
PIXOLT_API int32_t JIL_DIB_To_JPEG(JIL_HANDLE handle, int layout, int width, int height, const void* pixels,
                                   const char16_t* file, int quality, int x_dpi, int y_dpi);
PIXOLT_API int32_t JIL_DIB_To_PNG(JIL_HANDLE handle, int layout, int width, int height, const void* pixels,
                                  const char16_t* file, int x_dpi, int y_dpi);
PIXOLT_API int32_t JIL_DIB_To_BMP(JIL_HANDLE handle, int layout, int width, int height, const void* pixels,
                                  const char16_t* file, int x_dpi, int y_dpi);
