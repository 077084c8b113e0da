// Reading and writing ISO media boxes as bytes: big-endian fields read with
// bounds checks, and boxes written with their sizes filled in at the end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mp4box {

constexpr uint32_t fourcc(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
           uint32_t(uint8_t(t[3]));
}

// Reads fields in order from a span of bytes. Reading past the end gives 0
// and leaves the reader failed for good.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t u8();
    uint32_t u24();
    uint32_t u32();
    uint64_t u64();
    void skip(size_t n);
    bool ok() const { return ok_; }
    size_t position() const { return at_; }
    size_t remaining() const { return ok_ ? size_ - at_ : 0; }

private:
    bool take(size_t n);
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    bool ok_ = true;
};

// One box inside a span: its type and its payload (after the header).
struct Box {
    uint32_t type;
    const uint8_t* payload;
    size_t size;  // of the payload
};

// The boxes of a span in order; false when a box header is damaged or a box
// runs past the span.
bool children(const uint8_t* data, size_t size, std::vector<Box>* out);

// The boxes inside `box`.
bool children_of(const Box& box, std::vector<Box>* out);
// The boxes inside `box` in order up to the first of no type, a header that
// a torn write left zero, after which players read nothing more of `box`;
// `*untyped` says whether there was one.
bool children_before_untyped(const Box& box, std::vector<Box>* out, bool* untyped);
// The first box of `type`; null when there is none.
const Box* find(const std::vector<Box>& boxes, uint32_t type);
// Skips a full box's version, flags and its creation and modification
// times; the version.
uint8_t skip_times(Reader& read);

// Appends boxes to a byte vector.
class Writer {
public:
    explicit Writer(std::vector<uint8_t>& out) : out_(out) {}

    void u8(uint8_t v) { out_.push_back(v); }
    void u32(uint32_t v);
    void u64(uint64_t v);
    void bytes(const uint8_t* data, size_t size) { out_.insert(out_.end(), data, data + size); }
    // Starts a box; its size is written by `end`.
    size_t begin(uint32_t type);
    // A full box: version and 24 bits of flags after the header.
    size_t begin_full(uint32_t type, uint8_t version, uint32_t flags);
    void end(size_t box);
    // A whole box copied: header from the type and size, then its payload.
    void copy(const Box& box);

private:
    std::vector<uint8_t>& out_;
};

}  // namespace mp4box
