// The complete index of a fragmented MP4, as the MP4 writer keeps its file
// while recording (ftyp, a moov without samples, then moof and mdat pairs):
// a moov with every sample's time, size, key flag and place in the file, to
// go at the file's end, and the bytes that turn the first moov into a free
// box followed by the header of one mdat spanning every fragment. With both
// written the file is a plain MP4 whose index is read in one piece; the
// fragments' own boxes lie hidden inside that mdat.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

struct Mp4Index {
    std::vector<uint8_t> moov;    // to be written at the file's end
    int64_t header_at = 0;        // where the first moov begins
    std::vector<uint8_t> header;  // to be written over it, the same size
};

// Fills `data` with `size` bytes of the file from `offset`; false when they
// cannot all be read.
using FileReader = std::function<bool(int64_t offset, uint8_t* data, size_t size)>;

// The index of a file of `end` bytes. False when the file is not a
// fragmented MP4 of that shape, or is damaged: it is then left as it is.
bool build_mp4_index(const FileReader& read, int64_t end, Mp4Index* out);
