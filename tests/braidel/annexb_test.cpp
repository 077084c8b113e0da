/*
 * Checks that parser_h264_annexb finds one NAL unit at a time in a byte stream with start codes,
 * and that for_each_nal visits them in order. A caller reaches the next NAL by passing on what
 * follows the last one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "braidel.h"
#include "braidel/annexb.h"

namespace {

// The bytes in a block of exactly their size, so AddressSanitizer sees any
// read past the end.
struct ExactBytes {
    explicit ExactBytes(std::vector<uint8_t> v) : size(int(v.size())), data(new uint8_t[v.size()]) {
        std::copy(v.begin(), v.end(), data.get());
    }
    int size;
    std::unique_ptr<uint8_t[]> data;
};

TEST(AnnexB, FindsEachNalUpToTheNextStartCode) {
    // The first NAL is 67 AA BB at index 4, ended by the three-byte start code at index 7.
    ExactBytes bytes({0, 0, 0, 1, 0x67, 0xAA, 0xBB, 0, 0, 1, 0x68, 0xCC});
    nal_unit nal{};
    ASSERT_EQ(parser_h264_annexb(bytes.size, bytes.data.get(), &nal), 0);
    EXPECT_EQ(nal.type, 7);
    EXPECT_EQ(nal.ref_idc, 0x60);
    EXPECT_EQ(nal.forbidden, 0);
    EXPECT_EQ(nal.length, 3);
    EXPECT_EQ(nal.data, bytes.data.get() + 4);

    // 4 + 3 = 7 bytes are used, so the second call gets 5 bytes that begin with a start code.
    const int used = int(nal.data - bytes.data.get()) + nal.length;
    ASSERT_EQ(parser_h264_annexb(bytes.size - used, bytes.data.get() + used, &nal), 0);
    EXPECT_EQ(nal.type, 8);
    EXPECT_EQ(nal.length, 2);
    EXPECT_EQ(nal.data, bytes.data.get() + 10);
}

TEST(AnnexB, HeaderFieldsAreMaskedNotShifted) {
    // 0xE5 is 1110 0101 in binary: the masks 0x80, 0x60 and 0x1F leave 0x80, 0x60 and 5. A shifted
    // ref_idc would be 3.
    ExactBytes bytes({0, 0, 1, 0xE5, 0x11, 0x22});
    nal_unit nal{};
    ASSERT_EQ(parser_h264_annexb(bytes.size, bytes.data.get(), &nal), 0);
    EXPECT_EQ(nal.forbidden, 0x80);
    EXPECT_EQ(nal.ref_idc, 0x60);
    EXPECT_EQ(nal.type, 5);
    EXPECT_EQ(nal.length, 3);
}

TEST(AnnexB, BytesWithoutAUsableStartCodeGive24) {
    const std::vector<std::vector<uint8_t>> cases = {
        {},
        {0, 0, 1},                     // too short to hold a start code and a header
        {1, 2, 3, 4, 5, 6, 7, 8},
        {0, 0, 0, 1},                  // a start code with nothing after it
        {9, 9, 0, 0, 0, 1},
    };
    // The sizes all differ, so the one printed names the failing case.
    for (const auto& v : cases) {
        ExactBytes bytes(v);
        nal_unit nal{};
        EXPECT_EQ(parser_h264_annexb(bytes.size, bytes.data.get(), &nal), MUXER_ERR_NO_START_CODE) << v.size();
    }
    // Even an empty ExactBytes has a non-null pointer, so null needs a call of its own.
    nal_unit nal{};
    EXPECT_EQ(parser_h264_annexb(8, nullptr, &nal), MUXER_ERR_NO_START_CODE);
}

TEST(AnnexB, BufferEndingInAStartCodeEndsTheNalThere) {
    // The zero that makes the last start code four bytes long belongs to the code, so the NAL has
    // 3 bytes, not 4.
    ExactBytes bytes({0, 0, 0, 1, 0x41, 0x9A, 0x55, 0, 0, 0, 1});
    nal_unit nal{};
    ASSERT_EQ(parser_h264_annexb(bytes.size, bytes.data.get(), &nal), 0);
    EXPECT_EQ(nal.type, 1);
    EXPECT_EQ(nal.length, 3);

    std::vector<int> types;
    // A start code with nothing after it ends the walk without an error once a NAL was found.
    EXPECT_EQ(for_each_nal(bytes.size, bytes.data.get(), [&](const nal_unit& n) { types.push_back(n.type); }), 0);
    EXPECT_EQ(types, std::vector<int>{1});
}

TEST(AnnexB, WalksAnAccessUnitNalByNal) {
    // Start codes of three and four bytes are mixed, and the lengths count the header byte: 67 1 2
    // 3 is 4.
    ExactBytes bytes({0, 0, 0, 1, 0x67, 1, 2, 3, 0, 0, 0, 1, 0x68, 4, 0, 0, 1, 0x06, 5, 0, 0, 0, 1, 0x65, 6, 7, 8});
    std::vector<std::pair<int, int>> seen;
    EXPECT_EQ(for_each_nal(bytes.size, bytes.data.get(),
                           [&](const nal_unit& n) { seen.emplace_back(n.type, n.length); }),
              0);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{7, 4}, {8, 2}, {6, 2}, {5, 4}}));
}

}  // namespace
