// The colour description in an SPS's VUI: from SPSs as x264 writes them in
// each shape the syntax takes before the VUI, from one whose bytes needed
// emulation prevention, and from damaged ones, which must never be read
// outside their bytes.
#include <gtest/gtest.h>

#include <vector>

#include "braidel/sps_colours.h"
#include "tests/braidel/media_fixtures.h"

namespace {

using fixtures::StreamSettings;

bool operator==(const sps_colours& a, const sps_colours& b) {
    return a.signal_type == b.signal_type && a.full_range == b.full_range && a.described == b.described &&
           a.primaries == b.primaries && a.transfer == b.transfer && a.matrix == b.matrix;
}

std::vector<uint8_t> sps_of(const StreamSettings& settings) {
    return fixtures::nal_of_type(fixtures::h264_stream(1, 1, settings)[0].bytes, 7);
}

sps_colours read(const std::vector<uint8_t>& sps, bool* ok = nullptr) {
    sps_colours colours;
    const bool read = read_sps_colours(sps.data(), int(sps.size()), &colours);
    if (ok)
        *ok = read;
    return colours;
}

TEST(SpsColours, ReadsTheVuiAfterEveryShapeOfSps) {
    struct Case {
        const char* name;
        StreamSettings settings;
        sps_colours expected;
    };
    const Case cases[] = {
        {"nothing said", {}, {}},
        {"range only", {.full_range = 1}, {true, true, false, 2, 2, 2}},
        {"BT.709, limited", {.primaries = 1, .transfer = 1, .matrix = 1, .full_range = 0}, {true, false, true, 1, 1, 1}},
        {"high, scaling lists, cropped",
         {.primaries = 1, .transfer = 1, .matrix = 6, .full_range = 1, .profile = "high", .scaling_lists = true,
          .height = 40},
         {true, true, true, 1, 1, 6}},
        {"4:4:4, twelve scaling lists",
         {.primaries = 5, .transfer = 6, .matrix = 5, .full_range = 0, .profile = "high444", .chroma_444 = true,
          .scaling_lists = true},
         {true, false, true, 5, 6, 5}},
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_TRUE(read(sps_of(c.settings), &ok) == c.expected) << c.name;
        EXPECT_TRUE(ok) << c.name;
    }
    // Picture order type 2 and an SPS id whose long code puts 00 00 02 into
    // the bytes, so that an emulation prevention byte stands among them.
    const std::vector<uint8_t> escaped = {0x67, 0x42, 0x00, 0x00, 0x03, 0x02, 0x05,
                                          0xA1, 0x1E, 0x9A, 0x80, 0x80, 0x83, 0x02};
    EXPECT_TRUE(read(escaped) == (sps_colours{true, false, true, 1, 1, 6}));
}

TEST(SpsColours, DamagedOrForeignBytesReadAsNoDescription) {
    const auto sps = sps_of({.primaries = 1, .transfer = 1, .matrix = 1, .full_range = 0, .profile = "high",
                             .scaling_lists = true});
    bool ok = false;
    const sps_colours whole = read(sps, &ok);
    ASSERT_TRUE(ok && whole.described);
    // Each cut is a block of its own size, so that a read past it shows.
    for (size_t length = 0; length < sps.size(); ++length) {
        const sps_colours part = read(std::vector<uint8_t>(sps.begin(), sps.begin() + long(length)), &ok);
        EXPECT_TRUE(ok ? part == whole : part == sps_colours{}) << "cut at " << length;
    }
    for (size_t bit = 0; bit < sps.size() * 8; ++bit) {
        auto flipped = sps;
        flipped[bit / 8] ^= uint8_t(0x80 >> bit % 8);
        read(flipped);
    }
    sps_colours none;
    EXPECT_FALSE(read_sps_colours(nullptr, 10, &none));
    auto pps = sps;
    pps[0] = 0x68;
    read(pps, &ok);
    EXPECT_FALSE(ok);
    // An exp-Golomb code of 32 leading zeros fits no field.
    read({0x67, 0x42, 0x00, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x80}, &ok);
    EXPECT_FALSE(ok);
}

// Writes an SPS bit by bit, for fields no encoder would write.
class SpsWriter {
public:
    SpsWriter& bits(uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i)
            bits_.push_back(value >> i & 1);
        return *this;
    }
    SpsWriter& ue(uint64_t value) {
        int length = 0;
        while ((value + 1) >> (length + 1))
            ++length;
        return bits(0, length).bits(value + 1, length + 1);
    }
    SpsWriter& se(int64_t value) { return ue(value > 0 ? uint64_t(2 * value - 1) : uint64_t(-2 * value)); }
    // The NAL unit: header, the bits with a stop bit, and emulation prevention.
    std::vector<uint8_t> nal() const {
        std::vector<bool> all = bits_;
        all.push_back(true);
        while (all.size() % 8)
            all.push_back(false);
        std::vector<uint8_t> out = {0x67};
        int zeros = 0;
        for (size_t i = 0; i < all.size(); i += 8) {
            uint8_t byte = 0;
            for (size_t b = 0; b < 8; ++b)
                byte = uint8_t(byte << 1 | all[i + b]);
            if (zeros >= 2 && byte <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            zeros = byte == 0 ? zeros + 1 : 0;
            out.push_back(byte);
        }
        return out;
    }

private:
    std::vector<bool> bits_;
};

// The fields of a high-profile SPS that steer its reading; the rest as x264
// writes them, then a VUI saying BT.709 in full range.
struct SpsFields {
    uint64_t chroma_format = 1, poc_type = 1, poc_cycle = 2;
    int64_t delta_scale = 5;
};

std::vector<uint8_t> high_sps(const SpsFields& f) {
    SpsWriter w;
    w.bits(100, 8).bits(0, 8).bits(40, 8).ue(0).ue(f.chroma_format);
    if (f.chroma_format == 3)
        w.bits(0, 1);
    w.ue(0).ue(0).bits(0, 1);
    // One 4x4 scaling list: its first delta under test, then zeros; no other list.
    w.bits(1, 1).bits(1, 1).se(f.delta_scale);
    for (int j = 1; j < 16; ++j)
        w.se(0);
    for (int i = 1; i < 8; ++i)
        w.bits(0, 1);
    w.ue(0).ue(f.poc_type);
    if (f.poc_type == 0)
        w.ue(0);
    if (f.poc_type == 1) {
        w.bits(0, 1).se(-2).se(0).ue(f.poc_cycle);
        for (uint64_t i = 0; i < f.poc_cycle; ++i)
            w.se(2);
    }
    w.ue(3).bits(0, 1).ue(3).ue(2).bits(1, 1).bits(1, 1).bits(0, 1);
    // VUI: no aspect ratio, no overscan, signal type with full range and a description.
    w.bits(1, 1).bits(0, 1).bits(0, 1).bits(1, 1).bits(5, 3).bits(1, 1).bits(1, 1).bits(1, 8).bits(1, 8).bits(1, 8);
    return w.nal();
}

// Damage that still parses: a value past its field's range ends the read as
// damaged rather than being computed with (a scaling delta near 2^31 used to
// overflow the scaling list's sum).
TEST(SpsColours, ValuesOutsideTheirRangeAreDamage) {
    struct Case {
        const char* name;
        SpsFields fields;
        bool ok;
    };
    const Case cases[] = {
        {"in range", {}, true},
        {"delta_scale -128", {.delta_scale = -128}, true},
        {"delta_scale 127", {.delta_scale = 127}, true},
        {"delta_scale 128", {.delta_scale = 128}, false},
        {"delta_scale -129", {.delta_scale = -129}, false},
        {"delta_scale 2^31 - 1", {.delta_scale = 0x7FFFFFFF}, false},
        {"delta_scale -2^31 + 1", {.delta_scale = -0x7FFFFFFF}, false},
        {"chroma_format_idc 4", {.chroma_format = 4}, false},
        {"pic_order_cnt_type 3", {.poc_type = 3}, false},
        {"num_ref_frames_in_pic_order_cnt_cycle 255", {.poc_cycle = 255}, true},
        {"num_ref_frames_in_pic_order_cnt_cycle 256", {.poc_cycle = 256}, false},
    };
    for (const Case& c : cases) {
        bool ok = false;
        const sps_colours colours = read(high_sps(c.fields), &ok);
        EXPECT_EQ(ok, c.ok) << c.name;
        EXPECT_TRUE(colours == (c.ok ? sps_colours{true, true, true, 1, 1, 1} : sps_colours{})) << c.name;
    }
}

}  // namespace
