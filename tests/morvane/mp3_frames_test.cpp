// Cutting LAME's runs of bytes into whole MP3 frames by their headers.
#include <gtest/gtest.h>

#include <string>

#include "morvane/software/mp3_frames.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(Mp3Frames, LengthFromTheLayer3Header) {
    struct Case {
        const char* what;
        uint8_t header[4];
        size_t length;
    };
    // For MPEG-1 the length is 144 * bit rate / sample rate, rounded down: 144 * 128000 / 44100
    // gives 417, and padding adds one byte. MPEG-2 and 2.5 use 72 instead, so 64 kbit/s at 24 kHz
    // gives 192. A length of 0 means that the header is not accepted.
    const Case cases[] = {
        {"MPEG-1, 128 kbit/s, 48 kHz", {0xFF, 0xFB, 0x94, 0x00}, 384},
        {"MPEG-1, 128 kbit/s, 44.1 kHz", {0xFF, 0xFB, 0x90, 0x00}, 417},
        {"the same, padded", {0xFF, 0xFB, 0x92, 0x00}, 418},
        {"MPEG-1, 320 kbit/s, 32 kHz", {0xFF, 0xFB, 0xE8, 0x00}, 1440},
        {"MPEG-2, 64 kbit/s, 24 kHz", {0xFF, 0xF3, 0x84, 0x00}, 192},
        {"MPEG-2.5, 8 kbit/s, 8 kHz", {0xFF, 0xE3, 0x18, 0x00}, 72},
        {"no sync", {0xFF, 0x7B, 0x90, 0x00}, 0},
        {"layer II", {0xFF, 0xFD, 0x90, 0x00}, 0},
        {"reserved version", {0xFF, 0xEB, 0x90, 0x00}, 0},
        {"free format", {0xFF, 0xFB, 0x00, 0x00}, 0},
        {"bad bit rate", {0xFF, 0xFB, 0xF0, 0x00}, 0},
        {"reserved sample rate", {0xFF, 0xFB, 0x9C, 0x00}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mp3_frame_length(c.header), c.length) << c.what;
}

// Three frames, each filled with its number after the header.
Bytes three_frames(std::vector<Bytes>* frames) {
    // The frames are 417, 418 and 192 bytes long, 1027 together, so a cutter that assumes one
    // fixed length fails.
    const uint8_t headers[3][4] = {{0xFF, 0xFB, 0x90, 0x00}, {0xFF, 0xFB, 0x92, 0x00}, {0xFF, 0xF3, 0x84, 0x00}};
    Bytes stream;
    for (int i = 0; i < 3; ++i) {
        Bytes frame(headers[i], headers[i] + 4);
        // Keeps the four header bytes and fills the rest with 1, 2 or 3, which can't be mistaken
        // for the 0xFF that starts a header.
        frame.resize(mp3_frame_length(headers[i]), uint8_t(i + 1));
        frames->push_back(frame);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}

// Copies each piece before asking for the next, so the result does not depend on how long the
// cutter's pointer stays valid.
std::vector<Bytes> take_all(Mp3Frames& cutter) {
    std::vector<Bytes> out;
    const uint8_t* data;
    size_t size;
    while (cutter.next(&data, &size))
        out.emplace_back(data, data + size);
    return out;
}

TEST(Mp3Frames, RunsOfAnyLengthComeOutAsWholeFrames) {
    std::vector<Bytes> frames;
    const Bytes stream = three_frames(&frames);
    // Runs of 1 and 3 split the headers themselves, 416 stops one byte short of the first frame,
    // and 419 ends two bytes into the second header.
    for (size_t run : {size_t(1), size_t(3), size_t(416), size_t(419), stream.size()}) {
        SCOPED_TRACE("runs of " + std::to_string(run));
        Mp3Frames cutter;
        std::vector<Bytes> out;
        for (size_t at = 0; at < stream.size(); at += run) {
            // The last run is cut to what is left: runs of 419 end with one of 189 bytes.
            cutter.add(stream.data() + at, std::min(run, stream.size() - at));
            for (Bytes& frame : take_all(cutter))
                out.push_back(std::move(frame));
        }
        EXPECT_EQ(out, frames);
        const uint8_t* data;
        size_t size;
        EXPECT_FALSE(cutter.rest(&data, &size));
    }
}

// A frame cut short is held until the end, then handed out as it is; bytes
// that are no frame come out at once, so nothing is lost.
TEST(Mp3Frames, WhatIsNoWholeFrameIsNotLost) {
    std::vector<Bytes> frames;
    const Bytes stream = three_frames(&frames);
    Mp3Frames cutter;
    // Leaves 182 of the third frame's 192 bytes, so only the first two can come out of next().
    cutter.add(stream.data(), stream.size() - 10);
    EXPECT_EQ(take_all(cutter), std::vector<Bytes>(frames.begin(), frames.begin() + 2));
    const uint8_t* data;
    size_t size;
    ASSERT_TRUE(cutter.rest(&data, &size));
    EXPECT_EQ(Bytes(data, data + size), Bytes(frames[2].begin(), frames[2].end() - 10));
    // The first rest() hands the bytes over and empties the cutter, which then takes new input
    // below.
    EXPECT_FALSE(cutter.rest(&data, &size));

    const Bytes junk = {'n', 'o', ' ', 'f', 'r', 'a', 'm', 'e'};
    cutter.add(junk.data(), junk.size());
    EXPECT_EQ(take_all(cutter), std::vector<Bytes>{junk});
}

}  // namespace
