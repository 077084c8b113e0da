#include "braidel/sps_colours.h"

#include <cstddef>
#include <vector>

namespace {

constexpr int kSpsNalType = 7;

// Reads the RBSP bit by bit; a read past the end leaves the reader failed
// and gives zeros.
class BitReader {
public:
    explicit BitReader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    bool failed() const { return failed_; }

    uint32_t bits(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value = value << 1 | bit();
        return value;
    }

    bool flag() { return bit() != 0; }

    // ue(v): more than 31 leading zeros fits no field of an SPS.
    uint32_t ue() {
        int zeros = 0;
        while (!failed_ && bit() == 0)
            if (++zeros > 31)
                failed_ = true;
        if (failed_)
            return 0;
        return uint32_t((uint64_t(1) << zeros) - 1 + bits(zeros));
    }

    int32_t se() {
        const uint32_t code = ue();
        return code & 1 ? int32_t((code + 1) / 2) : -int32_t(code / 2);
    }

    // For the fields that steer the reading or are computed with: a value
    // outside the range the standard gives them is damage.
    uint32_t ue(uint32_t max) { return checked(ue(), 0u, max); }
    int32_t se(int32_t min, int32_t max) { return checked(se(), min, max); }

private:
    template <typename Value>
    Value checked(Value value, Value min, Value max) {
        if (value < min || value > max) {
            failed_ = true;
            return 0;
        }
        return value;
    }

    uint32_t bit() {
        if (position_ >= bytes_.size() * 8) {
            failed_ = true;
            return 0;
        }
        const uint32_t value = bytes_[position_ / 8] >> (7 - position_ % 8) & 1;
        ++position_;
        return value;
    }

    std::vector<uint8_t> bytes_;
    size_t position_ = 0;
    bool failed_ = false;
};

// The payload without its header byte and the 0x03 bytes that keep start
// codes out of it.
std::vector<uint8_t> rbsp_of(const uint8_t* nal, int length) {
    std::vector<uint8_t> rbsp;
    rbsp.reserve(size_t(length));
    int zeros = 0;
    for (int i = 1; i < length; ++i) {
        if (zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        rbsp.push_back(nal[i]);
    }
    return rbsp;
}

bool has_chroma_format(uint32_t profile) {
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
        return true;
    default:
        return false;
    }
}

void skip_scaling_list(BitReader& in, int size) {
    int last = 8, next = 8;
    for (int j = 0; j < size && !in.failed(); ++j) {
        if (next != 0)
            next = (last + in.se(-128, 127) + 256) % 256;  // delta_scale
        last = next == 0 ? last : next;
    }
}

void skip_chroma_format(BitReader& in) {
    const uint32_t chroma_format = in.ue(3);
    if (chroma_format == 3)
        in.flag();  // separate_colour_plane_flag
    in.ue();        // bit_depth_luma_minus8
    in.ue();        // bit_depth_chroma_minus8
    in.flag();      // qpprime_y_zero_transform_bypass_flag
    if (in.flag()) {  // seq_scaling_matrix_present_flag
        const int lists = chroma_format == 3 ? 12 : 8;
        for (int i = 0; i < lists && !in.failed(); ++i)
            if (in.flag())
                skip_scaling_list(in, i < 6 ? 16 : 64);
    }
}

void skip_picture_order(BitReader& in) {
    const uint32_t type = in.ue(2);
    if (type == 0) {
        in.ue();  // log2_max_pic_order_cnt_lsb_minus4
    } else if (type == 1) {
        in.flag();  // delta_pic_order_always_zero_flag
        in.se();    // offset_for_non_ref_pic
        in.se();    // offset_for_top_to_bottom_field
        const uint32_t cycle = in.ue(255);  // num_ref_frames_in_pic_order_cnt_cycle
        for (uint32_t i = 0; i < cycle && !in.failed(); ++i)
            in.se();  // offset_for_ref_frame
    }
}

// Everything of the SPS before vui_parameters_present_flag.
void skip_to_vui(BitReader& in) {
    const uint32_t profile = in.bits(8);
    in.bits(16);  // constraint flags, level_idc
    in.ue();      // seq_parameter_set_id
    if (has_chroma_format(profile))
        skip_chroma_format(in);
    in.ue();  // log2_max_frame_num_minus4
    skip_picture_order(in);
    in.ue();    // max_num_ref_frames
    in.flag();  // gaps_in_frame_num_value_allowed_flag
    in.ue();    // pic_width_in_mbs_minus1
    in.ue();    // pic_height_in_map_units_minus1
    if (!in.flag())  // frame_mbs_only_flag
        in.flag();   // mb_adaptive_frame_field_flag
    in.flag();       // direct_8x8_inference_flag
    if (in.flag())   // frame_cropping_flag
        for (int i = 0; i < 4; ++i)
            in.ue();
}

void read_signal_type(BitReader& in, sps_colours* out) {
    if (in.flag() && in.bits(8) == 255)  // aspect_ratio_info_present_flag, aspect_ratio_idc
        in.bits(32);                      // sar_width, sar_height
    if (in.flag())                        // overscan_info_present_flag
        in.flag();
    if (!(out->signal_type = in.flag()))
        return;
    in.bits(3);  // video_format
    out->full_range = in.flag();
    if (!(out->described = in.flag()))
        return;
    out->primaries = int(in.bits(8));
    out->transfer = int(in.bits(8));
    out->matrix = int(in.bits(8));
}

}  // namespace

bool read_sps_colours(const uint8_t* nal, int length, sps_colours* out) {
    *out = {};
    if (!nal || length < 2 || (nal[0] & 0x1F) != kSpsNalType)
        return false;
    BitReader in(rbsp_of(nal, length));
    skip_to_vui(in);
    if (in.flag())  // vui_parameters_present_flag
        read_signal_type(in, out);
    if (in.failed())
        *out = {};
    return !in.failed();
}
