// The decoder exports: handle and argument checks in order, the busy flags,
// and real pictures through the worker thread.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

#include "morvane.h"
#include "tests/morvane/codec_fixtures.h"

namespace {

using codec_test::all_pixels_near;
using codec_test::DecodeRecorder;

// Drives the decoder's C exports against a real software decoder and checks both ways in which an
// answer can come: the value a call returns at once, and the result the worker thread later passes
// to the callback. The fixture owns the log, the recorder and the current decoder. Its start()
// wires them together and its decode() posts one packet and waits for the matching callback, so
// picture tests read as if decoding were synchronous. Tests about refusals call the exports
// directly, because a refused packet is answered by the return value. The order is Create,
// Startup, Decode or FillFrame, Cleanup, Delete.
class DecoderExports : public testing::Test {
protected:
    // Runs after a failed ASSERT too, and before the members are destroyed, so the worker has
    // stopped by the time the recorder it calls goes away. Tests that delete the decoder
    // themselves leave the handle null and skip this.
    void TearDown() override {
        if (decoder_) {
            DEC_Video_Cleanup(decoder_);
            DEC_Video_Delete(&decoder_);
        }
    }
    // Overwrites decoder_ with a new handle, so a test that calls this in a loop has to clean up
    // and delete the previous decoder first. The return value is Startup's; a null handle from
    // Create would show up there.
    int start(int actual_w, int actual_h, int target_w, int target_h) {
        decoder_ = DEC_Video_Create(VIDEO_CODEC_TYPE_SOFTWARE, log_.handle());
        return DEC_Video_Startup(decoder_, actual_w, actual_h, target_w, target_h, &DecodeRecorder::callback,
                                 &recorder_, &shared_);
    }
    // Decodes one packet and returns its callback.
    DecodeRecorder::Call decode(int format, const std::vector<uint8_t>& packet, int64_t msec = 40) {
        // The number of callbacks so far is the index of the one this packet will cause. That
        // holds because one packet is in flight at a time: with 2 calls recorded, the answer is
        // calls()[2].
        const size_t before = recorder_.calls().size();
        // The previous callback can arrive before the worker has let go of the post flag, so a
        // packet sent straight after it may be told the decoder is busy. Retrying hides that short
        // gap.
        EXPECT_EQ(codec_test::post_when_free(
                      [&] { return DEC_Video_Decode(decoder_, msec, format, int(packet.size()), packet.data()); }),
                  CODEC_OK);
        EXPECT_TRUE(recorder_.wait_for(before + 1));
        // If the wait failed there is no such entry, and at() throws, which fails the test instead
        // of reading past the end.
        return recorder_.calls().at(before);
    }

