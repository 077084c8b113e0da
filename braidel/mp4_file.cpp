/*
 * Builds the placeholder that carries a file's mark and finds the mark again in a written file.
 * Recognition compares the bytes after ftyp with a placeholder built from a zero mark, so writing
 * and reading share one layout. It accepts both the untouched free box and the mdat header written
 * over its start.
 */
#include "braidel/mp4_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "braidel/mp4_boxes.h"

namespace {

using mp4box::fourcc;

// The file type box is a few dozen bytes; a larger size is no such box.
constexpr uint32_t kMaxTypeBox = 4096;
// The mark's place in the placeholder.
constexpr size_t kMarkAt = kMp4PlaceholderSize - sizeof(Mp4Mark);
// The 64-bit mdat header that takes the placeholder's place at the close.
constexpr size_t kFinishedHeader = 16;

}  // namespace

std::vector<uint8_t> mp4_placeholder(const Mp4Mark& mark) {
    std::vector<uint8_t> box;
    mp4box::Writer out(box);
    out.u32(uint32_t(kMp4PlaceholderSize));
    out.u32(fourcc("free"));
    // Zeros fill bytes 8 to 23, so the mark takes bytes 24 to 39.
    box.resize(kMarkAt, 0);
    out.bytes(mark.data(), mark.size());
    return box;
}

bool read_file_at(int fd, int64_t offset, uint8_t* data, size_t size) {
    for (size_t got = 0; got < size;) {
        // pread may return fewer bytes than asked, hence the loop; 0 means the file ended first.
        const ssize_t n = pread(fd, data + got, size - got, off_t(offset) + off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

FileReader mp4_file_reader(int fd) {
    // Captures only the descriptor number, so `fd` must stay open while the reader is in use.
    return [fd](int64_t offset, uint8_t* data, size_t size) { return read_file_at(fd, offset, data, size); };
}

Mp4MarkRead read_mp4_mark(const FileReader& read, Mp4Mark* mark) {
    uint8_t type[8], box[kMp4PlaceholderSize];
    if (!read(0, type, sizeof type))
        return Mp4MarkRead::kNotYetWritten;
    mp4box::Reader header(type, sizeof type);
    const uint32_t type_size = header.u32();
    if (header.u32() != fourcc("ftyp") || type_size < sizeof type || type_size > kMaxTypeBox)
        return Mp4MarkRead::kAbsent;
    if (!read(type_size, box, sizeof box))
        return Mp4MarkRead::kNotYetWritten;
    const std::vector<uint8_t> unmarked = mp4_placeholder({});
    mp4box::Reader placed(box, sizeof box);
    // Stops at byte 24, since the mark differs from file to file.
    const bool fragmented = std::memcmp(box, unmarked.data(), kMarkAt) == 0;
    // The 64-bit size in bytes 8 to 15 varies and is not compared; bytes 16 to 23 must still be
    // zero.
    const bool finished = placed.u32() == 1 && placed.u32() == fourcc("mdat") &&
                          std::memcmp(box + kFinishedHeader, unmarked.data() + kFinishedHeader,
                                      kMarkAt - kFinishedHeader) == 0;
    if (!fragmented && !finished)
        return Mp4MarkRead::kAbsent;
    std::memcpy(mark->data(), box + kMarkAt, mark->size());
    return Mp4MarkRead::kFound;
}
