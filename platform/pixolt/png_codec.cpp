// PNG through libpng. libpng reports errors by longjmp, so the calls that may
// fail run in small functions that hold nothing needing destruction.
#include <png.h>

#include <cstring>
#include <vector>

#include "pixolt.h"
#include "platform/pixolt/picture_file.h"

namespace pixolt {

namespace {

// Text and profile chunks beyond these are refused; image data is not bound by them.
constexpr png_alloc_size_t kMaxChunkBytes = 8 << 20;
constexpr png_uint_32 kMaxAncillaryChunks = 1000;

// libpng requires that an error handler does not return. This one jumps to the setjmp of the small
// function that is running, which then returns false; the message is dropped.
[[noreturn]] void silent_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void silent_warning(png_structp, png_const_charp) {}

// A borrowed view of the file with a read mark; position never exceeds size, which the subtraction
// in read_from_memory relies on.
struct memory_reader {
    const uint8_t* data;
    size_t size;
    size_t position;
};

// Comparing with what is left, instead of adding length to position, cannot overflow. A request
// beyond the end is an error, as libpng expects the full length or no return.
void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<memory_reader*>(png_get_io_ptr(png));
    if (length > reader->size - reader->position)
        png_error(png, "cut short");
    std::memcpy(out, reader->data + reader->position, length);
    reader->position += length;
}

// Appends to the vector that encode_png registered, so bytes already in it would stay in front of
// the picture.
void write_to_memory(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<bytes*>(png_get_io_ptr(png));
    try {
        out->insert(out->end(), data, data + length);
    } catch (...) {
        png_error(png, "out of memory");
    }
}

// Given to libpng because a null flush function would select its default one, which treats the I/O
// pointer as a FILE.
void flush_nothing(png_structp) {}

// png must stay declared before info, whose initializer uses it. The destructor copes with either
// being null. The object lives in decode_png, outside the functions that longjmp leaves, so it is
// destroyed after a libpng error as well.
struct ReadStruct {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, silent_error, silent_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    ~ReadStruct() { png_destroy_read_struct(&png, &info, nullptr); }
};

struct WriteStruct {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, silent_error, silent_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    ~WriteStruct() { png_destroy_write_struct(&png, &info); }
};

enum class palette_kind { none, black_white, inverted_black_white, gray };

// An opaque palette of grays only is delivered as gray (or black-white), as
// the writer meant it; any other palette becomes colour.
palette_kind classify_palette(png_structp png, png_infop info, int depth) {
    // libpng lends a pointer to its own palette, which stays valid only as long as the read
    // struct.
    png_colorp palette = nullptr;
    int entries = 0;
    if (!png_get_PLTE(png, info, &palette, &entries))
        return palette_kind::none;
    auto is = [&](int i, int v) { return palette[i].red == v && palette[i].green == v && palette[i].blue == v; };
    // These two cases must come before the loop, because both palettes consist of grays and would
    // otherwise be delivered at 8 bits. A 1-bit palette of other grays, such as 0 and 128, does go
    // on to the loop.
    if (depth == 1 && entries == 2 && is(0, 0) && is(1, 255))
        return palette_kind::black_white;
    if (depth == 1 && entries == 2 && is(0, 255) && is(1, 0))
        return palette_kind::inverted_black_white;
    for (int i = 0; i < entries; ++i)
        if (palette[i].red != palette[i].green || palette[i].green != palette[i].blue)
            return palette_kind::none;
    return palette_kind::gray;
}

struct png_layout {
    int32_t format = 0;
    int bit_count = 0;
    palette_kind palette = palette_kind::none;
};

// Sets the transforms that give one of Pixolt's layouts; false on a libpng error.
bool read_header(png_structp png, png_infop info, png_layout* layout) {
    // A libpng error in any call below comes back here with a nonzero value. Locals with
    // destructors must not be added to this function, as the jump would skip them.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    // Type and depth are taken as the file stores them, before any transform is set; the choices
    // below depend on that.
    const int color = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    // Transparency on a gray, palette or RGB picture needs an alpha channel, so it rules out each
    // narrower layout and leads to the last branch.
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (color == PNG_COLOR_TYPE_PALETTE && !transparency)
        layout->palette = classify_palette(png, info, depth);

    // Keeps the high byte of 16-bit samples, so no layout below has to deal with more than 8 bits
    // a channel.
    png_set_strip_16(png);
    // Has to be set before png_read_update_info; png_read_image then merges the passes of an
    // interlaced file into full rows.
    png_set_interlace_handling(png);
    if ((color == PNG_COLOR_TYPE_GRAY && !transparency && depth == 1) ||
        layout->palette == palette_kind::black_white || layout->palette == palette_kind::inverted_black_white) {
        // PNG's 1-bit gray is 1 white, as ours; an inverted palette is flipped later.
        layout->format = JIL_PIXEL_BLACK_WHITE;
        // No unpacking is requested, so libpng leaves eight pixels in a byte with the leftmost in
        // the highest bit, which is already Pixolt's order.
        layout->bit_count = 1;
    } else if (color == PNG_COLOR_TYPE_GRAY && !transparency) {
        // Scales small samples to the full range instead of just widening them: 2-bit values 0, 1,
        // 2, 3 become 0, 85, 170, 255.
        png_set_expand_gray_1_2_4_to_8(png);
        layout->format = JIL_PIXEL_GRAY;
        layout->bit_count = 8;
    } else if (layout->palette == palette_kind::gray) {
        png_set_packing(png);  // one index a byte, mapped to its gray afterwards
        layout->format = JIL_PIXEL_GRAY;
        layout->bit_count = 8;
    } else if ((color == PNG_COLOR_TYPE_RGB || color == PNG_COLOR_TYPE_PALETTE) && !transparency) {
        png_set_palette_to_rgb(png);
        png_set_bgr(png);
        layout->format = JIL_PIXEL_BGR;
        layout->bit_count = 24;
    } else {
        // Takes whatever has alpha or a tRNS chunk. Each transform acts only on the kinds it fits:
        // a gray-alpha pixel of 100 and 50 becomes 100, 100, 100, 50, and an opaque RGB pixel
        // never gets here.
        png_set_palette_to_rgb(png);
        png_set_expand_gray_1_2_4_to_8(png);
        png_set_tRNS_to_alpha(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);  // no-op where alpha exists
        png_set_bgr(png);
        layout->format = JIL_PIXEL_BGRA;
        layout->bit_count = 32;
    }
    // Makes the transforms count in the info struct; without it the row size that decode_png
    // checks would still be that of the stored file.
    png_read_update_info(png, info);
    return true;
}

// Runs after read_rows and replaces each index byte in place. Red alone is enough, since
// classify_palette found the three channels equal: with grays 0, 90, 200, index 2 becomes 200. An
// index beyond the palette becomes black instead of reading past it.
void map_indices_to_gray(png_structp png, png_infop info, picture* out) {
    png_colorp palette = nullptr;
    int entries = 0;
    png_get_PLTE(png, info, &palette, &entries);
    for (int y = 0; y < out->height; ++y) {
        uint8_t* row = out->pixels.get() + out->stride * y;
        for (int x = 0; x < out->width; ++x)
            row[x] = row[x] < entries ? palette[row[x]].red : 0;
    }
}

// The row pointers belong to the caller, so a jump out of libpng leaks nothing here.
bool read_rows(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    // Reads on to the end chunk, so a file cut off after its last row is also reported as damaged.
    png_read_end(png, info);
    return true;
}

// The size and resolution must be set before png_write_info, which writes the chunks that precede
// the image data.
bool write_rows(png_structp png, png_infop info, const rgb_view& image, png_bytepp rows, uint32_t x_ppm,
                uint32_t y_ppm) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, x_ppm, y_ppm, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

}  // namespace

