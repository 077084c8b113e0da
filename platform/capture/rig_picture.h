// The pictures of a rig camera as MJPEG or YUY2 frames. Still pictures are
// made once per mode; the moving test pattern is drawn for every frame, with
// the frame number as a strip of 32 black or white blocks (most significant
// bit first) along the top.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/capture/rig_config.h"

namespace capture::rig {

class PictureSource {
public:
    PictureSource(const Picture& picture, const VideoMode& mode);
    // The bytes of frame `number`; valid until the next call.
    const std::vector<uint8_t>& frame(uint64_t number);

private:
    void draw_pattern(uint64_t number);
    void draw_still();
    void finish_frame();
    bool load_file(const std::string& file);

    Picture picture_;
    VideoMode mode_;
    std::vector<uint8_t> rgb_;
    std::vector<uint8_t> frame_;
    std::vector<std::vector<uint8_t>> file_frames_;
};

// Splits concatenated JPEG pictures (SOI ... EOI) into frames.
std::vector<std::vector<uint8_t>> split_jpegs(const std::vector<uint8_t>& bytes);

}  // namespace capture::rig
