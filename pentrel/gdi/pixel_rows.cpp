/*
 * Packs 32-bit pixels into 24-bit ones by dropping each fourth byte, with a vector version where
 * the processor has it and a plain loop elsewhere and for the row ends.
 */
#include "pentrel/gdi/pixel_rows.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace pentrel::gdi {

namespace {

void pack_bgr24_plain(uint8_t* to, const uint8_t* from, int count) {
    for (int x = 0; x < count; ++x, from += 4, to += 3) {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels a step; each 16-byte store runs 4 bytes past its 12, so the
// last pixels, whose overrun would leave the row, go the plain way.
__attribute__((target("ssse3"))) void pack_bgr24_ssse3(uint8_t* to, const uint8_t* from, int width) {
    // An index of -1 writes a zero, so the 12 colour bytes come first and the last four are filler
    // that the next store overwrites.
    const __m128i order = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int x = 0;
    // Six pixels left make 18 bytes, room for the 16-byte store; five would make only 15. A width
    // of 8 takes one step and leaves four pixels to the plain loop.
    for (; x + 6 <= width; x += 4, from += 16, to += 12) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(pixels, order));
    }
    pack_bgr24_plain(to, from, width - x);
}
#endif

}  // namespace

void pack_bgr24(uint8_t* to, const uint8_t* from, int width) {
#if defined(__x86_64__) || defined(__i386__)
    // The processor is asked once, at the first call.
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3)
        return pack_bgr24_ssse3(to, from, width);
#endif
    pack_bgr24_plain(to, from, width);
}

void pack_surface_rows(uint8_t* to, int to_stride, const dib_surface& from) {
    const int from_stride = dib_stride(from.width, 32), pixels = from.width * 3;
    // A width of 5 has 15 colour bytes and 1 of padding.
    const int padding = dib_stride(from.width, 24) - pixels;
    for (int y = 0; y < from.height; ++y) {
        uint8_t* row = to + size_t(y) * size_t(to_stride);
        pack_bgr24(row, from.bits + size_t(y) * size_t(from_stride), from.width);
        std::memset(row + pixels, 0, size_t(padding));
    }
}

}  // namespace pentrel::gdi
