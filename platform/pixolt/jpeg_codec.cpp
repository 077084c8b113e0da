// JPEG through TurboJPEG.
#include <turbojpeg.h>

#include <cstring>
#include <memory>

#include "pixolt.h"
#include "platform/pixolt/picture_file.h"

namespace pixolt {

namespace {

// Lets tj_handle end the codec instance on each return path, so the early returns below need no
// cleanup of their own.
struct TjDestroy {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using tj_handle = std::unique_ptr<void, TjDestroy>;

struct TjFree {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

// Stores the high byte first, as JPEG segments do: 300 becomes 0x01 0x2C. The caller makes sure
// that at + 1 is inside the data.
void put16(bytes& data, size_t at, int value) {
    data[at] = static_cast<uint8_t>(value >> 8);
    data[at + 1] = static_cast<uint8_t>(value);
}

// Gives the file a JFIF density in dots per inch: the encoder's APP0 segment
// is rewritten in place, or a new one goes right after the start marker.
void set_jfif_density(bytes& jpeg, int x_dpi, int y_dpi) {
    // Marker, segment length 16 and the JFIF name, compared at offset 2 because the two-byte start
    // marker comes first.
    static const uint8_t kJfif[] = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
    // 20 bytes are the start marker plus a whole 18-byte APP0 segment, so a match guarantees that
    // offsets 13 to 17 exist.
    if (jpeg.size() < 20 || std::memcmp(jpeg.data() + 2, kJfif, sizeof kJfif) != 0) {
        // The length field of 16 counts itself but not the marker, hence 18 bytes in all. The
        // fields after the name are version 1.1, the density and an empty thumbnail.
        const uint8_t segment[] = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 1, 1, 0, 0, 0, 0, 0, 0, 0};
        jpeg.insert(jpeg.begin() + 2, segment, segment + sizeof segment);
    }
    // Both branches leave APP0 at offset 2: marker 2, length 2, name 5 and version 2 put the unit
    // at 13, with the densities following at 14 and 16.
    jpeg[13] = 1;  // units: dots per inch
    put16(jpeg, 14, x_dpi);
    put16(jpeg, 16, y_dpi);
}

}  // namespace

// The fields of out are filled in before the pixels are decoded, so after a failure they may
// describe a picture that has no valid pixels.
int32_t decode_jpeg(const bytes& file, picture* out) {
    tj_handle tj(tjInitDecompress());
    if (!tj)
        return JIL_ERR_OUT_OF_MEMORY;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.get(), file.data(), file.size(), &width, &height, &subsampling, &colorspace) != 0)
        return JIL_ERR_DAMAGED_DATA;
    if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK)
        return JIL_ERR_UNSUPPORTED_FORMAT;
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return JIL_ERR_DAMAGED_DATA;
    // Checked on the header's numbers alone, before alloc_rows is asked for memory.
    if (too_many_pixels(width, height))
        return JIL_ERR_OUT_OF_MEMORY;

    const bool gray = colorspace == TJCS_GRAY;
    out->format = gray ? JIL_PIXEL_GRAY : JIL_PIXEL_BGR;
    out->bit_count = gray ? 8 : 24;
    out->width = width;
    out->height = height;
    // A 5-pixel BGR row has 15 bytes of colour and a stride of 16; the decoder is given this
    // stride so that its rows land where callers expect them.
    out->stride = row_stride(width, out->bit_count);
    out->pixels = alloc_rows(out->stride, height);
    if (!out->pixels)
        return JIL_ERR_OUT_OF_MEMORY;
    // Warnings (a few stray bytes, a missing end marker) still give a picture.
    if (tjDecompress2(tj.get(), file.data(), file.size(), out->pixels.get(), width, static_cast<int>(out->stride),
                      height, gray ? TJPF_GRAY : TJPF_BGR, 0) != 0 &&
        tjGetErrorCode(tj.get()) == TJERR_FATAL)
        return JIL_ERR_DAMAGED_DATA;
    return JIL_OK;
}

int32_t encode_jpeg(const rgb_view& image, int quality, int x_dpi, int y_dpi, bytes* out) {
    tj_handle tj(tjInitCompress());
    if (!tj)
        return JIL_ERR_OUT_OF_MEMORY;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0, TurboJPEG allocates the output itself, and the block must go
    // back through tjFree.
    const int failed = tjCompress2(tj.get(), image.pixels, image.width, static_cast<int>(image.stride),
                                   image.height, TJPF_RGB, &buffer, &size, TJSAMP_420, quality, 0);
    // Takes ownership before the result is checked, so the block is freed on failure too, and also
    // if the copy below throws.
    std::unique_ptr<unsigned char, TjFree> owned(buffer);
    if (failed)
        return JIL_ERR_DAMAGED_DATA;
    out->assign(buffer, buffer + size);
    set_jfif_density(*out, x_dpi, y_dpi);
    return JIL_OK;
}

}  // namespace pixolt
