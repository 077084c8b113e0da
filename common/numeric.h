// Small numeric helpers the renderers and filters share.
#pragma once
#include <cstdint>

#include "platform/win/types.h"

// The largest rectangle of the given aspect ratio (width / height) centred in
// a width x height area. A zero height or an aspect of 0 or less (or NaN)
// gives the whole area.
void fit_aspect_rect(int32_t width, int32_t height, float aspect, RECT* out);

// True when a and b have the same integer part and the same first `decimals`
// decimals, truncated (never rounded), in single precision.
bool is_equal_float(float a, float b, int32_t decimals);

// Otsu's threshold over 256 bins that sum to 1.
uint8_t otsu_threshold(const float histogram[256]);
