// The box an output places after libav's first box: libav writes and seeks
// by its own offsets, which land past the placed box in the file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

extern "C" {
#include <libavformat/avio.h>
}

#include "braidel/reserved_output.h"
#include "tests/support/test_env.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(ReservedOutput, LibavOffsetsLandPastTheBoxPlacedAfterItsFirstBox) {
    const auto file = testenv::home() / "placed.bin";
    ReservedOutput output;
    ASSERT_EQ(output.open(file.c_str(), text("<placed box>")), 0);
    AVIOContext* pb = output.context();
    // A first box of 12 bytes, then the rest, handed over in one piece.
    avio_wb32(pb, 12);
    avio_write(pb, text("ftypabcd").data(), 8);
    avio_write(pb, text("0123456789").data(), 10);
    ASSERT_EQ(output.flush(), 0);
    // Seeks back past the first box and into it, once the bytes are out.
    EXPECT_EQ(avio_seek(pb, 14, SEEK_SET), 14);
    avio_write(pb, text("AB").data(), 2);
    EXPECT_EQ(avio_seek(pb, 6, SEEK_SET), 6);
    avio_write(pb, text("XY").data(), 2);
    EXPECT_EQ(avio_size(pb), 22);
    EXPECT_EQ(avio_seek(pb, 22, SEEK_SET), 22);
    avio_write(pb, text("end").data(), 3);
    ASSERT_EQ(output.flush(), 0);
    EXPECT_EQ(output.size(), 37);  // libav's bytes and the placed box

    Bytes read(37);
    ASSERT_TRUE(output.read(0, read.data(), read.size()));
    ASSERT_EQ(output.close(), 0);
    std::ifstream in(file, std::ios::binary);
    const Bytes on_disk{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Bytes expected = {0, 0, 0, 12};
    for (const char* part : {"ftXYabcd", "<placed box>", "01AB456789end"})
        for (const char* c = part; *c; ++c)
            expected.push_back(uint8_t(*c));
    EXPECT_EQ(on_disk, expected);
    EXPECT_EQ(read, expected);
}

}  // namespace
