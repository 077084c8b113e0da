#include "vistrel/shell_core/display_ratio.h"

#include <algorithm>

void FindRatio(int target, int max_width, int max_height, int* width, int* height) {
    for (int w = max_width; w >= 1; --w) {
        const float scaled = float(w) * 100.0f;
        for (int h = max_height; h >= 1; --h) {
            const int ratio = int(scaled / float(h));
            if (ratio == target) {
                *width = w;
                *height = h;
                return;
            }
            // The ratio only grows as h falls: this width cannot match any more.
            if (ratio > target)
                break;
        }
    }
}

void GetDisplayRatio(int width, int height, int* first, int* second) {
    *first = width < height ? width / 3 : width / 5;
    if (width <= 0 || height <= 0)
        return;  // no ratio of an empty size
    const int target = int(float(std::max(width, height)) * 100.0f / float(std::min(width, height)));
    FindRatio(target, *first, height, first, second);
}
