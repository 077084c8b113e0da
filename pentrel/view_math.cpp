/*
 * Pure arithmetic on angles, rectangles and scales, with no shared state.
 */
#include "pentrel/view_math.h"

#include <algorithm>
#include <cmath>

void abs_sin_cos(int degrees, float* abs_sin, float* abs_cos) {
    // |sin| and |cos| repeat every half turn; past a quarter they swap.
    int k = ((degrees % 180) + 180) % 180;
    // For 120 degrees k becomes 30 and the results swap: |sin 120| is cos 30, about 0.866. Exactly
    // 90 is not swapped and gets its exact values below.
    const bool swap = k > 90;
    if (swap)
        k -= 90;
    constexpr float kRadiansPerDegree = 0.0174533f;
    float s = std::sin(float(k) * kRadiansPerDegree), c = std::cos(float(k) * kRadiansPerDegree);
    if (k == 90) {
        s = 1;
        c = 0;
    }
    s = s < 0 ? -s : s;
    c = c < 0 ? -c : c;
    *abs_sin = swap ? c : s;
    *abs_cos = swap ? s : c;
}

bool valid_percent_rect(const float r[4]) {
    // Truncation goes toward zero, so -0.005 counts as 0 and passes, while edges at 0.501 and
    // 0.509 both become 50 and are refused as empty.
    const int l = int(r[0] * 100.0f), t = int(r[1] * 100.0f), rr = int(r[2] * 100.0f), b = int(r[3] * 100.0f);
    return l >= 0 && rr <= 100 && l < rr && t >= 0 && b <= 100 && t < b;
}

camera_position position_of(const float r[4]) { return camera_position{r[0], r[1], r[2], r[3]}; }

float bounded_zoom(float zoom, float width, float height) {
    constexpr float kLongestSide = float(1 << 28);
    const float side = std::max(width, height);
    // A longest side of 1024 caps the zoom at 262144. A side of 0 never exceeds the limit, so it
    // is never divided by.
    return side * zoom > kLongestSide ? kLongestSide / side : zoom;
}
