// Picture files: reading them whole, telling their kind, decoding into
// Pixolt's layouts, and encoding the photo formats.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/pixolt/picture.h"

namespace pixolt {

using bytes = std::vector<uint8_t>;

// JIL_Result: JIL_ERR_FILE_ACCESS when the file cannot be read or written.
int32_t read_file(const char16_t* path, bytes* data);
int32_t write_file(const char16_t* path, const bytes& data);

// Decodes a file's bytes by its signature (PNG, JPEG or BMP, else
// JIL_ERR_UNSUPPORTED_FORMAT).
int32_t decode_picture(const bytes& file, picture* out);

int32_t decode_png(const bytes& file, picture* out);
int32_t decode_jpeg(const bytes& file, picture* out);
int32_t decode_bmp(const bytes& file, picture* out);

int32_t encode_png(const rgb_view& image, int x_dpi, int y_dpi, bytes* out);
int32_t encode_jpeg(const rgb_view& image, int quality, int x_dpi, int y_dpi, bytes* out);
int32_t encode_bmp(const rgb_view& image, int x_dpi, int y_dpi, bytes* out);

// Dots per inch as dots per metre, rounded (96 -> 3780).
inline uint32_t dots_per_metre(int dpi) {
    return static_cast<uint32_t>((static_cast<uint64_t>(dpi) * 10000 + 127) / 254);
}

}  // namespace pixolt
