// The MP4 writer's file as others read it back: its layout and the mark it
// carries. Plain bytes, with no libav: the writer, the program's start and
// the tests all take the file's layout from here; the walk over its
// fragments (mp4_fragments.h) builds on it.
#pragma once
#include <array>
#include <cstddef>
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

// Fills `data` with `size` bytes of the file from `offset`; false when they
// cannot all be read.
using FileReader = std::function<bool(int64_t offset, uint8_t* data, size_t size)>;
// Reads `size` bytes at `offset` of the file open for reading as `fd`;
// false unless all of them are there.
bool read_file_at(int fd, int64_t offset, uint8_t* data, size_t size);
// Reads the file open for reading as `fd`.
FileReader mp4_file_reader(int fd);

enum class Mp4MarkRead { kFound, kNotYetWritten, kAbsent };
// The mark of a file the writer makes, whether it is still being written in
// fragments or was finished; not yet written while the file is too short to
// hold it.
Mp4MarkRead read_mp4_mark(const FileReader& read, Mp4Mark* mark);
