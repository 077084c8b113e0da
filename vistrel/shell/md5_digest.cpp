/*
 * Computes the MD5 digest of a message given in pieces or read from a file stream. Update gathers
 * input in a 64-byte buffer and hands each full block to Transform, which folds it into the four
 * state words. Digest and ToString finalize on demand; a later Update clears the finalized flag,
 * so the next Digest covers the longer message.
 */
#include "vistrel/shell/md5_digest.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must stay within 1 to 31, as a shift by 32 is undefined; kShift holds 4 to 23.
uint32_t rotate_left(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Writes four bytes per word, lowest first, whatever the host's byte order: 0x67452301 becomes 01
// 23 45 67.
void store_le(uint8_t* out, const uint32_t* words, size_t count) {
    for (size_t i = 0; i < count; ++i)
        for (int b = 0; b < 4; ++b)
            out[i * 4 + b] = uint8_t(words[i] >> (8 * b));
}

}  // namespace

void Md5Digest::Reset() {
    state_[0] = 0x67452301;
    state_[1] = 0xefcdab89;
    state_[2] = 0x98badcfe;
    state_[3] = 0x10325476;
    count_[0] = count_[1] = 0;
    std::memset(buffer_, 0, sizeof buffer_);
    std::memset(digest_, 0, sizeof digest_);
    finalized_ = false;
}

void Md5Digest::Transform(const uint8_t block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
               uint32_t(block[i * 4 + 3]) << 24;
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        uint32_t f;
        int g;
        switch (round) {
        case 0:
            f = (b & c) | (~b & d);
            g = i;
            break;
        case 1:
            f = (d & b) | (~d & c);
            // Each round reads all 16 words in another order: here i = 16, 17, 18 gives words 1,
            // 6, 11. Round 2 starts at word 5, round 3 at word 0.
            g = (5 * i + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
            break;
        }
        const uint32_t rotated = rotate_left(a + f + kSine[i] + x[g], kShift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b += rotated;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void Md5Digest::Update(const void* bytes, size_t length) {
    finalized_ = false;
    const uint8_t* input = static_cast<const uint8_t*>(bytes);
    // count_ holds the message length in bits, low word first. After 70 bytes it is 560, and 560
    // >> 3 & 0x3f gives the 6 bytes waiting in the buffer.
    size_t index = (count_[0] >> 3) & 0x3f;
    // Joined to 64 bits so that the low word's carry reaches the high one.
    const uint64_t bits = (uint64_t(count_[1]) << 32 | count_[0]) + uint64_t(length) * 8;
    count_[0] = uint32_t(bits);
    count_[1] = uint32_t(bits >> 32);
    while (length > 0) {
        const size_t take = std::min(length, 64 - index);
        std::memcpy(buffer_ + index, input, take);
        index += take;
        input += take;
        length -= take;
        if (index == 64) {
            Transform(buffer_);
            index = 0;
        }
    }
}

void Md5Digest::Update(std::ifstream& stream) {
    if (!stream.good())
        return;
    char block[1024];
    while (stream) {
        stream.read(block, sizeof block);
        // The last read may be short or empty, so only gcount bytes are added.
        Update(block, size_t(stream.gcount()));
    }
    stream.close();
}

// Pads a copy of the running state, so that Update may continue the message.
void Md5Digest::Finalize() {
    Md5Digest tail = *this;
    uint8_t length[8];
    store_le(length, count_, 2);
    static const uint8_t padding[64] = {0x80};
    const size_t index = (count_[0] >> 3) & 0x3f;
    // Fills up to 56 bytes modulo 64, leaving 8 for the length. With 3 bytes waiting it adds 53,
    // with 60 it adds 60 and spills into a second block. The count is at least 1, so the 0x80
    // marker is always written.
    tail.Update(padding, index < 56 ? 56 - index : 120 - index);
    tail.Update(length, 8);
    store_le(digest_, tail.state_, 4);
    finalized_ = true;
}

// The pointer leads into this object: Reset zeroes the bytes and the next Finalize overwrites
// them.
const uint8_t* Md5Digest::Digest() {
    if (!finalized_)
        Finalize();
    return digest_;
}

std::string Md5Digest::ToString() {
    static const char hex[] = "0123456789abcdef";
    const uint8_t* digest = Digest();
    std::string text;
    for (int i = 0; i < 16; ++i) {
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 0x0f]);
    }
    return text;
}
