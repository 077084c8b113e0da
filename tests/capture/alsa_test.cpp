// ALSA microphones over a scripted kernel, driven through CDevice.
#include <gtest/gtest.h>

#include "platform/capture/backend.h"
#include "quenlo/device.h"
#include "tests/capture/fake_kernel.h"
#include "tests/quenlo/rig_fixture.h"

namespace {

using quenlo_test::audio_format;
using quenlo_test::Recorder;

// The tests script kernel_ first, then open a CDevice, whose ALSA calls land there through
// capture::set_kernel. They check both what the device reports and what the kernel recorded.
class AlsaTest : public testing::Test {
protected:
    void SetUp() override {
        log_ = JUL_Log_Create(testenv::log_path("quenlo.log").c_str(), 0xF, 0);
        // The list test expects these in the order given here, though plughw:0,0 would sort before
        // plughw:1,0.
        kernel_.pcms = {{"plughw:1,0", "USB Audio Device", "USB Audio"}, {"plughw:0,0", "HDA Intel PCH", "ALC892 Analog"}};
        // Stereo exists at 44.1 kHz only and mono at both rates, so the choice between more
        // channels and a higher rate shows.
        kernel_.pcm_modes = {{2, 44100}, {1, 48000}, {1, 44100}};
        capture::set_kernel(&kernel_);
    }
    void TearDown() override {
        // The device goes first, while the kernel and the log it works with are still there.
        device_.reset();
        capture::set_kernel(nullptr);
        JUL_Log_Delete(&log_);
    }

    // Each call replaces the device of the call before, so a test that needs it more than once
    // keeps the reference.
    CDevice& device() {
        device_ = std::make_unique<CDevice>(log_);
        EXPECT_EQ(device_->initialize(), 0);
        return *device_;
    }

    fake::Kernel kernel_;
    JUL_LOG log_ = nullptr;
    std::unique_ptr<CDevice> device_;
};

// "default" first, then each capture PCM; without a real camera the default
// rig's microphone follows.
TEST_F(AlsaTest, ListsDefaultThenEveryCapturePcm) {
    int count = 0;
    audio_device* list = nullptr;
    ASSERT_EQ(device().get_audio_device_list(&count, &list), 0);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(std::u16string(list[0].name), u"default");
    EXPECT_EQ(std::u16string(list[1].name), u"USB Audio Device: USB Audio");
    EXPECT_EQ(std::u16string(list[2].name), u"HDA Intel PCH: ALC892 Analog");
    EXPECT_EQ(std::u16string(list[3].name), u"Virtual Microphone");
    JUL_Free(list);
}

// Two channels at most, 48 kHz where offered, else 44.1 kHz.
TEST_F(AlsaTest, OpenPicksChannelsAndRate) {
    device_format f = audio_format(u"usb audio");
    ASSERT_EQ(device().open(&f, Recorder::callback, nullptr, 15), 0);
    EXPECT_EQ(f.audio.channels, 2);
    EXPECT_EQ(f.audio.bits, 16);
    // 48 kHz is offered for one channel only. The channel count is settled first, so {2, 44100}
    // wins over {1, 48000}.
    EXPECT_EQ(f.audio.samplerate, 44100);
    EXPECT_EQ(kernel_.pcm_mode, std::make_pair(2, 44100));
}

TEST_F(AlsaTest, BusyPcmGivesSixteen) {
    kernel_.pcm_open_error = -EBUSY;
    device_format f = audio_format(u"USB");
    EXPECT_EQ(device().open(&f, Recorder::callback, nullptr, 15), JDL_ERR_DEVICE_BUSY);
}

// A block read behind time ends where the sound still waiting in the buffer
// begins, so a reader that catches up in a burst keeps every block's time.
TEST_F(AlsaTest, BlocksEndWhereTheSoundStillWaitingBegins) {
    Recorder blocks;
    device_format f = audio_format(u"HDA");  // two channels at 44.1 kHz
    CDevice& d = device();
    ASSERT_EQ(d.open(&f, Recorder::callback, &blocks, 15), 0);
    ASSERT_EQ(d.run(), 0);
    // Set before the push, because the capture may read the block as soon as it is queued. 4410
    // frames at 44100 a second are 100 ms.
    kernel_.pcm_backlog = 4410;  // 100 ms
    kernel_.push_pcm(1024);
    ASSERT_TRUE(blocks.wait_for(1, 5));
    kernel_.pcm_backlog = 0;
    kernel_.push_pcm(1024);
    ASSERT_TRUE(blocks.wait_for(2, 5));
    EXPECT_EQ(d.stop(), 0);
    const auto got = blocks.frames();
    EXPECT_LE(got[0].time, got[0].arrival_ms - 100);
    // One millisecond is left for rounding and a whole second for a slow machine.
    EXPECT_GE(got[0].time, got[0].arrival_ms - 101 - 1000);
    EXPECT_LE(got[1].time, got[1].arrival_ms);
    // The second block has no backlog to subtract, so its time moves on by about the 100 ms that
    // the first one lost. Half of that is enough to tell.
    EXPECT_GT(got[1].time, got[0].time + 50);
}

TEST_F(AlsaTest, OverrunRecoveredAndUnplugReported) {
    Recorder blocks;
    device_format f = audio_format(u"HDA");
    CDevice& d = device();
    ASSERT_EQ(d.open(&f, Recorder::callback, &blocks, 15), 0);
    ASSERT_EQ(d.run(), 0);
    kernel_.push_pcm(1024);
    // The overrun hands on no block, so the wait for two counts the blocks before and after it.
    kernel_.push_pcm(-EPIPE);
    kernel_.push_pcm(512);
    ASSERT_TRUE(blocks.wait_for(2, 5));
    EXPECT_EQ(kernel_.pcm_recovered, 1);
    const auto got = blocks.frames();
    // 1024 frames of two channels with two bytes a sample make 4096 bytes.
    EXPECT_EQ(got[0].bytes.size(), 1024u * 2 * 2);
    EXPECT_EQ(got[1].bytes.size(), 512u * 2 * 2);
    EXPECT_EQ(got[0].format, FORMAT_PCM);
    // The loss reaches the callback as well, as the third event after the two blocks.
    kernel_.push_pcm(-ENODEV);
    ASSERT_TRUE(blocks.wait_for(3, 5));
    EXPECT_EQ(blocks.losses().size(), 1u);
    EXPECT_EQ(d.get_device_status(), STATUS_OPEN);
    EXPECT_EQ(d.close(), 0);
    device_.reset();
    EXPECT_FALSE(kernel_.pcm_is_open);
}

}  // namespace
