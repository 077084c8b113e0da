/*
 * Converts packed RGB rows to NV12 two at a time in fixed-point arithmetic. The entry points
 * choose a row function and hand it to convert, which walks the picture in row pairs and works out
 * the plane pointers. rows_fast leads to the SSSE3 code, which takes eight columns at a time and
 * leaves the rest of the row to rows_plain. Both ways share the weights, biases and shifts, and
 * their arithmetic has to stay the same for them to give the same bytes.
 */
#include "morvane/common/rgb_to_nv12.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace morvane {

namespace {

// Weights scaled by 2^15; each chroma sum covers four pixels, hence 2^17.
// Each chroma row sums to 0, so that greys keep 128 exactly.
struct weights {
    int yb, yg, yr;
    int ub, ug, ur;
    int vb, vg, vr;
};
// Each weight fits a signed 16-bit word, which pair_of relies on. The luma weights add up to
// 28141, about 219/255 of 2^15, so white gives (28141 x 255 + 540672) >> 15 = 235 and black gives
// 16.
constexpr weights kBt601{3208, 16519, 8414, 14392, -9535, -4857, -2341, -12051, 14392};
constexpr weights kBt709{2032, 20127, 5983, 14392, -11094, -3298, -1320, -13072, 14392};
constexpr int kLumaBias = (16 << 15) + (1 << 14);
// The offset 128 plus one half for rounding, in the chroma scale. Four pure blue pixels sum to
// 1020, and their U is (14392 x 1020 + 16842752) >> 17 = 240, the top of the range, so no clamping
// is needed.
constexpr int kChromaBias = (128 << 17) + (1 << 16);

struct rgb {
    int b, g, r;
};

rgb pixel_at(packed_order order, const uint8_t* row, int x) {
    switch (order) {
    case packed_order::bgr24: return {row[x * 3], row[x * 3 + 1], row[x * 3 + 2]};
    case packed_order::rgb24: return {row[x * 3 + 2], row[x * 3 + 1], row[x * 3]};
    default: return {row[x * 4], row[x * 4 + 1], row[x * 4 + 2]};
    }
}

const weights& weights_of(yuv_matrix matrix) { return matrix == yuv_matrix::bt709 ? kBt709 : kBt601; }

uint8_t luma(const weights& w, rgb p) { return uint8_t((w.yb * p.b + w.yg * p.g + w.yr * p.r + kLumaBias) >> 15); }

// Columns [first, width) of the rows `top` and `bottom` (the same row when the
// picture has an odd last row); `first` is even.
void rows_plain(const weights& w, packed_order order, const uint8_t* top, const uint8_t* bottom, int first, int width, uint8_t* luma_top,
                uint8_t* luma_bottom, uint8_t* chroma) {
    for (int x = first; x < width; x += 2) {
        // In a lone last column `right` equals x and the block counts that column twice. At width
        // 5, x = 4 still writes chroma[4] and chroma[5], so a chroma row needs the width rounded
        // up to even.
        const int right = x + 1 < width ? x + 1 : x;
        const rgb block[4] = {pixel_at(order, top, x), pixel_at(order, top, right), pixel_at(order, bottom, x),
                              pixel_at(order, bottom, right)};
        luma_top[x] = luma(w, block[0]);
        luma_bottom[x] = luma(w, block[2]);
        if (right != x) {
            luma_top[right] = luma(w, block[1]);
            luma_bottom[right] = luma(w, block[3]);
        }
        rgb sum{0, 0, 0};
        for (const rgb& p : block)
            sum.b += p.b, sum.g += p.g, sum.r += p.r;
        chroma[x] = uint8_t((w.ub * sum.b + w.ug * sum.g + w.ur * sum.r + kChromaBias) >> 17);
        chroma[x + 1] = uint8_t((w.vb * sum.b + w.vg * sum.g + w.vr * sum.r + kChromaBias) >> 17);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Enables the instructions for single functions, so that the rest still builds for processors
// without them; such a function may run only after the test in packed_to_nv12.
#define NV12_SSSE3 __attribute__((target("ssse3")))

// Eight pixels as two registers of four, each pixel's bytes B, G, R, 0.
struct eight {
    __m128i low, high;
};

NV12_SSSE3 eight load_eight(packed_order order, const uint8_t* p) {
    if (order == packed_order::bgra) {
        const __m128i keep = _mm_set1_epi32(0x00FFFFFF);
        return {_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), keep),
                _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), keep)};
    }
    // Pixels 0-3 are bytes 0-11 of the first load, pixels 4-7 bytes 4-15 of
    // a load 8 bytes on: no byte outside the eight pixels is read.
    const __m128i bgr_low = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i bgr_high = _mm_setr_epi8(4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    const __m128i rgb_low = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i rgb_high = _mm_setr_epi8(6, 5, 4, -1, 9, 8, 7, -1, 12, 11, 10, -1, 15, 14, 13, -1);
    const bool bgr = order == packed_order::bgr24;
    return {_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), bgr ? bgr_low : rgb_low),
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), bgr ? bgr_high : rgb_high)};
}

// The weights of one output, twice, in the lanes of two pixels' B, G, R, 0.
struct lane_weights {
    __m128i y, u, v;
};

// The fourth weight is 0, so a pixel's fourth lane adds nothing to the sum.
NV12_SSSE3 __m128i pair_of(int b, int g, int r) {
    return _mm_setr_epi16(short(b), short(g), short(r), 0, short(b), short(g), short(r), 0);
}

NV12_SSSE3 lane_weights lanes_of(const weights& w) {
    return {pair_of(w.yb, w.yg, w.yr), pair_of(w.ub, w.ug, w.ur), pair_of(w.vb, w.vg, w.vr)};
}

