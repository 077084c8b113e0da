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

}  // namespace