    codec_test::TestLog log_;
    DecodeRecorder recorder_;
    decoder_handle decoder_ = nullptr;
    // Set by Startup. Tests compare its frame with the one the callback received.
    d3d9_shared_surface* shared_ = nullptr;
};

TEST_F(DecoderExports, ChecksHandleThenArgumentsInOrder) {
    // Gives the refusals below a non-null pointer, so that the null check cannot be what answers
    // them.
    const uint8_t byte = 0;
    decoder_ = DEC_Video_Create(VIDEO_CODEC_TYPE_SOFTWARE, log_.handle());
    ASSERT_NE(decoder_, nullptr);
    EXPECT_EQ(DEC_Video_GetDecodec(decoder_), -1);
    // Format, size and data are wrong as well; the missing Startup has to be reported first.
    EXPECT_EQ(DEC_Video_Decode(decoder_, 0, 3, 0, nullptr), CODEC_ERR_NOT_STARTED);
    EXPECT_EQ(DEC_Video_FillFrame(decoder_, 0, 0, 0, 0, nullptr, nullptr), CODEC_ERR_NOT_STARTED);
    // Enlarging as such is allowed, since another test goes from 32x24 to 64x48; a target width of
    // 641 is not.
    EXPECT_EQ(DEC_Video_Startup(decoder_, 640, 480, 641, 480, nullptr, nullptr, &shared_), CODEC_ERR_INVALID_SIZE);
    EXPECT_EQ(DEC_Video_Startup(decoder_, 640, 0, 640, 480, nullptr, nullptr, &shared_), CODEC_ERR_INVALID_SIZE);
    EXPECT_EQ(DEC_Video_GetDecodec(decoder_), -1);  // a refused Startup leaves it unstarted
    // A picture whose size the frame record cannot hold is refused, not wrapped around.
    EXPECT_EQ(DEC_Video_Startup(decoder_, 64, 48, 40000, 40000, nullptr, nullptr, &shared_), CODEC_ERR_OUT_OF_MEMORY);
    // Cleanup also succeeds after a Startup that failed, and the same handle can then be started
    // normally.
    EXPECT_EQ(DEC_Video_Cleanup(decoder_), CODEC_OK);

    ASSERT_EQ(DEC_Video_Startup(decoder_, 64, 48, 64, 48, nullptr, nullptr, &shared_), CODEC_OK);
    EXPECT_EQ(DEC_Video_GetDecodec(decoder_), VIDEO_CODEC_TYPE_SOFTWARE);
    // Identical arguments make no difference: a started decoder needs Cleanup before another
    // Startup.
    EXPECT_EQ(DEC_Video_Startup(decoder_, 64, 48, 64, 48, nullptr, nullptr, &shared_), CODEC_ERR_ALREADY_STARTED);

    // The refusals come back from the call itself, so no callback is needed to see them.
    struct Case {
        int format, size;
        const void* data;
        int expected;
    };
    // Wrong arguments are stacked to show the order of the checks. Format 3 with size 0 and null
    // data reports the format; format 1 with the same size and data reports the size; only with
    // format 1 and size 1 is the null pointer reported.
    for (const Case& c : {Case{3, 0, nullptr, CODEC_ERR_INPUT_FORMAT}, Case{0, 1, &byte, CODEC_ERR_INPUT_FORMAT},
                          Case{1, 0, nullptr, CODEC_ERR_INVALID_SIZE}, Case{2, -5, &byte, CODEC_ERR_INVALID_SIZE},
                          Case{1, 1, nullptr, CODEC_ERR_NULL_POINTER}})
        EXPECT_EQ(DEC_Video_Decode(decoder_, 0, c.format, c.size, c.data), c.expected)
            << "format " << c.format << " size " << c.size;

    // The same stacking for FillFrame: width 0 wins over format 3 and null data, then format 3
    // wins over null data, and format 1 leaves just the null pointer to report. The stride of 192
    // is 64 pixels of 3 bytes.
    EXPECT_EQ(DEC_Video_FillFrame(decoder_, 0, 48, 192, 3, nullptr, nullptr), CODEC_ERR_INVALID_SIZE);
    EXPECT_EQ(DEC_Video_FillFrame(decoder_, 64, 48, 192, 3, nullptr, nullptr), CODEC_ERR_FILL_FORMAT);
    EXPECT_EQ(DEC_Video_FillFrame(decoder_, 64, 48, 192, 1, nullptr, nullptr), CODEC_ERR_NULL_POINTER);

    EXPECT_EQ(DEC_Video_Cleanup(decoder_), CODEC_OK);
    // Cleanup undoes Startup but keeps the handle valid, so the query answers -1 as it did before
    // the start.
    EXPECT_EQ(DEC_Video_GetDecodec(decoder_), -1);
    EXPECT_EQ(DEC_Video_Cleanup(decoder_), CODEC_OK);  // nothing started: still 0
}

// The output pointers of the codec exports are optional: a null one is not
// written, and the call does what it would otherwise.
TEST_F(DecoderExports, NullOutputsAreLeftUnwritten) {
    decoder_ = DEC_Video_Create(VIDEO_CODEC_TYPE_SOFTWARE, log_.handle());
    // The last argument is where the shared surface would be stored; the FillFrame calls below
    // pass null for the frame in the same way.
    ASSERT_EQ(DEC_Video_Startup(decoder_, 8, 8, 8, 8, nullptr, nullptr, nullptr), CODEC_OK);
    const std::vector<uint8_t> rgb(8 * 8 * 3, 90);
    EXPECT_EQ(DEC_Video_FillFrame(decoder_, 8, 8, 24, FRAME_PIXEL_RGB24, rgb.data(), nullptr), CODEC_OK);
    // A local handle that TearDown knows nothing about, so the test cleans up and deletes it
    // itself.
    encoder_handle encoder = ENC_Video_Create(VIDEO_CODEC_TYPE_SOFTWARE, log_.handle());
    ASSERT_EQ(ENC_Video_Startup(encoder, 64, 48, 30, 1, 3500, nullptr, nullptr, nullptr), CODEC_OK);
    const std::vector<uint8_t> frame(64 * 48 * 3, 90);
    EXPECT_EQ(ENC_Video_FillFrame(encoder, 64, 48, 192, FRAME_PIXEL_RGB24, frame.data(), nullptr), CODEC_OK);
    EXPECT_EQ(ENC_Video_Cleanup(encoder), CODEC_OK);
    EXPECT_EQ(ENC_Video_Delete(&encoder), CODEC_OK);
}

TEST_F(DecoderExports, RefusesInvalidHandlesAndTypes) {
    // Readable, zero-filled memory that no Create returned. The exports have to recognise it as no
    // decoder, just like a null handle.
    auto junk = std::make_unique<unsigned char[]>(64);
    void* handles[] = {nullptr, junk.get()};
    for (void* handle : handles) {
        EXPECT_EQ(DEC_Video_GetDecodec(handle), -1);
        EXPECT_EQ(DEC_Video_Startup(handle, 64, 48, 64, 48, nullptr, nullptr, nullptr), CODEC_ERR_INVALID_HANDLE);
        // Format, size and data are plausible here, which leaves the handle as the reason for the
        // refusal.
        EXPECT_EQ(DEC_Video_Decode(handle, 0, 1, 1, junk.get()), CODEC_ERR_INVALID_HANDLE);
        EXPECT_EQ(DEC_Video_FillFrame(handle, 1, 1, 3, 1, junk.get(), nullptr), CODEC_ERR_INVALID_HANDLE);
        EXPECT_EQ(DEC_Video_Cleanup(handle), CODEC_ERR_INVALID_HANDLE);
        // Delete takes the address of the handle variable. A copy is passed so that it can be
        // compared with the original afterwards.
        void* variable = handle;
        EXPECT_EQ(DEC_Video_Delete(&variable), CODEC_ERR_INVALID_HANDLE);
        EXPECT_EQ(variable, handle);  // left as it was
    }
    // A null address is a different case from the address of a null handle, which the loop has
    // covered.
    EXPECT_EQ(DEC_Video_Delete(nullptr), CODEC_ERR_INVALID_HANDLE);

    // An encoder is not a decoder, and the other way round.
    encoder_handle encoder = ENC_Video_Create(VIDEO_CODEC_TYPE_SOFTWARE, log_.handle());
    ASSERT_NE(encoder, nullptr);
    EXPECT_EQ(DEC_Video_GetDecodec(encoder), -1);
    decoder_ = DEC_Video_Create(VIDEO_CODEC_TYPE_SOFTWARE, log_.handle());
    // The refused call leaves the decoder alone, and TearDown still deletes it.
    EXPECT_EQ(ENC_Video_Cleanup(decoder_), CODEC_ERR_INVALID_HANDLE);
    EXPECT_EQ(ENC_Video_Delete(&encoder), CODEC_OK);
    // A successful Delete clears the caller's variable, in contrast to the refused ones above.
    EXPECT_EQ(encoder, nullptr);

    EXPECT_EQ(DEC_Video_Create(VIDEO_CODEC_TYPE_NONE, log_.handle()), nullptr);
    // Types beyond the table pass Create and fail at Startup for want of a class.
    decoder_handle odd = DEC_Video_Create(7, log_.handle());
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(DEC_Video_Startup(odd, 64, 48, 64, 48, nullptr, nullptr, nullptr), CODEC_ERR_OUT_OF_MEMORY);
    // A codec that never got through Startup can be deleted without Cleanup.
    EXPECT_EQ(DEC_Video_Delete(&odd), CODEC_OK);
}

// Holds the worker inside its first callback, so that the decoder is certain to be busy when the
// second packet is posted and the test does not depend on timing.
TEST_F(DecoderExports, SecondDecodeWhileCallbackRunsIsRefusedWith22) {
    // Two signals between the threads: entered tells the test that the callback is running,
    // release lets the callback return.
    struct Blocking {
        std::promise<void> entered;
        std::promise<void> release;
        // Atomic because the worker increments it while the test thread reads it.
        std::atomic<int> calls{0};
        static void callback(int32_t, int64_t, video_frame*, void* self) {
            auto* b = static_cast<Blocking*>(self);
            // Only the first call touches the promises: setting a promise twice, or taking its
            // future twice, throws.
            if (b->calls++ == 0) {
                b->entered.set_value();
                b->release.get_future().wait();
            }
        }
    } blocking;
    decoder_ = DEC_Video_Create(VIDEO_CODEC_TYPE_SOFTWARE, log_.handle());
    ASSERT_EQ(DEC_Video_Startup(decoder_, 16, 16, 16, 16, &Blocking::callback, &blocking, &shared_), CODEC_OK);
    const auto yuyv = codec_test::solid_yuyv(16, 16, 128, 128, 128);
    ASSERT_EQ(DEC_Video_Decode(decoder_, 1, 2, int(yuyv.size()), yuyv.data()), CODEC_OK);
    blocking.entered.get_future().wait();
    // The answer is the post flag's code and not the frame flag's, because the worker gives up the
    // frame flag before it calls back and the post flag only after the callback has returned.
    EXPECT_EQ(DEC_Video_Decode(decoder_, 2, 2, int(yuyv.size()), yuyv.data()), CODEC_ERR_POST_BUSY);
    // Has to come before Cleanup, which waits for the worker, which in turn waits for this signal;
    // swapped, the two would wait for each other forever.
    blocking.release.set_value();
    DEC_Video_Cleanup(decoder_);  // waits for the worker, which releases both flags
    // The refused packet was dropped, not queued, so it never caused a callback.
    EXPECT_EQ(blocking.calls, 1);
}

// Covers the same size, halving and doubling, each with a new decoder.
TEST_F(DecoderExports, SolidJpegDecodesToBgraAtTargetSize) {
    struct Case {
        int actual_w, actual_h, target_w, target_h;
    };
    for (const Case& c : {Case{64, 48, 64, 48}, Case{64, 48, 32, 24}, Case{32, 24, 64, 48}}) {
        SCOPED_TRACE(testing::Message() << c.actual_w << "x" << c.actual_h << " -> " << c.target_w << "x" << c.target_h);
        ASSERT_EQ(start(c.actual_w, c.actual_h, c.target_w, c.target_h), CODEC_OK);
        ASSERT_NE(shared_, nullptr);
        EXPECT_EQ(shared_->source_kind, 0);
        // The packet is made as R 200, G 100, B 50; the output is BGRA, so the comparison below
        // expects 50, 100, 200, with a tolerance of 2 for JPEG and conversion rounding.
        const auto call = decode(DECODE_INPUT_MJPEG, codec_test::solid_jpeg(c.actual_w, c.actual_h, 200, 100, 50), 1234);
        EXPECT_EQ(call.result, CODEC_OK);
        EXPECT_EQ(call.msec, 1234);
        // The callback receives the very record that Startup published, not a copy of it.
        EXPECT_EQ(call.frame, shared_->frame);
        EXPECT_EQ(call.width, c.target_w);
        EXPECT_EQ(call.height, c.target_h);
        EXPECT_EQ(shared_->frame->pixel_format, FRAME_PIXEL_BGRA);
        // Four bytes per BGRA pixel without row padding: 256 for width 64, 128 for width 32.
        EXPECT_EQ(shared_->frame->stride, c.target_w * 4);
        // The record keeps the source width here while its picture has the target size.
        EXPECT_EQ(shared_->frame->actual_width, c.actual_w);
        // Looks at the low byte of the field only.
        EXPECT_EQ(shared_->frame->new_frame & 0xff, 1);
        EXPECT_EQ(*shared_->frame->frame_flag, 0);  // released before the callback
        EXPECT_TRUE(all_pixels_near(call.pixels, 50, 100, 200, 2));
        DEC_Video_Cleanup(decoder_);
        DEC_Video_Delete(&decoder_);
    }
}

TEST_F(DecoderExports, YuyvDecodesWithVideoRange) {
    struct Case {
        uint8_t y, u, v;
        int b, g, r;
    };
    ASSERT_EQ(start(32, 16, 16, 8), CODEC_OK);  // scaled in the same conversion
    // Chroma 128 is neutral, so only the luma range matters. Video range maps Y to 255 * (Y - 16)
    // / 219, which gives 255 for 235 and 0 for 16. Taken as full range they would stay 235 and 16,
    // well outside the tolerance of 2.
    for (const Case& c : {Case{235, 128, 128, 255, 255, 255}, Case{16, 128, 128, 0, 0, 0}}) {
        const auto call = decode(DECODE_INPUT_YUYV422, codec_test::solid_yuyv(32, 16, c.y, c.u, c.v));
        EXPECT_EQ(call.result, CODEC_OK);
        EXPECT_TRUE(all_pixels_near(call.pixels, c.b, c.g, c.r, 2)) << "Y=" << int(c.y);
    }
}

TEST_F(DecoderExports, ShortYuyvPacketIsRefusedWith9) {
    ASSERT_EQ(start(32, 16, 32, 16), CODEC_OK);
    const auto yuyv = codec_test::solid_yuyv(32, 16, 235, 128, 128);
    // A 32x16 picture needs 32 * 16 * 2 = 1024 bytes and 1023 are offered. The size is checked in
    // the call, so the packet never reaches the worker.
    EXPECT_EQ(DEC_Video_Decode(decoder_, 0, DECODE_INPUT_YUYV422, int(yuyv.size()) - 1, yuyv.data()),
              CODEC_ERR_INVALID_SIZE);
    // The flags were released: a whole packet goes through at once.
    EXPECT_EQ(decode(DECODE_INPUT_YUYV422, yuyv).result, CODEC_OK);
}

TEST_F(DecoderExports, CorruptJpegGives32ThenTheNextPacketDecodes) {
    ASSERT_EQ(start(32, 32, 32, 32), CODEC_OK);
    auto corrupt = codec_test::solid_jpeg(32, 32, 200, 100, 50);
    for (size_t i = 0; i < 8; ++i)
        corrupt[i] = 0x5a;  // no start-of-image marker
    // The post itself is accepted; the damage is found on the worker and reported through the
    // callback, with the packet's own time stamp.
    const auto bad = decode(DECODE_INPUT_MJPEG, corrupt, 7);
    EXPECT_EQ(bad.result, CODEC_ERR_TJ_DECOMPRESS);
    EXPECT_EQ(bad.msec, 7);
    EXPECT_EQ(bad.frame, nullptr);
    // Uses another colour than the corrupt packet, so a picture left over from that one could not
    // pass.
    const auto good = decode(DECODE_INPUT_MJPEG, codec_test::solid_jpeg(32, 32, 10, 220, 120));
    EXPECT_EQ(good.result, CODEC_OK);
    EXPECT_TRUE(all_pixels_near(good.pixels, 120, 220, 10, 2));
}

TEST_F(DecoderExports, JpegWarningDecodesWithAWarningLine) {
    ASSERT_EQ(start(32, 32, 32, 32), CODEC_OK);
    // The end-of-image marker is the last two bytes, hence the insertion at end() - 2.
    auto jpeg = codec_test::solid_jpeg(32, 32, 200, 100, 50);
    // Zeros before the end-of-image marker, as some cameras send.
    jpeg.insert(jpeg.end() - 2, {0x00, 0x00, 0x00, 0x00});
    const auto call = decode(DECODE_INPUT_MJPEG, jpeg);
    EXPECT_EQ(call.result, CODEC_OK);
    EXPECT_TRUE(all_pixels_near(call.pixels, 50, 100, 200, 2));
    bool warned = false;
    // rfind with position 0 tests for a prefix, here the warning level. The log is read as soon as
    // the callback has arrived, so the decoder must write this line before it calls back.
    for (const auto& line : log_.lines_with_level())
        warned |= line.rfind("W ", 0) == 0 && line.find("CVideoDecode::decode::tjDecompress2(): ") != std::string::npos;
    EXPECT_TRUE(warned);
}

// The frame without its Huffman tables, as many cameras send MJPEG.
std::vector<uint8_t> without_huffman_tables(std::vector<uint8_t> jpeg) {
    // Walks the header segments, starting behind the two-byte start-of-image marker. It stops at
    // the start of scan (0xDA), because entropy-coded data follows there that has no segment
    // lengths to step by.
    for (size_t i = 2; i + 4 < jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != 0xDA;) {
        // The big-endian length counts its own two bytes but not the marker, so a segment occupies
        // 2 + length bytes: bytes 0x01 0xA2 mean 418, and 420 bytes in total.
        const size_t length = size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
        // After erasing, i stays put, because the next segment has moved to that offset.
        if (jpeg[i + 1] == 0xC4)
            jpeg.erase(jpeg.begin() + i, jpeg.begin() + i + 2 + length);
        else
            i += 2 + length;
    }
    return jpeg;
}

// The offset of the first entropy-coded byte.
size_t scan_data_start(const std::vector<uint8_t>& jpeg) {
    // Skips the scan header in the same way: a marker at offset 600 with length 12 puts the first
    // coded byte at 614.
    for (size_t i = 2; i + 3 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
            return i + 2 + (size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]);
    // Without a scan header the result is one past the last byte, so it is an index only for
    // pictures that have a scan.
    return jpeg.size();
}

// Only a whole picture reaches the callback as decoded: damaged, cut and empty
// frames give CODEC_ERR_TJ_DECOMPRESS with no frame, also right after a frame
// whose padding made the decoder warn, and the next good frame decodes as if
// none had come.
TEST_F(DecoderExports, DamagedJpegFramesGive32AndGoodOnesDecodeIdentically) {
    const std::vector<uint8_t> good = codec_test::camera_jpeg(64, 48);
    // Makes sure the picture had tables to strip; otherwise the case without them would test
    // nothing.
    ASSERT_LT(without_huffman_tables(good).size(), good.size());
    std::vector<uint8_t> padded = good;  // zeros between the picture and its end marker
    padded.insert(padded.end() - 2, 16, 0x00);
    std::vector<uint8_t> junk_before_end = good;
    // Like the padding above, but with non-zero bytes, and these make the frame count as damaged.
    junk_before_end.insert(junk_before_end.end() - 2, {0x00, 0x12, 0x34, 0x56});
    std::vector<uint8_t> trailing = good;  // bytes after the end marker
    trailing.insert(trailing.end(), 64, 0x00);
    // A flipped bit that ends the entropy data early, and one that cuts a segment short.
    std::vector<uint8_t> flipped_early_end = good, flipped_short_segment = good;
    // What one flipped bit does depends on the exact coded data. If camera_jpeg changes its
    // output, these two positions may no longer have the effects their names state.
    flipped_early_end[scan_data_start(good)] ^= 0x40;
    flipped_short_segment[scan_data_start(good) + 14] ^= 0x01;
    // Keeps the first two thirds, so the rest of the scan and the end marker are gone.
    const std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() * 2 / 3);
    const std::vector<uint8_t> zeros(good.size(), 0);
    const std::vector<uint8_t> tiny(good.begin(), good.begin() + 100);

