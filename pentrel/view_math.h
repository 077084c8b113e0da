// Angle and rectangle arithmetic both renderers use for a camera's view.
#pragma once
#include "pentrel.h"

// |sin| and |cos| of a whole angle, computed in single precision; quarter
// turns are exact.
void abs_sin_cos(int degrees, float* abs_sin, float* abs_cos);

// Fractions to whole percents, truncated: inside 0..100 with left < right and
// top < bottom.
bool valid_percent_rect(const float r[4]);

camera_position position_of(const float r[4]);

// `zoom` for a picture of width x height pixels at zoom 1, lowered when it
// would make a side longer than 2^28 pixels: far past any area, and short
// enough that a turned picture's box and the sums of its edges with an
// area's stay within an int. Larger scales show no more than that size does.
float bounded_zoom(float zoom, float width, float height);
