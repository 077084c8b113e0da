// BMP by hand: uncompressed 1, 4, 8, 16, 24 and 32-bit pictures (bit-field
// masks included), bottom-up or top-down. Written as 24-bit, bottom-up.
#include <array>
#include <bit>
#include <cstring>

#include "pixolt.h"
#include "platform/pixolt/picture_file.h"

namespace pixolt {

namespace {

constexpr uint32_t kRgb = 0;
constexpr uint32_t kBitFields = 3;
constexpr size_t kFileHeader = 14;

// Built byte by byte, so neither the host's byte order nor the alignment of the pointer matters.
uint32_t read16(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t read32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

void put16(bytes& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(bytes& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

struct bgr {
    uint8_t b, g, r;
};

// One channel under a bit-field mask, scaled to 8 bits.
struct channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;

    // The mask 0x7C00 gives shift 10 and max 31. An empty mask keeps max at 0, which the call
    // operator tests before dividing.
    explicit channel(uint32_t m = 0) : mask(m) {
        if (!mask)
            return;
        shift = std::countr_zero(mask);
        max = mask >> shift;
    }
    // Scales so that the largest value becomes 255: under a five-bit mask 31 gives 255 and 16
    // gives 131, rounded down.
    uint8_t operator()(uint32_t value) const {
        return max ? static_cast<uint8_t>(((value & mask) >> shift) * 255 / max) : 0;
    }
};

// Once parse_header returns JIL_OK, height is positive and all rows lie inside the file, so the
// pixel readers index rows without further bounds checks.
struct bmp_header {
    int width = 0;
    int height = 0;
    bool top_down = false;
    int bit_count = 0;
    uint32_t compression = 0;
    channel red, green, blue, alpha;
    std::vector<bgr> palette;
    size_t pixel_offset = 0;
    size_t stride = 0;
};

// Checks sizes before each read that depends on them, and fills the header step by step: on an
// error it is only partly set and must not be used.
int32_t parse_header(const bytes& file, bmp_header* h) {
    if (file.size() < kFileHeader + 12)
        return JIL_ERR_DAMAGED_DATA;
    const uint8_t* info = file.data() + kFileHeader;
    const uint32_t info_size = read32(info);
    int32_t height = 0;
    size_t palette_entry = 4;
    uint32_t colors_used = 0;
    if (info_size == 12) {  // the old core header: 16-bit sizes, 3-byte palette
        h->width = static_cast<int16_t>(read16(info + 4));
        height = static_cast<int16_t>(read16(info + 6));
        h->bit_count = static_cast<int>(read16(info + 10));
        palette_entry = 3;
    } else if (info_size >= 40 && file.size() >= kFileHeader + info_size) {
        h->width = static_cast<int32_t>(read32(info + 4));
        height = static_cast<int32_t>(read32(info + 8));
        h->bit_count = static_cast<int>(read16(info + 14));
        h->compression = read32(info + 16);
        colors_used = read32(info + 32);
    } else {
        return JIL_ERR_DAMAGED_DATA;
    }
    // Bit fields are accepted only at 16 and 32 bits; any other compression, run-length coding
    // included, is refused as unsupported, not as damaged.
    if (h->compression != kRgb && !(h->compression == kBitFields && (h->bit_count == 16 || h->bit_count == 32)))
        return JIL_ERR_UNSUPPORTED_FORMAT;
    switch (h->bit_count) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return JIL_ERR_UNSUPPORTED_FORMAT;
    }
    h->top_down = height < 0;
    // Widened first: negating the smallest 32-bit height would overflow.
    const int64_t rows = height < 0 ? -int64_t(height) : int64_t(height);
    // Tested while the height is still 64 bits wide, so the narrowing to int below cannot lose
    // anything.
    if (h->width < 1 || rows < 1 || h->width > kMaxSide || rows > kMaxSide)
        return JIL_ERR_DAMAGED_DATA;
    h->height = int(rows);
    if (too_many_pixels(h->width, h->height))
        return JIL_ERR_OUT_OF_MEMORY;

    size_t after_info = kFileHeader + info_size;
    if (h->compression == kBitFields) {
        // The masks follow a 40-byte header, and sit inside the larger ones.
        if (file.size() < kFileHeader + 40 + 12)
            return JIL_ERR_DAMAGED_DATA;
        // In both header layouts the masks start 40 bytes into the info header, so one set of
        // offsets serves. Only the palette's start moves, by the 12 bytes of masks that follow a
        // 40-byte header.
        h->red = channel(read32(info + 40));
        h->green = channel(read32(info + 44));
        h->blue = channel(read32(info + 48));
        if (info_size >= 56)
            h->alpha = channel(read32(info + 52));
        if (info_size == 40)
            after_info += 12;
    } else if (h->bit_count == 16) {
        // Without masks a 16-bit pixel holds five bits per channel, red highest, and the top bit
        // is ignored.
        h->red = channel(0x7C00), h->green = channel(0x03E0), h->blue = channel(0x001F);
    }
    if (h->bit_count <= 8) {
        // A count of 0, or one too large for the depth, means a full palette: at 4 bits, 0 and 300
        // both give 16 entries, while 10 gives 10.
        const size_t entries = colors_used && colors_used < (1u << h->bit_count) ? colors_used : 1u << h->bit_count;
        if (file.size() < after_info + entries * palette_entry)
            return JIL_ERR_DAMAGED_DATA;
        for (size_t i = 0; i < entries; ++i) {
            const uint8_t* e = file.data() + after_info + i * palette_entry;
            h->palette.push_back({e[0], e[1], e[2]});
        }
    }
    h->pixel_offset = read32(file.data() + 10);
    h->stride = row_stride(h->width, h->bit_count);
    // The offset is compared first, since the subtraction would wrap around for an offset past the
    // end. The last row must be there in full, padding included.
    if (h->pixel_offset > file.size() || file.size() - h->pixel_offset < h->stride * h->height)
        return JIL_ERR_DAMAGED_DATA;
    return JIL_OK;
}

bool palette_is(const std::vector<bgr>& palette, uint8_t first, uint8_t second) {
    auto is = [](const bgr& c, uint8_t v) { return c.b == v && c.g == v && c.r == v; };
    return palette.size() == 2 && is(palette[0], first) && is(palette[1], second);
}

bool palette_is_gray(const std::vector<bgr>& palette) {
    for (const bgr& c : palette)
        if (c.b != c.g || c.g != c.r)
            return false;
    return true;
}

// The leftmost pixel sits in the highest bits. At 4 bits, x = 3 reads byte 1 with shift 8 - 4 * 2
// = 0, its low half; x = 2 reads the high half with shift 4.
uint32_t palette_index(const uint8_t* row, int x, int bits) {
    const int per_byte = 8 / bits;
    const int shift = 8 - bits * (x % per_byte + 1);
    return (row[x / per_byte] >> shift) & ((1u << bits) - 1);
}

bgr read_pixel(const bmp_header& h, const uint8_t* row, int x) {
    switch (h.bit_count) {
    case 24:
        return {row[x * 3], row[x * 3 + 1], row[x * 3 + 2]};
    case 32:
        if (h.compression == kRgb)
            return {row[x * 4], row[x * 4 + 1], row[x * 4 + 2]};
        return {h.blue(read32(row + x * 4)), h.green(read32(row + x * 4)), h.red(read32(row + x * 4))};
    case 16: {
        const uint32_t v = read16(row + x * 2);
        return {h.blue(v), h.green(v), h.red(v)};
    }
    default: {
        const uint32_t i = palette_index(row, x, h.bit_count);
        // A palette may be shorter than the depth allows, so an index past its end is possible; it
        // reads as black.
        return i < h.palette.size() ? h.palette[i] : bgr{0, 0, 0};
    }
    }
}

// 32-bit alpha: the mask's channel, or the fourth byte of a plain file. A plain
// file whose fourth bytes are all 0 never used them, so it is opaque.
bool has_alpha(const bmp_header& h, const uint8_t* pixels) {
    if (h.bit_count != 32)
        return false;
    if (h.compression == kBitFields)
        return h.alpha.mask != 0;
    // Stops at the first nonzero fourth byte, but reads the whole picture when there is none.
    for (int y = 0; y < h.height; ++y)
        for (int x = 0; x < h.width; ++x)
            if (pixels[h.stride * y + x * 4 + 3])
                return true;
    return false;
}

// Meaningful only after has_alpha returned true, which ensures four bytes per pixel.
uint8_t read_alpha(const bmp_header& h, const uint8_t* row, int x) {
    return h.compression == kBitFields ? h.alpha(read32(row + x * 4)) : row[x * 4 + 3];
}

}  // namespace

// Picks the simplest output format that keeps the picture's content: BGRA with alpha, one bit for
// a pure black and white palette, 8-bit gray for other gray palettes, BGR for the rest. Rows come
// out top-down whatever their order in the file.
int32_t decode_bmp(const bytes& file, picture* out) {
    bmp_header h;
    if (const int32_t result = parse_header(file, &h))
        return result;
    const uint8_t* pixels = file.data() + h.pixel_offset;
    const bool alpha = has_alpha(h, pixels);
    // Either palette order qualifies. Any other two-color palette goes on as gray or BGR, because
    // one-bit output would lose its colors.
    const bool black_white = h.bit_count == 1 && (palette_is(h.palette, 0, 255) || palette_is(h.palette, 255, 0));
    const bool gray = !black_white && h.bit_count <= 8 && palette_is_gray(h.palette);

    out->format = alpha ? JIL_PIXEL_BGRA : black_white ? JIL_PIXEL_BLACK_WHITE : gray ? JIL_PIXEL_GRAY : JIL_PIXEL_BGR;
    out->bit_count = alpha ? 32 : black_white ? 1 : gray ? 8 : 24;
    out->width = h.width;
    out->height = h.height;
    out->stride = row_stride(h.width, out->bit_count);
    out->pixels = alloc_rows(out->stride, h.height);
    if (!out->pixels)
        return JIL_ERR_OUT_OF_MEMORY;

    for (int y = 0; y < h.height; ++y) {
        // In a bottom-up file of 3 rows, output row 0 comes from file row 2; a top-down file is
        // read in order.
        const uint8_t* src = pixels + h.stride * (h.top_down ? y : h.height - 1 - y);
        uint8_t* dst = out->pixels.get() + out->stride * y;
        if (black_white) {
            // File and output are both one bit per pixel and of equal width, so their strides
            // match and whole rows can be copied.
            std::memcpy(dst, src, h.stride);
            continue;
        }
        for (int x = 0; x < h.width; ++x) {
            const bgr c = read_pixel(h, src, x);
            if (gray) {
                // The gray value comes from the palette, not from the index, which need not follow
                // brightness. The three channels are equal here, so any of them would do.
                dst[x] = c.r;
            } else if (alpha) {
                dst[x * 4] = c.b, dst[x * 4 + 1] = c.g, dst[x * 4 + 2] = c.r;
                dst[x * 4 + 3] = read_alpha(h, src, x);
            } else {
                dst[x * 3] = c.b, dst[x * 3 + 1] = c.g, dst[x * 3 + 2] = c.r;
            }
        }
    }
    // The bits were copied as palette indexes, so the call is told whether index 0 stands for
    // white.
    if (black_white)
        tidy_black_white(*out, h.palette[0].r == 255);
    return JIL_OK;
}

// Expects top-down RGB rows and appends the headers and pixels to the output. The header sizes
// assume that it starts empty, and the pixels begin at byte 14 + 40 = 54.
int32_t encode_bmp(const rgb_view& image, int x_dpi, int y_dpi, bytes* out) {
    const size_t stride = row_stride(image.width, 24);
    const size_t image_size = stride * image.height;
    const size_t header_size = kFileHeader + 40;
    out->reserve(header_size + image_size);
    out->push_back('B');
    out->push_back('M');
    put32(*out, static_cast<uint32_t>(header_size + image_size));
    put32(*out, 0);
    put32(*out, static_cast<uint32_t>(header_size));
    put32(*out, 40);
    put32(*out, static_cast<uint32_t>(image.width));
    put32(*out, static_cast<uint32_t>(image.height));  // positive: bottom-up, as readers expect
    put16(*out, 1);
    put16(*out, 24);
    put32(*out, kRgb);
    put32(*out, static_cast<uint32_t>(image_size));
    put32(*out, dots_per_metre(x_dpi));
    put32(*out, dots_per_metre(y_dpi));
    // Colors used and colors important: both 0, as a 24-bit picture has no palette.
    put32(*out, 0);
    put32(*out, 0);
    // The last source row goes first to match the positive height, with red and blue swapped into
    // the file's BGR order.
    for (int y = image.height - 1; y >= 0; --y) {
        const uint8_t* src = image.pixels + image.stride * y;
        const size_t row_start = out->size();
        for (int x = 0; x < image.width; ++x) {
            out->push_back(src[x * 3 + 2]);
            out->push_back(src[x * 3 + 1]);
            out->push_back(src[x * 3]);
        }
        // Pads the row with zeros up to the stride counted in the size fields above.
        out->resize(row_start + stride, 0);
    }
    return JIL_OK;
}

}  // namespace pixolt