// Luma of four pixels as 32-bit lanes.
NV12_SSSE3 __m128i luma_four(__m128i weights, __m128i pixels) {
    const __m128i zero = _mm_setzero_si128();
    // The multiply-add leaves two sums for each pixel, B with G and R with the zero lane; the
    // horizontal add below joins them into one lane per pixel, in column order.
    const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi8(pixels, zero), weights);
    const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi8(pixels, zero), weights);
    return _mm_srai_epi32(_mm_add_epi32(_mm_hadd_epi32(low, high), _mm_set1_epi32(kLumaBias)), 15);
}

NV12_SSSE3 void store_luma(const lane_weights& w, uint8_t* to, const eight& pixels) {
    // Luma lies between 16 and 235, so the saturating packs only narrow it; the low eight bytes of
    // the doubled result are stored.
    const __m128i words = _mm_packs_epi32(luma_four(w.y, pixels.low), luma_four(w.y, pixels.high));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_packus_epi16(words, words));
}

// U, V, U, V of the two 2x2 blocks of four columns of two rows.
NV12_SSSE3 __m128i chroma_two_blocks(const lane_weights& w, __m128i top, __m128i bottom) {
    const __m128i zero = _mm_setzero_si128();
    // Adds the two rows as 16-bit words, which is wide enough because four bytes reach at most
    // 1020. Swapping the halves and adding then joins neighbouring columns, so that each half
    // holds one block's B, G and R sums.
    const __m128i low = _mm_add_epi16(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero));
    const __m128i high = _mm_add_epi16(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(bottom, zero));
    const __m128i low_sum = _mm_add_epi16(low, _mm_shuffle_epi32(low, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128i high_sum = _mm_add_epi16(high, _mm_shuffle_epi32(high, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128i sums = _mm_unpacklo_epi64(low_sum, high_sum);
    const __m128i u = _mm_madd_epi16(sums, w.u);
    const __m128i v = _mm_madd_epi16(sums, w.v);
    const __m128i uuvv = _mm_srai_epi32(_mm_add_epi32(_mm_hadd_epi32(u, v), _mm_set1_epi32(kChromaBias)), 17);
    // The horizontal add gives U0, U1, V0, V1, while NV12 wants U0, V0, U1, V1.
    return _mm_shuffle_epi32(uuvv, _MM_SHUFFLE(3, 1, 2, 0));
}

NV12_SSSE3 void rows_ssse3(const weights& w, packed_order order, const uint8_t* top, const uint8_t* bottom, int width,
                           uint8_t* luma_top, uint8_t* luma_bottom, uint8_t* chroma) {
    const int bytes = order == packed_order::bgra ? 4 : 3;
    const lane_weights lanes = lanes_of(w);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const eight upper = load_eight(order, top + x * bytes), lower = load_eight(order, bottom + x * bytes);
        store_luma(lanes, luma_top + x, upper);
        store_luma(lanes, luma_bottom + x, lower);
        const __m128i words = _mm_packs_epi32(chroma_two_blocks(lanes, upper.low, lower.low),
                                              chroma_two_blocks(lanes, upper.high, lower.high));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(chroma + x), _mm_packus_epi16(words, words));
    }
    // x is a multiple of 8 here, hence even as rows_plain needs. At width 1366 the loop covers
    // 1360 columns and this call the last 6; below width 8 it does the whole row.
    rows_plain(w, order, top, bottom, x, width, luma_top, luma_bottom, chroma);
}
#endif

using rows_function = void (*)(const weights&, packed_order, const uint8_t*, const uint8_t*, int, int, uint8_t*,
                               uint8_t*, uint8_t*);

void convert(rows_function rows, packed_order order, yuv_matrix matrix, const uint8_t* pixels, int stride, int width,
             int height, const nv12_planes& out) {
    const weights& w = weights_of(matrix);
    for (int y = 0; y < height; y += 2) {
        // An odd last row is paired with itself: at height 5, y = 4 passes the same source and
        // luma row twice and writes chroma row 2, so the chroma plane needs (height + 1) / 2 rows.
        const bool pair = y + 1 < height;
        const uint8_t* top = pixels + size_t(y) * size_t(stride);
        uint8_t* luma_top = out.luma + size_t(y) * size_t(out.luma_stride);
        rows(w, order, top, pair ? top + stride : top, 0, width, luma_top, pair ? luma_top + out.luma_stride : luma_top,
             out.chroma + size_t(y / 2) * size_t(out.chroma_stride));
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Gives rows_ssse3 the signature of rows_function. The start column goes unused, as convert passes
// 0 for it.
void rows_fast(const weights& w, packed_order order, const uint8_t* top, const uint8_t* bottom, int, int width,
               uint8_t* luma_top, uint8_t* luma_bottom, uint8_t* chroma) {
    rows_ssse3(w, order, top, bottom, width, luma_top, luma_bottom, chroma);
}
#endif

}  // namespace

void packed_to_nv12(packed_order order, yuv_matrix matrix, const uint8_t* rows, int stride, int width, int height,
                    const nv12_planes& out) {
#if defined(__x86_64__) || defined(__i386__)
    // Tested on the first call and kept for the life of the process.
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3)
        return convert(rows_fast, order, matrix, rows, stride, width, height, out);
#endif
    convert(rows_plain, order, matrix, rows, stride, width, height, out);
}

void packed_to_nv12_plain(packed_order order, yuv_matrix matrix, const uint8_t* rows, int stride, int width,
                          int height, const nv12_planes& out) {
    convert(rows_plain, order, matrix, rows, stride, width, height, out);
}

}  // namespace morvane