int32_t decode_png(const bytes& file, picture* out) {
    ReadStruct read;
    if (!read.png || !read.info)
        return JIL_ERR_OUT_OF_MEMORY;
    memory_reader reader{file.data(), file.size(), 0};
    // libpng keeps the pointer to reader, which therefore has to outlive the last read in this
    // function.
    png_set_read_fn(read.png, &reader, read_from_memory);
    // A larger side makes the header read fail, so it comes out as damaged data, like an oversized
    // JPEG.
    png_set_user_limits(read.png, kMaxSide, kMaxSide);
    // libpng lets "benign" errors pass as warnings, among them a chunk longer
    // than the chunk limit: they are errors here, and the limits are our own.
    png_set_benign_errors(read.png, 0);
    png_set_chunk_malloc_max(read.png, kMaxChunkBytes);
    png_set_chunk_cache_max(read.png, kMaxAncillaryChunks);

    png_layout layout;
    if (!read_header(read.png, read.info, &layout))
        return JIL_ERR_DAMAGED_DATA;
    out->format = layout.format;
    out->bit_count = layout.bit_count;
    out->width = static_cast<int>(png_get_image_width(read.png, read.info));
    out->height = static_cast<int>(png_get_image_height(read.png, read.info));
    // Width and height are known only after read_header, and this is the last point before memory
    // proportional to them is requested.
    if (too_many_pixels(out->width, out->height))
        return JIL_ERR_OUT_OF_MEMORY;
    out->stride = row_stride(out->width, out->bit_count);
    // libpng writes its own row size into each row whatever our stride is, so a larger one would
    // run over the following row and, at the end, the buffer.
    if (png_get_rowbytes(read.png, read.info) > out->stride)
        return JIL_ERR_DAMAGED_DATA;

    out->pixels = alloc_rows(out->stride, out->height);
    if (!out->pixels)
        return JIL_ERR_OUT_OF_MEMORY;
    // The vector is built here and not in read_rows, where a longjmp would skip its destructor.
    // Each pointer is one stride on, so the padding stays between rows.
    std::vector<png_bytep> rows(static_cast<size_t>(out->height));
    for (int y = 0; y < out->height; ++y)
        rows[y] = out->pixels.get() + out->stride * y;
    if (!read_rows(read.png, read.info, rows.data()))
        return JIL_ERR_DAMAGED_DATA;
    if (layout.palette == palette_kind::gray)
        map_indices_to_gray(read.png, read.info, out);
    // Needed for ordinary black-white as well: it also clears the bits after the last pixel, which
    // the file may have set.
    if (layout.format == JIL_PIXEL_BLACK_WHITE)
        tidy_black_white(*out, layout.palette == palette_kind::inverted_black_white);
    return JIL_OK;
}

int32_t encode_png(const rgb_view& image, int x_dpi, int y_dpi, bytes* out) {
    WriteStruct write;
    if (!write.png || !write.info)
        return JIL_ERR_OUT_OF_MEMORY;
    // Output goes straight into out as libpng produces it, so after a failure out may hold part of
    // a file.
    png_set_write_fn(write.png, out, write_to_memory, flush_nothing);
    std::vector<png_bytep> rows(static_cast<size_t>(image.height));
    // png_write_image takes pointers to non-const rows but only reads them, so the borrowed
    // picture stays unchanged.
    for (int y = 0; y < image.height; ++y)
        rows[y] = const_cast<png_bytep>(image.pixels + image.stride * y);
    // The resolution is stored per metre: 300 dots per inch become 11811.
    if (!write_rows(write.png, write.info, image, rows.data(), dots_per_metre(x_dpi), dots_per_metre(y_dpi)))
        return JIL_ERR_DAMAGED_DATA;
    return JIL_OK;
}

}  // namespace pixolt
