// Angle and rectangle arithmetic both renderers use for a camera's view.
#pragma once

// |sin| and |cos| of a whole angle, computed in single precision; quarter
// turns are exact.
void abs_sin_cos(int degrees, float* abs_sin, float* abs_cos);

// Fractions to whole percents, truncated: inside 0..100 with left < right and
// top < bottom.
bool valid_percent_rect(const float r[4]);
