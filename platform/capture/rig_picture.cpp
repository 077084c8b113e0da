/*
 * Turns a rig camera's picture description into encoded frames for one video mode. The constructor
 * settles which kind of picture is shown, loading JPEGs from a file or falling back to the test
 * pattern, and draws still pictures once. Drawing goes into the RGB canvas rgb_, and finish_frame
 * encodes that canvas into frame_ as MJPEG or YUY2. frame() then hands out a loaded JPEG, the
 * stored still, or a pattern drawn anew for the requested number.
 */
#include "platform/capture/rig_picture.h"

#include <turbojpeg.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace capture::rig {
namespace {

constexpr uint8_t kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                 {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};

// BT.601 studio range, the way cameras send YUY2.
uint8_t luma(const uint8_t* p) { return uint8_t(16 + ((66 * p[0] + 129 * p[1] + 25 * p[2] + 128) >> 8)); }
// Blue gives the top of the range: (112 * 255 + 128) >> 8 is 112, so U is 240. The sum can be
// negative, and the shift then rounds down, which keeps the result at 16 or more.
uint8_t chroma_u(const uint8_t* p) { return uint8_t(128 + ((-38 * p[0] - 74 * p[1] + 112 * p[2] + 128) >> 8)); }
uint8_t chroma_v(const uint8_t* p) { return uint8_t(128 + ((112 * p[0] - 94 * p[1] - 18 * p[2] + 128) >> 8)); }

// Each pair of pixels becomes four bytes, Y0 U Y1 V. Both pixels keep their own luma and share the
// rounded average of their chroma, so a row takes two bytes per pixel.
std::vector<uint8_t> to_yuy2(const std::vector<uint8_t>& rgb, int width, int height) {
    std::vector<uint8_t> out(size_t(width) * height * 2);
    uint8_t* o = out.data();
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = rgb.data() + size_t(y) * width * 3;
        for (int x = 0; x + 1 < width; x += 2, o += 4) {
            const uint8_t* a = row + x * 3;
            const uint8_t* b = a + 3;
            o[0] = luma(a);
            o[1] = uint8_t((chroma_u(a) + chroma_u(b) + 1) / 2);
            o[2] = luma(b);
            o[3] = uint8_t((chroma_v(a) + chroma_v(b) + 1) / 2);
        }
    }
    return out;
}

std::vector<uint8_t> to_jpeg(const std::vector<uint8_t>& rgb, int width, int height) {
    std::vector<uint8_t> out;
    tjhandle tj = tjInitCompress();
    if (!tj)
        return out;
    // A null buffer lets TurboJPEG allocate the output itself, which is why it is released with
    // tjFree. The pitch of 0 means tightly packed rows, as rgb_ has them.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // When compression fails, the result stays empty and the caller gets a frame of no bytes.
    if (tjCompress2(tj, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_422, 90, 0) == 0)
        out.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

void fill(uint8_t* pixel, const uint8_t* rgb) { std::copy(rgb, rgb + 3, pixel); }

}  // namespace

std::vector<std::vector<uint8_t>> split_jpegs(const std::vector<uint8_t>& bytes) {
    std::vector<std::vector<uint8_t>> frames;
    size_t start = std::string::npos;
    // Writing the bound as i + 1 keeps empty input from underflowing and leaves a byte to read
    // after each 0xFF.
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] != 0xFF)
            continue;
        // A second start marker inside an open picture does not begin a new one. For FF D8 01 FF
        // D9, start is 0, the end marker is found at 3 and the frame is bytes 0 to 4. Bytes
        // outside a pair of markers are dropped, as is a last picture without an end.
        if (bytes[i + 1] == 0xD8 && start == std::string::npos)
            start = i;
        else if (bytes[i + 1] == 0xD9 && start != std::string::npos) {
            frames.emplace_back(bytes.begin() + start, bytes.begin() + i + 2);
            start = std::string::npos;
        }
    }
    return frames;
}

PictureSource::PictureSource(const Picture& picture, const VideoMode& mode)
    : picture_(picture), mode_(mode), rgb_(size_t(mode.width) * mode.height * 3) {
    // A file plays for MJPEG only; other formats, or an unreadable file, show the pattern.
    if (picture_.kind == Picture::file_frames && !(mode_.format == kMjpg && load_file(picture_.path)))
        picture_.kind = Picture::pattern;
    if (picture_.kind == Picture::solid || picture_.kind == Picture::quadrants)
        draw_still();
}

// Only a regular file is read: a folder or a pipe shows the pattern. The
// stream's read turns a failing read into a short one rather than throwing.
bool PictureSource::load_file(const std::string& file) {
    // With the error code overloads a missing file ends in the fallback pattern instead of an
    // exception.
    std::error_code ec;
    const auto size = std::filesystem::is_regular_file(file, ec) ? std::filesystem::file_size(file, ec) : 0;
    if (ec || size == 0)
        return false;
    std::vector<uint8_t> bytes(size);
    std::ifstream in(file, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
    // The file may have shrunk since its size was taken, so only the bytes really read are
    // searched.
    bytes.resize(size_t(std::max<std::streamsize>(in.gcount(), 0)));
    file_frames_ = split_jpegs(bytes);
    return !file_frames_.empty();
}

const std::vector<uint8_t>& PictureSource::frame(uint64_t number) {
    // load_file accepted the file only with at least one picture, so the modulo never divides by
    // zero. With 3 pictures, frame 7 shows index 1.
    if (picture_.kind == Picture::file_frames)
        return file_frames_[number % file_frames_.size()];
    if (picture_.kind == Picture::pattern)
        draw_pattern(number);
    return frame_;
}

void PictureSource::draw_still() {
    const int w = mode_.width, h = mode_.height;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The index runs 0 top left, 1 top right, 2 bottom left, 3 bottom right; a solid
            // picture uses colour 0 throughout.
            const int quadrant = picture_.kind == Picture::solid ? 0 : (y >= h / 2) * 2 + (x >= w / 2);
            fill(&rgb_[(size_t(y) * w + x) * 3], picture_.colors[quadrant].data());
        }
    finish_frame();
}

void PictureSource::draw_pattern(uint64_t number) {
    const int w = mode_.width, h = mode_.height;
    // The lower bounds of 1 keep very narrow modes from dividing by zero. At 640 x 480 a bar is 80
    // pixels wide, a block 20 and the strip 30 high.
    const int bar = std::max(1, w / 8);
    const int block = std::max(1, w / 32);
    const int strip = std::max(8, h / 16);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* pixel = &rgb_[(size_t(y) * w + x) * 3];
            if (y < strip && x / block < 32) {
                // The leftmost block shows bit 31. For frame 5, binary 101, blocks 29 and 31 are
                // white. Only the low 32 bits of the number appear.
                const uint8_t level = (number >> (31 - x / block)) & 1 ? 255 : 0;
                std::fill(pixel, pixel + 3, level);
            } else {
                // The bars move left by 4 pixels per frame. Taking the number modulo the width
                // first keeps the int product small for long streams.
                fill(pixel, kBars[((x + int(number % uint64_t(w)) * 4) / bar) % 8]);
            }
        }
    finish_frame();
}

void PictureSource::finish_frame() {
    frame_ = mode_.format == kMjpg ? to_jpeg(rgb_, mode_.width, mode_.height)
                                   : to_yuy2(rgb_, mode_.width, mode_.height);
}

}  // namespace capture::rig