    struct Target {
        int width, height;
    };
    for (const Target target : {Target{64, 48}, Target{32, 24}}) {
        SCOPED_TRACE(testing::Message() << target.width << "x" << target.height);
        ASSERT_EQ(start(64, 48, target.width, target.height), CODEC_OK);
        // Decoded by the same decoder at the same target size, which allows comparing pixels
        // exactly, without a tolerance.
        const auto reference = decode(DECODE_INPUT_MJPEG, good);
        ASSERT_EQ(reference.result, CODEC_OK);
        for (const auto& same : {without_huffman_tables(good), padded, trailing}) {
            const auto call = decode(DECODE_INPUT_MJPEG, same);
            EXPECT_EQ(call.result, CODEC_OK);
            EXPECT_EQ(call.pixels, reference.pixels);
        }
        // Points at the damaged frames instead of copying them; the name labels a failure through
        // SCOPED_TRACE.
        struct Bad {
            const char* name;
            const std::vector<uint8_t>* frame;
        };
        for (const Bad bad : {Bad{"flipped_early_end", &flipped_early_end},
                              Bad{"flipped_short_segment", &flipped_short_segment},
                              Bad{"junk_before_end", &junk_before_end}, Bad{"truncated", &truncated},
                              Bad{"zeros", &zeros}, Bad{"tiny", &tiny}}) {
            SCOPED_TRACE(bad.name);
            ASSERT_EQ(decode(DECODE_INPUT_MJPEG, padded).result, CODEC_OK);  // leaves a warning behind
            // Time 9 differs from decode()'s default of 40, so the check on msec ties the callback
            // to this packet.
            const auto call = decode(DECODE_INPUT_MJPEG, *bad.frame, 9);
            EXPECT_EQ(call.result, CODEC_ERR_TJ_DECOMPRESS);
            EXPECT_EQ(call.frame, nullptr);
            EXPECT_EQ(call.msec, 9);
            // Repeated after each damaged frame, so a decoder that kept any state from it is
            // caught at once.
            const auto after = decode(DECODE_INPUT_MJPEG, good);
            EXPECT_EQ(after.result, CODEC_OK);
            EXPECT_EQ(after.pixels, reference.pixels);
        }
        DEC_Video_Cleanup(decoder_);
        DEC_Video_Delete(&decoder_);
    }
}

