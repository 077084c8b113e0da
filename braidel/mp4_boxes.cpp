/*
 * Parses boxes already in memory and builds new ones. Reader checks each field against the bytes
 * left and latches a failure, so callers can read a run of fields and test ok() once at the end.
 * The child walks turn a span into Box entries that point into the caller's bytes, which must
 * outlive them. Writer appends to the caller's vector and goes back to fill in sizes, so begin and
 * end calls nest as the boxes do.
 */
#include "braidel/mp4_boxes.h"

namespace mp4box {

bool Reader::take(size_t n) {
    // at_ never passes size_, so this subtraction cannot wrap, whereas at_ + n could for a huge n.
    if (!ok_ || size_ - at_ < n) {
        ok_ = false;
        return false;
    }
    return true;
}

uint8_t Reader::u8() { return take(1) ? data_[at_++] : 0; }

uint32_t Reader::u24() {
    if (!take(3))
        return 0;
    const uint8_t* p = data_ + at_;
    at_ += 3;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

uint32_t Reader::u32() {
    if (!take(4))
        return 0;
    const uint8_t* p = data_ + at_;
    at_ += 4;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint64_t Reader::u64() {
    // Read in its own statement because the operands of | have no fixed evaluation order.
    const uint64_t high = u32();
    return high << 32 | u32();
}

void Reader::skip(size_t n) {
    if (take(n))
        at_ += n;
}

namespace {

// The boxes of a span up to one of no type when `untyped` is given, which
// then says whether there was one.
bool read_children(const uint8_t* data, size_t size, std::vector<Box>* out, bool* untyped) {
    Reader read(data, size);
    while (read.remaining() > 0) {
        const size_t start = read.position();
        uint64_t box_size = read.u32();
        const uint32_t type = read.u32();
        // Size 1 puts a 64-bit size after the type, making the header 16 bytes instead of 8; size
        // 0 runs to the end of the span.
        if (box_size == 1)
            box_size = read.u64();
        else if (box_size == 0)
            box_size = size - start;
        const size_t header = read.position() - start;
        // Tested before the size check, so a header of type 0 ends the walk successfully whatever
        // size it holds.
        if (untyped && read.ok() && type == 0)
            return *untyped = true;
        // A size below the header's, such as 4, would make the payload length wrap.
        if (!read.ok() || box_size < header || box_size > size - start)
            return false;
        out->push_back({type, data + read.position(), size_t(box_size - header)});
        read.skip(size_t(box_size - header));
    }
    return read.ok();
}

}  // namespace

bool children(const uint8_t* data, size_t size, std::vector<Box>* out) {
    return read_children(data, size, out, nullptr);
}

bool children_of(const Box& box, std::vector<Box>* out) { return children(box.payload, box.size, out); }

bool children_before_untyped(const Box& box, std::vector<Box>* out, bool* untyped) {
    *untyped = false;
    return read_children(box.payload, box.size, out, untyped);
}

const Box* find(const std::vector<Box>& boxes, uint32_t type) {
    for (const Box& box : boxes)
        if (box.type == type)
            return &box;
    return nullptr;
}

uint8_t skip_times(Reader& read) {
    const uint8_t version = read.u8();
    read.u24();
    // Version 1 holds two 64-bit times, other versions two 32-bit ones.
    read.skip(version == 1 ? 16 : 8);
    return version;
}

void Writer::u32(uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out_.push_back(uint8_t(v >> shift));
}

void Writer::u64(uint64_t v) {
    u32(uint32_t(v >> 32));
    u32(uint32_t(v));
}

size_t Writer::begin(uint32_t type) {
    const size_t at = out_.size();
    u32(0);
    u32(type);
    return at;
}

size_t Writer::begin_full(uint32_t type, uint8_t version, uint32_t flags) {
    const size_t at = begin(type);
    u32(uint32_t(version) << 24 | (flags & 0xFFFFFF));
    return at;
}

void Writer::end(size_t box) {
    // `box` is an offset, which stays valid when the vector reallocates; the size includes the
    // header, so an empty box gets 8.
    const uint32_t size = uint32_t(out_.size() - box);
    for (int i = 0; i < 4; ++i)
        out_[box + size_t(i)] = uint8_t(size >> (24 - 8 * i));
}

void Writer::copy(const Box& box) {
    const size_t at = begin(box.type);
    bytes(box.payload, box.size);
    end(at);
}

}  // namespace mp4box
