// The watchdog: silent, unplugged and failing devices are reported once. The
// watch clock is the test's: each tick runs when the test moves it on.
#include <atomic>

#include "tests/quenlo/manual_clock.h"
#include "tests/quenlo/rig_fixture.h"

namespace quenlo_test {
namespace {

const std::string kFrames = R"({"format": "YUY2", "width": 320, "height": 240, "intervals": [[1, 30]]})";

class WatchdogTest : public RigTest {
protected:
    // Opens the camera whose path holds `key` and runs it, the watch set to
    // `seconds` of silence.
    device_handle running(Recorder& calls, const char16_t* key = u"vid_", uint32_t seconds = 2) {
        device_handle h = started_device();
        device_format format = video_format(key, FORMAT_YUY2, 320, 240);
        EXPECT_EQ(JDL_Open(h, &format, Recorder::callback, &calls, seconds), 0);
        EXPECT_EQ(JDL_Run(h), 0);
        return h;
    }
    // Moves the watch clock on by whole ticks.
    void tick(int count = 1) {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(clock_.advance(1000));
    }

    ManualClock clock_;
};

TEST_F(WatchdogTest, SilentCameraReportedOnceAfterTheTimeOut) {
    write_rig(rig_json({camera_json("Quiet", kFrames, R"("faults": {"stop_after_frames": 5})")}));
    Recorder& calls = recorder();
    device_handle h = running(calls);
    ASSERT_TRUE(calls.wait_for(5));
    tick();
    EXPECT_TRUE(calls.losses().empty());  // one second of silence is not two
    tick();
    const auto all = calls.frames();
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(calls.losses().size(), 1u);
    EXPECT_NE(all[5].thread, all[4].thread);
    EXPECT_EQ(status(h), STATUS_OPEN);
    tick(3);
    EXPECT_EQ(calls.count(), 6u);
    char self[32];
    std::snprintf(self, sizeof self, "<0x%016llX>", (unsigned long long)(uintptr_t)h);
    const auto lines = finish_log();
    const std::string abnormal = "W " + std::string(self) + " [vid_] Connection Is Abnormal(2000 >= 2000)";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), abnormal), 1);
    // The tick stops the device as JDL_Stop would, with its trace lines.
    const auto warning = std::find(lines.begin(), lines.end(), abnormal);
    ASSERT_GE(lines.end() - warning, 3);
    EXPECT_EQ(warning[1], "T " + std::string(self) + " CDevice::stop() Start");
    EXPECT_EQ(warning[2], "T " + std::string(self) + " CDevice::stop() End, return: 0");
}

TEST_F(WatchdogTest, UnpluggedRunningCameraReportedAtTheNextTick) {
    const std::string kept = camera_json("Kept", kFrames);
    write_rig(rig_json({kept, camera_json("Unplugged", kFrames, "", "1234", "0002")}));
    Recorder& calls = recorder();
    device_handle h = running(calls, u"vid_1234", 0);
    ASSERT_TRUE(calls.wait_for(3));
    write_rig(rig_json({kept}));
    tick();
    EXPECT_EQ(calls.losses().size(), 1u);
    EXPECT_EQ(status(h), STATUS_OPEN);
    // It stays stopped: running it again fails, and no second report comes.
    EXPECT_EQ(JDL_Run(h), JDL_ERR_RUN);
    tick(2);
    EXPECT_EQ(calls.losses().size(), 1u);
    EXPECT_EQ(JDL_Close(h), 0);
    int32_t count = 0;
    video_device* list = nullptr;
    ASSERT_EQ(JDL_GetVideoDeviceList(h, &count, &list), 0);
    EXPECT_EQ(count, 1);
    JUL_Free(list[0].yuy2_list);
    JUL_Free(list);
}

// Another camera going away, even one listed before it, leaves a running
// camera running, as it does with real devices.
TEST_F(WatchdogTest, UnpluggingAnotherCameraLeavesThisOneRunning) {
    const std::string front = camera_json("Front", kFrames), back = camera_json("Back", kFrames, "", "1234", "0002");
    write_rig(rig_json({front, back}));
    Recorder& calls = recorder();
    device_handle h = running(calls, u"vid_1234", 0);
    ASSERT_TRUE(calls.wait_for(2));
    write_rig(rig_json({back}));
    tick(2);
    EXPECT_TRUE(calls.losses().empty());
    EXPECT_EQ(status(h), STATUS_RUN);
    const size_t before = calls.count();
    EXPECT_TRUE(calls.wait_for(before + 2));
    write_rig(rig_json({}));
    tick();
    EXPECT_EQ(calls.losses().size(), 1u);
}