TEST_F(DecoderExports, FillFrameReadsRgbOrBgrByFormat) {
    ASSERT_EQ(start(8, 8, 8, 8), CODEC_OK);
    std::vector<uint8_t> picture(8 * 8 * 3);
    // Three different channel values, so that swapping red and blue shows.
    for (size_t i = 0; i < picture.size(); i += 3) {
        picture[i] = 200;
        picture[i + 1] = 100;
        picture[i + 2] = 50;
    }
    struct Case {
        int format, b, g, r;
    };
    // The same bytes 200, 100, 50 are read as R, G, B first and as B, G, R second, which swaps the
    // expected blue and red.
    for (const Case& c : {Case{FRAME_PIXEL_RGB24, 50, 100, 200}, Case{FRAME_PIXEL_BGR24, 200, 100, 50}}) {
        video_frame* frame = nullptr;
        ASSERT_EQ(DEC_Video_FillFrame(decoder_, 8, 8, 24, c.format, picture.data(), &frame), CODEC_OK);
        // The returned frame is the shared record itself. It can be read straight away because
        // FillFrame converts within the call and no packet has been posted.
        ASSERT_EQ(frame, shared_->frame);
        EXPECT_TRUE(all_pixels_near(std::vector<uint8_t>(frame->data, frame->data + frame->size), c.b, c.g, c.r, 2))
            << "format " << c.format;
    }
    // Rows shorter than the picture would be read past the caller's buffer.
    EXPECT_EQ(DEC_Video_FillFrame(decoder_, 8, 8, 23, 1, picture.data(), nullptr), CODEC_ERR_INVALID_SIZE);
}

TEST_F(DecoderExports, DeletingAStartedDecoderStopsItsWorkerFirst) {
    ASSERT_EQ(start(64, 48, 32, 24), CODEC_OK);
    const auto jpeg = codec_test::solid_jpeg(64, 48, 1, 2, 3);
    // Posts without waiting, so Delete may find the worker in the middle of the picture. Cleanup
    // is left out on purpose.
    ASSERT_EQ(DEC_Video_Decode(decoder_, 0, DECODE_INPUT_MJPEG, int(jpeg.size()), jpeg.data()), CODEC_OK);
    EXPECT_EQ(DEC_Video_Delete(&decoder_), CODEC_OK);  // under ASan a worker left running would touch freed memory
    EXPECT_EQ(decoder_, nullptr);
    // Either the worker finished the packet before it was stopped or it did not; both are fine.
    EXPECT_LE(recorder_.calls().size(), 1u);
}

}  // namespace
