// Cuts MP3 bytes, handed over in runs of any length as LAME writes them,
// into whole frames by their headers: a frame whose rest has not come yet is
// held until it has.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class Mp3Frames {
public:
    // A run of bytes that follows the ones added before.
    void add(const uint8_t* data, size_t size);
    // Hands the next whole frame out (`*data` points into this object until
    // the next call); false while the next frame is not yet whole. Bytes that
    // do not begin with a Layer III frame header come out as they are, all
    // of them at once.
    bool next(const uint8_t** data, size_t* size);
    // At the end of the stream: what is held that is no whole frame, handed
    // out once and forgotten; false when nothing is held.
    bool rest(const uint8_t** data, size_t* size);
    void clear();

private:
    std::vector<uint8_t> held_;
    size_t start_ = 0;  // the bytes before it were handed out
};

// The length of the Layer III frame whose header starts `header`, padding
// included; 0 when these four bytes are no such header (or a free-format
// one, which LAME writes only when told to).
size_t mp3_frame_length(const uint8_t header[4]);
