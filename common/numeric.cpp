/*
 * Fits a centred rectangle into an area, compares floats by truncated decimals and picks a
 * histogram threshold. The helpers keep no state between calls.
 */
#include "common/numeric.h"

#include <cmath>
#include <limits>

// An area wider than `aspect` keeps its height and loses width, otherwise the reverse: 1920 x 1080
// at aspect 1.0 gives a width of 1080 and the rectangle {420, 0, 1500, 1080}.
void fit_aspect_rect(int32_t width, int32_t height, float aspect, RECT* out) {
    if (!out)
        return;
    // Tested as a negation because NaN fails every comparison and so lands here too.
    if (height == 0 || !(aspect > 0.0f)) {
        *out = {0, 0, width, height};
        return;
    }
    LONG rect_width = width;
    LONG rect_height = height;
    if (static_cast<float>(width) / static_cast<float>(height) > aspect)
        rect_width = static_cast<LONG>(static_cast<float>(height) * aspect);
    else
        rect_height = static_cast<LONG>(static_cast<float>(width) / aspect);
    // Integer halving puts the odd pixel of an uneven margin on the right or bottom.
    const LONG left = (width - rect_width) / 2;
    const LONG top = (height - rect_height) / 2;
    *out = {left, top, left + rect_width, top + rect_height};
}

bool is_equal_float(float a, float b, int32_t decimals) {
    // Integer parts are compared as truncated floats, which is what a 32-bit
    // truncation gives inside its range and stays defined beyond it.
    const float int_a = std::trunc(a);
    const float int_b = std::trunc(b);
    if (int_a != int_b)
        return false;
    // With 2 decimals, 1.239 and 1.231 both scale to 23 and are equal.
    const float scale = std::pow(10.0f, static_cast<float>(decimals));
    return std::trunc((a - int_a) * scale) == std::trunc((b - int_b) * scale);
}

namespace {

// float -> int32 truncation that saturates instead of overflowing.
int32_t truncate_to_int32(float value) {
    // The constant rounds to 2^31 as a float, the first value the cast below cannot hold.
    if (value >= 2147483647.0f)
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

}  // namespace

// Tries each split, with bins 0 to t in one class and the rest in the other, and keeps the one
// with the largest between-class variance. When all weight sits in one bin no split wins and the
// answer is 0.
uint8_t otsu_threshold(const float histogram[256]) {
    int32_t best = 0;
    uint8_t threshold = 0;
    for (int t = 0; t < 256; ++t) {
        float w0 = 0, w1 = 0, s0 = 0, s1 = 0;
        for (int i = 0; i < 256; ++i) {
            const float weighted = static_cast<float>(i) * histogram[i];
            if (i <= t) {
                w0 += histogram[i];
                s0 += weighted;
            } else {
                w1 += histogram[i];
                s1 += weighted;
            }
        }
        // An empty class divides by zero; its NaN variance never wins.
        const float m0 = s0 / w0;
        const float m1 = s1 / w1;
        const float mean = s0 + s1;
        const float variance = (m0 - mean) * (m0 - mean) * w0 + (m1 - mean) * (m1 - mean) * w1;
        // `best` holds only the whole part: after 10.7 it is 10, so a later 10.2 still takes over.
        if (variance > static_cast<float>(best)) {
            best = truncate_to_int32(variance);
            threshold = static_cast<uint8_t>(t);
        }
    }
    return threshold;
}
