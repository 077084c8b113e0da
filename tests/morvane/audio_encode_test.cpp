// AAC and MP3 through the audio handle: argument checks, framing, the first
// empty callback and the flush at clean-up, and output FFmpeg plays back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>

#include "morvane.h"
#include "tests/morvane/av_decode.h"
#include "tests/morvane/codec_fixtures.h"
#include "tests/support/test_env.h"

namespace {

using codec_test::EncodeRecorder;

// Holds the encoder, log and recorder of one test. Deleting a started encoder calls back into
// recorder_, so TearDown does it while the members still exist. A test may delete encoder_ itself:
// ENC_Audio_Delete sets the variable to null, TearDown then skips it, and the next start() creates
// a new one.
class AudioEncode : public testing::Test {
protected:
    void TearDown() override {
        if (encoder_)
            ENC_Audio_Delete(&encoder_);
    }
    // The type only counts while encoder_ is null. With an encoder already there, start() starts
    // that one again whatever type is passed, so delete it first to change codec.
    int start(int type, uint16_t channels, uint16_t bits, int rate) {
        if (!encoder_)
            encoder_ = ENC_Audio_Create(type, log_.handle());
        return ENC_Audio_Startup(encoder_, channels, bits, rate, &EncodeRecorder::callback, &recorder_);
    }
    // Posts a tone in chunks of `chunk_frames` sample frames, 10 ms of time apart.
    void post_tone(int channels, int rate, int total_frames, int chunk_frames) {
        // Passing `at` as the start frame keeps the sine's phase continuous across chunks, and
        // std::min shortens the last chunk when the total is not a multiple of the chunk size.
        for (int at = 0, n = 0; at < total_frames; at += chunk_frames, ++n) {
            const auto pcm = codec_test::sine_pcm16(440, rate, channels, std::min(chunk_frames, total_frames - at), at);
            ASSERT_EQ(ENC_Audio_Encode(encoder_, 1000 + n * 10, int(pcm.size()), pcm.data()), CODEC_OK);
        }
    }

    codec_test::TestLog log_;
    EncodeRecorder recorder_;
    audio_encoder_handle encoder_ = nullptr;
};

TEST_F(AudioEncode, ChecksHandleThenArgumentsInOrder) {
    // Value-initialised, so the second handle is a non-null pointer to 64 zero bytes. The calls
    // have to reject it by its contents, since comparing with null is not enough.
    auto junk = std::make_unique<unsigned char[]>(64);
    for (void* handle : {static_cast<void*>(nullptr), static_cast<void*>(junk.get())}) {
        EXPECT_EQ(ENC_Audio_GetEncodec(handle), -1);
        EXPECT_EQ(ENC_Audio_Startup(handle, 2, 16, 44100, nullptr, nullptr), CODEC_ERR_INVALID_HANDLE);
        EXPECT_EQ(ENC_Audio_Encode(handle, 0, 4, junk.get()), CODEC_ERR_INVALID_HANDLE);
        EXPECT_EQ(ENC_Audio_Cleanup(handle), CODEC_ERR_INVALID_HANDLE);
        void* variable = handle;
        EXPECT_EQ(ENC_Audio_Delete(&variable), CODEC_ERR_INVALID_HANDLE);
    }
    EXPECT_EQ(ENC_Audio_Delete(nullptr), CODEC_ERR_INVALID_HANDLE);
    // A type that is neither codec gives a null handle and an error line in the log; the leading E
    // in the expected text is the level.
    EXPECT_EQ(ENC_Audio_Create(2, log_.handle()), nullptr);
    const auto lines = log_.lines_with_level();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "E ENC_Audio_Create::new(CXXXEncode): out of memory"), lines.end());
    decoder_handle decoder = DEC_Video_Create(VIDEO_CODEC_TYPE_SOFTWARE, log_.handle());
    EXPECT_EQ(ENC_Audio_GetEncodec(decoder), -1);  // a video handle is not an audio one
    DEC_Video_Delete(&decoder);

    for (int type : {AUDIO_CODEC_AAC, AUDIO_CODEC_MP3}) {
        SCOPED_TRACE(type);
        audio_encoder_handle encoder = ENC_Audio_Create(type, log_.handle());
        ASSERT_NE(encoder, nullptr);
        EXPECT_EQ(ENC_Audio_GetEncodec(encoder), type);
        const uint8_t byte = 0;
        EXPECT_EQ(ENC_Audio_Encode(encoder, 0, 1, &byte), CODEC_ERR_NOT_STARTED);
        // Each call corrects one more argument than the last, so the code returned shows which
        // check comes first: channels, then bits, then rate.
        EXPECT_EQ(ENC_Audio_Startup(encoder, 0, 0, 0, nullptr, nullptr), CODEC_ERR_AUDIO_CHANNELS);
        EXPECT_EQ(ENC_Audio_Startup(encoder, 2, 0, 0, nullptr, nullptr), CODEC_ERR_AUDIO_BITS);
        EXPECT_EQ(ENC_Audio_Startup(encoder, 2, 16, 0, nullptr, nullptr), CODEC_ERR_AUDIO_SAMPLERATE);
        ASSERT_EQ(ENC_Audio_Startup(encoder, 2, 16, 44100, nullptr, nullptr), CODEC_OK);
        EXPECT_EQ(ENC_Audio_Startup(encoder, 2, 16, 44100, nullptr, nullptr), CODEC_ERR_ALREADY_STARTED);
        EXPECT_EQ(ENC_Audio_Encode(encoder, 0, 0, &byte), CODEC_ERR_INVALID_SIZE);
        EXPECT_EQ(ENC_Audio_Encode(encoder, 0, 1, nullptr), CODEC_ERR_NULL_POINTER);
        EXPECT_EQ(ENC_Audio_Cleanup(encoder), CODEC_OK);
        EXPECT_EQ(ENC_Audio_Encode(encoder, 0, 1, &byte), CODEC_ERR_NOT_STARTED);
        EXPECT_EQ(ENC_Audio_Delete(&encoder), CODEC_OK);
        EXPECT_EQ(encoder, nullptr);
    }
}

