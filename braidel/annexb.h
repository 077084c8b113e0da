// Finds the NAL units of an H.264 Annex-B byte stream one at a time.
#pragma once
#include <cstdint>

enum nal_unit_type : int32_t {
    NAL_SLICE = 1,
    NAL_IDR_SLICE = 5,
    NAL_SPS = 7,
    NAL_PPS = 8,
};

struct nal_unit {
    int32_t forbidden;  // header & 0x80
    int32_t ref_idc;    // header & 0x60, not shifted
    int32_t type;       // header & 0x1F
    int32_t length;     // header byte included, start code excluded
    const uint8_t* data;  // the header byte
};

// Finds the first NAL unit of `bytes`: it ends at the next start code or at
// the end of the bytes. 0, or MUXER_ERR_NO_START_CODE when there is none. Never reads outside the
// `count` bytes; a start code with nothing after it holds no NAL unit.
int parser_h264_annexb(int count, const uint8_t* bytes, nal_unit* out);

// Calls `visit(const nal_unit&)` for each NAL unit of an access unit, in
// order. The scanner's code when the bytes hold none, else 0.
template <typename Visit>
int for_each_nal(int count, const uint8_t* bytes, Visit&& visit) {
    nal_unit nal{};
    int result = parser_h264_annexb(count, bytes, &nal);
    if (result != 0)
        return result;
    do {
        visit(static_cast<const nal_unit&>(nal));
        const int used = int(nal.data - bytes) + nal.length;
        bytes += used;
        count -= used;
    } while (count > 0 && parser_h264_annexb(count, bytes, &nal) == 0);
    return 0;
}
