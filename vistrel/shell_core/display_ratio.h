// Integer aspect ratios for laying out the preview.
#pragma once

// For width from max_width and height from max_height down to 1, the first pair
// whose (int)(width * 100.0f / height) equals target; the outputs are left as
// they were when no pair matches.
void FindRatio(int target, int max_width, int max_height, int* width, int* height);

// The reduced display ratio of a size: 1920 x 1080 gives 384 x 216.
void GetDisplayRatio(int width, int height, int* first, int* second);