TEST_F(AudioEncode, DepthsTheEncoderCannotReadAreRefused) {
    struct Case {
        int type;
        uint16_t bits;
        int expected;
    };
    // The refusals differ by codec: MP3 rejects the depth with the bits error, while 8-bit AAC is
    // reported as a failure to set the configuration.
    for (const Case& c : {Case{AUDIO_CODEC_MP3, 24, CODEC_ERR_AUDIO_BITS}, Case{AUDIO_CODEC_MP3, 8, CODEC_ERR_AUDIO_BITS},
                          Case{AUDIO_CODEC_AAC, 8, CODEC_ERR_AAC_SET_CONFIG}, Case{AUDIO_CODEC_AAC, 24, CODEC_OK},
                          Case{AUDIO_CODEC_AAC, 32, CODEC_OK}}) {
        EXPECT_EQ(start(c.type, 2, c.bits, 48000), c.expected) << c.type << " at " << c.bits << " bits";
        // Needed between cases, because start() would otherwise reuse the previous encoder with
        // its old codec. It also triggers the flush of the two AAC encoders that did start.
        ENC_Audio_Delete(&encoder_);
    }
    EXPECT_EQ(start(AUDIO_CODEC_MP3, 3, 16, 48000), CODEC_ERR_LAME_INIT_PARAMS);  // LAME takes one or two channels
    EXPECT_EQ(ENC_Audio_Encode(encoder_, 0, 4, "pcm"), CODEC_ERR_NOT_STARTED);  // the failed start was undone
    // The successful starts flushed once at their deletion; the failed ones reported nothing.
    EXPECT_EQ(recorder_.calls().size(), 2u);
}

TEST_F(AudioEncode, AacStereoFramesAreRawAccessUnitsWithTheirConfig) {
    ASSERT_EQ(start(AUDIO_CODEC_AAC, 2, 16, 44100), CODEC_OK);
    constexpr int kFrames = 12;
    post_tone(2, 44100, kFrames * 1024, 1024);  // 4096 bytes a post: one encoder frame each
    ASSERT_TRUE(recorder_.wait_for(kFrames));
    ASSERT_EQ(ENC_Audio_Cleanup(encoder_), CODEC_OK);

    const auto calls = recorder_.calls();
    ASSERT_EQ(calls.size(), size_t(kFrames + 1));  // one per post, one flush
    EXPECT_EQ(calls[0].count, 0);  // the encoder's delay: nothing out of the first frame
    std::vector<std::vector<uint8_t>> frames;
    for (size_t i = 0; i < calls.size(); ++i) {
        const auto& call = calls[i];
        EXPECT_EQ(call.result, CODEC_OK);
        EXPECT_EQ(call.kind, CODEC_PACKET_AUDIO);
        EXPECT_EQ(call.codec, CODEC_PACKET_AAC);
        // Counts both channels: 1024 sample frames times 2.
        EXPECT_EQ(call.samples, 2048);
        ASSERT_GE(call.config.size(), 2u);
        // The bytes 0x12 0x10 split into bits as 00010 0100 0010 000: object type 2, rate index 4,
        // channel configuration 2, then three zero bits.
        EXPECT_EQ(call.config[0], 0x12);  // AAC-LC, 44.1 kHz, two channels
        EXPECT_EQ(call.config[1], 0x10);
        // Post i carries 1000 + 10 * i, so the twelfth has 1110. The flush belongs to no post and
        // reports 0.
        EXPECT_EQ(call.msec, i < size_t(kFrames) ? 1000 + int64_t(i) * 10 : 0);
        for (const auto& frame : call.frames) {
            ASSERT_GE(frame.size(), 2u);
            // A raw access unit must not begin with the twelve set bits of an ADTS header; the
            // stream's description travels in the config instead.
            EXPECT_FALSE(frame[0] == 0xff && (frame[1] & 0xf0) == 0xf0) << "ADTS sync word";
            frames.push_back(frame);
        }
    }
    EXPECT_GT(calls.back().count, 0);  // the flush reports the encoder's last frames

    const auto decoded = codec_test::decode_aac(calls[0].config, frames);
    EXPECT_EQ(decoded.errors, 0);
    EXPECT_EQ(decoded.channels, 2);
    EXPECT_EQ(decoded.sample_rate, 44100);
    // Twelve frames hold 12288 samples. The codec's delay and padding may add up to two more
    // frames, so 12288 to 14336 is accepted.
    EXPECT_NEAR(double(decoded.first_channel.size()), kFrames * 1024 + 1024, 1024);
    EXPECT_NEAR(codec_test::tone_frequency(decoded.first_channel, 44100), 440, 5);
}

