// The colour description an H.264 SPS carries in its VUI, which the MP4
// writer repeats in the track's colour box for players that read only the
// container.
#pragma once
#include <cstdint>

struct sps_colours {
    bool signal_type = false;  // video_signal_type_present_flag
    bool full_range = false;
    bool described = false;  // colour_description_present_flag
    int primaries = 2;       // ISO/IEC 23091-2 code points; 2 is unspecified
    int transfer = 2;
    int matrix = 2;
};

// Reads an SPS NAL unit (its header byte first, emulation prevention bytes
// still in). False when it is no SPS or ends, or goes wrong, before the
// colour fields; an SPS without VUI reads as no description.
bool read_sps_colours(const uint8_t* nal, int length, sps_colours* out);
