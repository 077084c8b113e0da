// Base of the writer tests: one muxer of a type on a log of its own.
#pragma once
#include <gtest/gtest.h>

#include "braidel.h"
#include "tests/braidel/media_fixtures.h"
#include "tests/support/test_env.h"

namespace fixtures {

constexpr video_format kVideo = {MUXER_VIDEO_H264, 64, 48, 25};

class WriterTest : public testing::Test {
protected:
    explicit WriterTest(muxer_type type) : type_(type) {}

    void SetUp() override {
        log_ = JUL_Log_Create(testenv::log_path("writer.log").c_str(), 15, 0);
        muxer_ = MUXER_Create(type_, log_);
        ASSERT_NE(muxer_, nullptr);
    }
    void TearDown() override {
        MUXER_Delete(&muxer_);
        JUL_Log_Delete(&log_);
    }
    // Starts a file of that name in HOME.
    std::filesystem::path start(const char* name, const audio_format* audio = nullptr,
                                const video_format& video = kVideo) {
        const auto file = testenv::home() / name;
        EXPECT_EQ(MUXER_Startup(muxer_, u16(file).c_str(), &video, audio), 0);
        return file;
    }
    int write(AccessUnit& unit, int64_t msec) {
        h264_packet packet = unit.packet();
        return MUXER_WriteVideo(muxer_, msec, &packet);
    }
    // Frames [first, first + count) of the stream as one packet of its kind.
    int write(AudioStream& stream, size_t first, size_t count) {
        auto packet = audio_packet(stream, first, count);
        return MUXER_WriteAudio(muxer_, 0, stream.config.empty() ? static_cast<void*>(&packet.mp3) : &packet.aac);
    }
    // The error and warning lines written so far: libav's complaints and the
    // writer's own errors. Ends the muxer, whose last lines go to the log too.
    std::vector<std::string> problems() {
        MUXER_Delete(&muxer_);
        JUL_Log_Delete(&log_);
        return log_problems(testenv::home() / "writer.log");
    }

    JUL_LOG log_ = nullptr;
    muxer_handle muxer_ = nullptr;

private:
    muxer_type type_;
};

inline std::vector<int64_t> pts_of(const std::vector<ReadPacket>& packets) {
    std::vector<int64_t> out;
    for (auto& p : packets)
        out.push_back(p.pts);
    return out;
}

}  // namespace fixtures