// 24 and 32-bit PCM are the 16-bit tone shifted into the wider little-endian
// samples: decoded, all three must give the same tone at the same level.
TEST_F(AudioEncode, AacReadsEveryPcmDepthItAccepts) {
    const auto pcm16 = codec_test::sine_pcm16(440, 48000, 2, 48000);
    for (uint16_t bits : {16, 24, 32}) {
        SCOPED_TRACE(testing::Message() << bits << " bits");
        const size_t width = bits / 8;
        std::vector<uint8_t> pcm;
        for (size_t at = 0; at < pcm16.size(); at += 2) {
            // Little-endian puts the low bytes first, so the zeros go before the sample: 0x1234
            // becomes 00 34 12 at 24 bits, which is 0x123400. At 16 bits no zeros are added.
            pcm.insert(pcm.end(), width - 2, 0);
            pcm.insert(pcm.end(), {pcm16[at], pcm16[at + 1]});
        }
        EncodeRecorder recorder;
        audio_encoder_handle encoder = ENC_Audio_Create(AUDIO_CODEC_AAC, log_.handle());
        ASSERT_EQ(ENC_Audio_Startup(encoder, 2, bits, 48000, &EncodeRecorder::callback, &recorder), CODEC_OK);
        ASSERT_EQ(ENC_Audio_Encode(encoder, 0, int(pcm.size()), pcm.data()), CODEC_OK);
        ASSERT_EQ(ENC_Audio_Delete(&encoder), CODEC_OK);
        const auto calls = recorder.calls();
        // One post gives one callback, even though it holds 46 whole encoder frames.
        ASSERT_EQ(calls.size(), 2u);  // the chunk, then the flush
        EXPECT_EQ(calls[0].samples, 2048);
        std::vector<std::vector<uint8_t>> frames;
        for (const auto& call : calls)
            frames.insert(frames.end(), call.frames.begin(), call.frames.end());
        const auto decoded = codec_test::decode_aac(calls[0].config, frames);
        EXPECT_EQ(decoded.errors, 0);
        ASSERT_GT(decoded.first_channel.size(), 24000u);
        EXPECT_NEAR(codec_test::tone_frequency(decoded.first_channel, 48000), 440, 5);
        float peak = 0;
        // Skips the first four frames, where the codec is still settling, so that the steady tone
        // is measured.
        for (size_t i = 4096; i < 24000; ++i)
            peak = std::max(peak, std::abs(decoded.first_channel[i]));
        // sine_pcm16 peaks at 12000, about 0.366 of full scale. Samples read with the wrong shift
        // would miss this level even if the pitch came out right.
        EXPECT_NEAR(peak, 12000.0 / 32768, 0.05);
    }
}

