// SPS NAL units from the encoder's stream, read for their colour description.
#include <algorithm>
#include <climits>

#include "braidel/sps_colours.h"
#include "tests/fuzz/fuzz_target.h"

void fuzz::run_one(const uint8_t* data, size_t size) {
    sps_colours colours;
    read_sps_colours(data, int(std::min<size_t>(size, INT_MAX)), &colours);
}
