// Records, surfaces and logs that the label tests share.
#pragma once
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "harnet.h"
#include "pentrel.h"
#include "platform/gdi/dib_surface.h"
#include "tests/support/test_env.h"

namespace labels_test {

// Clears the field, then copies at most N characters. A text of N or more fills the field and
// leaves no terminator, so keep test texts shorter.
template <size_t N>
void set_text(char16_t (&field)[N], const std::u16string& text) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), N) * sizeof(char16_t));
}

inline label_params text_record(const std::u16string& text, int size = 20) {
    label_params p{};
    p.kind = LABEL_TEXT;
    set_text(p.text.font, u"DejaVu Sans");
    p.text.size = size;
    // Red is the lowest byte and alpha the highest; the log writes the same colour as #ffff0000.
    p.text.color = 0xFF0000FF;  // opaque red
    set_text(p.text.text, text);
    return p;
}

// A timestamp uses the text part of the record for its font, size and colour, with a format in
// place of the text.
inline label_params timestamp_record(timestamp_format format) {
    label_params p = text_record(u"");
    p.kind = LABEL_TIMESTAMP;
    p.text.format = format;
    return p;
}

// The record carries the handle it is given and makes no clone, so the path must live until the
// record has been used.
inline label_params shape_record(shape_type shape, path_handle path, int width = 4) {
    label_params p{};
    p.kind = LABEL_SHAPE;
    p.shape.shape = shape;
    p.shape.color = 0xFFFFFFFF;
    p.shape.path = path;
    p.shape.width = width;
    p.shape.tension = 5;
    return p;
}

inline label_params eraser_record(path_handle path, int width) {
    label_params p{};
    p.kind = LABEL_ERASER;
    p.eraser.width = width;
    p.eraser.path = path;
    return p;
}

// The label and the image get the same size, so the picture is not scaled. The record points to
// the pixels, which the caller must keep.
inline label_params memory_picture(int width, int height, picture_format format, const void* data) {
    label_params p{};
    p.kind = LABEL_PICTURE;
    p.picture.width = width;
    p.picture.height = height;
    p.picture.source = 0;
    p.picture.image_width = width;
    p.picture.image_height = height;
    p.picture.image_format = format;
    p.picture.image_data = data;
    return p;
}

// A DIB surface, zeroed, read back as B,G,R(,A) bytes.
class Surface {
public:
    Surface(int width, int height, int bits) {
        surface_.width = width;
        surface_.height = height;
        create_dib_dc(&surface_, bits);
    }
    ~Surface() { release_dib_dc(&surface_); }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    HDC dc() const { return surface_.hdc; }
    int bytes_per_pixel() const { return surface_.bit_count / 8; }
    // Steps by dib_stride because DIB rows are padded to four bytes: at 24 bits a width of 5 takes
    // 15 bytes but a stride of 16.
    const uint8_t* pixel(int x, int y) const {
        return surface_.bits + size_t(y) * size_t(dib_stride(surface_.width, surface_.bit_count)) +
               size_t(x) * size_t(bytes_per_pixel());
    }
    // Needs a 32-bit surface. At 24 bits byte 3 already belongs to the next pixel.
    int alpha(int x, int y) const { return pixel(x, y)[3]; }
    // On a 32-bit surface alpha counts as well, so opaque black is lit while an untouched pixel is
    // not.
    bool lit(int x, int y) const {
        const uint8_t* p = pixel(x, y);
        return p[0] | p[1] | p[2] | (bytes_per_pixel() == 4 ? p[3] : 0);
    }
    void fill(uint8_t value) { clear_dib_dc(&surface_, value); }

private:
    dib_surface surface_{};
};

// A Harnet log in the test's home with every level enabled.
class Log {
public:
    // The readers below open the same file name in the test's home, so the names must stay equal.
    Log() : path_(testenv::log_path("labels.log")) { log_ = JUL_Log_Create(path_.c_str(), 15, 0); }
    ~Log() { JUL_Log_Delete(&log_); }
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    JUL_LOG get() const { return log_; }
    std::vector<std::string> messages() const { return testenv::log_messages(testenv::home() / "labels.log"); }
    std::vector<std::string> lines() const { return testenv::log_lines_with_level(testenv::home() / "labels.log"); }

private:
    std::u16string path_;
    JUL_LOG log_;
};

// "0x" and the pointer as Harnet's %p writes it.
inline std::string pointer_text(const void* p) {
    char text[32];
    // Sixteen upper-case digits with leading zeros: 0x10 becomes 0x0000000000000010.
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return text;
}

}  // namespace labels_test