TEST_F(WatchdogTest, FailingMicrophoneReported) {
    // Gone late enough that blocks arrive first on an idle machine; a busy
    // one may not hand on any before the fault, which is reported alike.
    write_rig(rig_json({}, {R"({"name": "Flaky Mic", "faults": {"lost_after_ms": 1500}})"}));
    device_handle h = started_device();
    Recorder& calls = recorder();
    device_format format = audio_format(u"flaky");
    ASSERT_EQ(JDL_Open(h, &format, Recorder::callback, &calls, 15), 0);
    ASSERT_EQ(JDL_Run(h), 0);
    // The fault counts real time from opening: tick until it has come.
    for (int i = 0; i < 500 && calls.losses().empty(); ++i) {
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(calls.losses().size(), 1u);
    EXPECT_EQ(status(h), STATUS_OPEN);
}

// The loss report may delete its own handle: the watchdog thread it runs on
// is left to end by itself.
TEST_F(WatchdogTest, LossCallbackMayDeleteItsHandle) {
    write_rig(rig_json({camera_json("Unplugged", kFrames)}));
    struct Deleter {
        device_handle handle;
        Recorder calls;
        std::atomic<int> delete_result{-1};
        static void callback(int32_t format, int64_t time, const void* data, int32_t length, void* userdata) {
            auto* self = static_cast<Deleter*>(userdata);
            self->calls.add(format, time, data, length);
            if (!data)
                self->delete_result = JDL_Delete(&self->handle);
        }
    } deleter;
    deleter.handle = JDL_Create(log_);
    const device_handle kept = deleter.handle;
    ASSERT_EQ(JDL_Startup(kept), 0);
    device_format format = video_format(u"vid_", FORMAT_YUY2, 320, 240);
    ASSERT_EQ(JDL_Open(kept, &format, Deleter::callback, &deleter, 0), 0);
    ASSERT_EQ(JDL_Run(kept), 0);
    ASSERT_TRUE(deleter.calls.wait_for(2));
    write_rig(rig_json({}));
    tick();
    EXPECT_EQ(deleter.delete_result, 0);
    EXPECT_EQ(deleter.handle, nullptr);
    EXPECT_EQ(JDL_Run(kept), JDL_ERR_INVALID_HANDLE);
    const size_t calls = deleter.calls.count();
    tick(2);
    EXPECT_EQ(deleter.calls.count(), calls);
    EXPECT_EQ(deleter.calls.losses().size(), 1u);
}

// Silence is counted only while running, and from the moment of resuming.
TEST_F(WatchdogTest, PausedDeviceIsNotSilent) {
    write_rig(rig_json({camera_json("Cam", kFrames)}));
    Recorder& calls = recorder();
    device_handle h = running(calls);
    ASSERT_TRUE(calls.wait_for(2));
    ASSERT_EQ(JDL_Pause(h, 1), 0);
    tick(4);
    ASSERT_EQ(JDL_Pause(h, 0), 0);
    const size_t resumed = calls.count();
    ASSERT_TRUE(calls.wait_for(resumed + 5));
    tick();
    EXPECT_TRUE(calls.losses().empty());
    EXPECT_EQ(status(h), STATUS_RUN);
}

// A camera that fell silent while paused gets the whole time-out again from
// the moment it is resumed.
TEST_F(WatchdogTest, SilenceCountsFromResuming) {
    write_rig(rig_json({camera_json("Quiet", kFrames, R"("faults": {"stop_after_frames": 3})")}));
    Recorder& calls = recorder();
    device_handle h = running(calls);
    ASSERT_TRUE(calls.wait_for(3));
    ASSERT_EQ(JDL_Pause(h, 1), 0);
    tick(4);
    ASSERT_EQ(JDL_Pause(h, 0), 0);
    tick();
    EXPECT_TRUE(calls.losses().empty());
    tick();
    EXPECT_EQ(calls.losses().size(), 1u);
    EXPECT_EQ(calls.count(), 4u);
}

}  // namespace
}  // namespace quenlo_test
