// The complete index of a fragmented MP4, as the MP4 writer keeps its file
// while recording (ftyp, the placeholder below, a moov without samples, then
// moof and mdat pairs): a moov with every sample's time, size, key flag and
// place in the file, to go at the file's end, and the header of one mdat from
// the placeholder to the end of the last fragment, to be written over the
// placeholder's first bytes. With both written the file is a plain MP4 whose
// index is read in one piece; the first moov and the fragments' own boxes lie
// hidden inside that mdat.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// The box the writer places right after ftyp: a free box of 40 bytes whose
// last 16 are the file's mark, random bytes by which the program knows the
// file for its own. The mdat header takes the place of its first 16 bytes,
// which lie in one sector of any disk, so the switch from the fragmented file
// to the plain one is a single write that lands whole or not at all; the mark
// stays where it was.
constexpr size_t kMp4PlaceholderSize = 40;
using Mp4Mark = std::array<uint8_t, 16>;
std::vector<uint8_t> mp4_placeholder(const Mp4Mark& mark);

struct Mp4Index {
    std::vector<uint8_t> moov;    // to be written at the file's end
    int64_t header_at = 0;        // where the placeholder begins
    std::vector<uint8_t> header;  // to be written there, over its first bytes
};

// Fills `data` with `size` bytes of the file from `offset`; false when they
// cannot all be read.
using FileReader = std::function<bool(int64_t offset, uint8_t* data, size_t size)>;

// The index of a file of `end` bytes. False when the file is not a
// fragmented MP4 of that shape, or is damaged: it is then left as it is.
bool build_mp4_index(const FileReader& read, int64_t end, Mp4Index* out);
