// The complete index of a fragmented MP4, as the MP4 writer keeps its file
// while recording (ftyp, the placeholder below, a moov without samples, then
// moof and mdat pairs): a moov with every sample's time, size, key flag and
// place in the file, to go at the file's end, and the header of one mdat from
// the placeholder to the end of the last fragment, to be written over the
// placeholder's first bytes. With both written the file is a plain MP4 whose
// index is read in one piece; the first moov and the fragments' own boxes lie
// hidden inside that mdat.
#pragma once
#include <cstdint>
#include <vector>

#include "braidel/mp4_file.h"

struct Mp4Index {
    std::vector<uint8_t> moov;    // to be written at the file's end
    int64_t header_at = 0;        // where the placeholder begins
    std::vector<uint8_t> header;  // to be written there, over its first bytes
};

// The index of a file of `end` bytes. False when the file is not a
// fragmented MP4 of that shape, or is damaged: it is then left as it is.
bool build_mp4_index(const FileReader& read, int64_t end, Mp4Index* out);