TEST_F(AudioEncode, UnframedBytesWaitForTheNextChunkAndAreDroppedAtTheEnd) {
    ASSERT_EQ(start(AUDIO_CODEC_AAC, 2, 16, 44100), CODEC_OK);
    // 3072 stereo frames are 12288 bytes. An encoder frame takes 4096 of them, and the posts below
    // cut across that boundary. The byte offset doubles as the timestamp.
    const auto pcm = codec_test::sine_pcm16(440, 44100, 2, 3 * 1024);
    for (int offset : {0, 1000, 2000, 3000})
        ASSERT_EQ(ENC_Audio_Encode(encoder_, offset, 1000, pcm.data() + offset), CODEC_OK);
    ASSERT_EQ(ENC_Audio_Encode(encoder_, 4000, 96, pcm.data() + 4000), CODEC_OK);  // completes frame one
    ASSERT_EQ(ENC_Audio_Encode(encoder_, 4096, 4096, pcm.data() + 4096), CODEC_OK);  // frame two: the first output
    ASSERT_EQ(ENC_Audio_Encode(encoder_, 8192, 3000, pcm.data() + 8192), CODEC_OK);  // never completed
    ASSERT_EQ(ENC_Audio_Cleanup(encoder_), CODEC_OK);
    const auto calls = recorder_.calls();
    // Seven posts and the flush: a post that completes no frame is still reported, with a count of
    // 0.
    ASSERT_EQ(calls.size(), 8u);
    // Calls 0 to 3 are partial chunks. Call 4 completes a frame, but the encoder holds its output
    // back.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(calls[i].count, 0) << i;
    EXPECT_EQ(calls[5].count, 1);
    EXPECT_EQ(calls[5].msec, 4096);
    EXPECT_EQ(calls[6].count, 0);
    EXPECT_EQ(calls[7].msec, 0);
    EXPECT_GT(calls[7].count, 0);
    std::vector<std::vector<uint8_t>> frames;
    for (const auto& call : calls)
        frames.insert(frames.end(), call.frames.begin(), call.frames.end());
    // Two whole frames went in; the 3000 bytes of the third never reached the encoder.
    EXPECT_EQ(codec_test::decode_aac(calls[0].config, frames).first_channel.size(), 3u * 1024);
}

// Mono goes through LAME's plain call, stereo through its interleaved one.
TEST_F(AudioEncode, Mp3ToneDecodesToTheSameLengthAndPitch) {
    for (uint16_t channels : {1, 2}) {
        SCOPED_TRACE(testing::Message() << channels << " channel(s)");
        EncodeRecorder recorder;
        audio_encoder_handle encoder = ENC_Audio_Create(AUDIO_CODEC_MP3, log_.handle());
        ASSERT_EQ(ENC_Audio_Startup(encoder, channels, 16, 44100, &EncodeRecorder::callback, &recorder), CODEC_OK);
        // Twenty chunks of 4410 frames, 100 ms each, and the flush make the 21 calls expected
        // below.
        for (int at = 0; at < 2 * 44100; at += 4410) {
            const auto pcm = codec_test::sine_pcm16(440, 44100, channels, 4410, at);
            ASSERT_EQ(ENC_Audio_Encode(encoder, 1000 + at / 441, int(pcm.size()), pcm.data()), CODEC_OK);
        }
        ASSERT_EQ(ENC_Audio_Delete(&encoder), CODEC_OK);  // cleans up and flushes first
        const auto calls = recorder.calls();
        ASSERT_EQ(calls.size(), 21u);
        const auto file = testenv::home() / "tone.mp3";
        std::ofstream out(file, std::ios::binary);
        // MP3 frames carry their own headers, so writing the data of all calls end to end gives a
        // playable file.
        for (const auto& call : calls) {
            EXPECT_EQ(call.result, CODEC_OK);
            EXPECT_EQ(call.codec, CODEC_PACKET_MP3);
            // Counted per channel, unlike AAC's 2048: the value is 1152 for mono and stereo alike.
            EXPECT_EQ(call.samples, 1152);
            out.write(reinterpret_cast<const char*>(call.data.data()), std::streamsize(call.data.size()));
        }
        out.close();

        const auto decoded = codec_test::decode_audio_file(file);
        EXPECT_EQ(decoded.errors, 0);
        EXPECT_EQ(decoded.channels, channels);
        EXPECT_EQ(decoded.sample_rate, 44100);
        // Read at double speed, the tone would last one second and sound at 880 Hz.
        EXPECT_NEAR(double(decoded.first_channel.size()) / 44100, 2.0, 0.1);
        EXPECT_NEAR(codec_test::tone_frequency(decoded.first_channel, 44100), 440, 5);
    }
}

TEST_F(AudioEncode, DeletingAStartedEncoderFlushesFirst) {
    ASSERT_EQ(start(AUDIO_CODEC_MP3, 2, 16, 48000), CODEC_OK);
    post_tone(2, 48000, 4800, 4800);
    EXPECT_EQ(ENC_Audio_Delete(&encoder_), CODEC_OK);
    // Read without wait_for: the flush has to be reported before ENC_Audio_Delete returns.
    const auto calls = recorder_.calls();
    ASSERT_EQ(calls.size(), 2u);
    // Zero marks the flush; the report of the post itself would carry 1000.
    EXPECT_EQ(calls.back().msec, 0);
}

}  // namespace
