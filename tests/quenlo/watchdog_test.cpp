// The watchdog: silent, unplugged and failing devices are reported once.
#include <atomic>

#include "tests/quenlo/rig_fixture.h"

namespace quenlo_test {
namespace {

const std::string kFrames = R"({"format": "YUY2", "width": 320, "height": 240, "intervals": [[1, 30]]})";

using WatchdogTest = RigTest;

// Waits until `recorder` holds a loss report, up to `seconds`.
bool wait_for_loss(Recorder& recorder, double seconds) {
    const int64_t end = monotonic_ms() + int64_t(seconds * 1000);
    while (monotonic_ms() < end) {
        if (!recorder.losses().empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(WatchdogTest, SilentCameraReportedOnceAfterTheTimeOut) {
    write_rig(rig_json({camera_json("Quiet", kFrames, R"("faults": {"stop_after_frames": 5})")}));
    device_handle h = started_device();
    Recorder& calls = recorder();
    device_format format = video_format(u"vid_", FORMAT_YUY2, 320, 240);
    ASSERT_EQ(JDL_Open(h, &format, Recorder::callback, &calls, 2), 0);
    ASSERT_EQ(JDL_Run(h), 0);
    ASSERT_TRUE(wait_for_loss(calls, 8));
    const auto all = calls.frames();
    ASSERT_EQ(all.size(), 6u);
    const Frame& last = all[4];
    const Frame& loss = all[5];
    EXPECT_EQ(calls.losses().size(), 1u);
    EXPECT_NE(loss.thread, last.thread);
    const int64_t delay = loss.arrival_ms - last.time;
    EXPECT_GE(delay, 2000);
    EXPECT_LE(delay, 3600);  // within the second after the time-out, with room for a slow machine
    EXPECT_EQ(status(h), STATUS_OPEN);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(calls.count(), 6u);
    char self[32];
    std::snprintf(self, sizeof self, "<0x%016llX>", (unsigned long long)(uintptr_t)h);
    const auto lines = finish_log();
    const auto abnormal = [](const std::string& l) {
        return l.starts_with("W ") && l.find("> [vid_] Connection Is Abnormal(") != std::string::npos &&
               l.ends_with(" >= 2000)");
    };
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), abnormal), 1);
    // The tick stops the device as JDL_Stop would, with its trace lines.
    const auto warning = std::find_if(lines.begin(), lines.end(), abnormal);
    ASSERT_NE(warning, lines.end());
    ASSERT_GE(lines.end() - warning, 3);
    EXPECT_EQ(warning[1], "T " + std::string(self) + " CDevice::stop() Start");
    EXPECT_EQ(warning[2], "T " + std::string(self) + " CDevice::stop() End, return: 0");
}

TEST_F(WatchdogTest, UnpluggedRunningCameraReportedWithinASecond) {
    const std::string kept = camera_json("Kept", kFrames);
    write_rig(rig_json({kept, camera_json("Unplugged", kFrames, "", "1234", "0002")}));
    device_handle h = started_device();
    Recorder& calls = recorder();
    device_format format = video_format(u"vid_1234", FORMAT_YUY2, 320, 240);
    ASSERT_EQ(JDL_Open(h, &format, Recorder::callback, &calls, 0), 0);
    ASSERT_EQ(JDL_Run(h), 0);
    ASSERT_TRUE(calls.wait_for(3));
    const int64_t unplugged = monotonic_ms();
    write_rig(rig_json({kept}));
    ASSERT_TRUE(wait_for_loss(calls, 5));
    EXPECT_LE(calls.losses()[0].arrival_ms - unplugged, 1800);
    EXPECT_EQ(status(h), STATUS_OPEN);
    // It stays stopped: running it again fails, and no second report comes.
    EXPECT_EQ(JDL_Run(h), JDL_ERR_RUN);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(calls.losses().size(), 1u);
    EXPECT_EQ(JDL_Close(h), 0);
    int32_t count = 0;
    video_device* list = nullptr;
    ASSERT_EQ(JDL_GetVideoDeviceList(h, &count, &list), 0);
    EXPECT_EQ(count, 1);
    JUL_Free(list[0].yuy2_list);
    JUL_Free(list);
}

TEST_F(WatchdogTest, FailingMicrophoneReported) {
    // Gone late enough that blocks arrive first, even on a loaded machine.
    write_rig(rig_json({}, {R"({"name": "Flaky Mic", "faults": {"lost_after_ms": 1500}})"}));
    device_handle h = started_device();
    Recorder& calls = recorder();
    device_format format = audio_format(u"flaky");
    ASSERT_EQ(JDL_Open(h, &format, Recorder::callback, &calls, 15), 0);
    ASSERT_EQ(JDL_Run(h), 0);
    ASSERT_TRUE(wait_for_loss(calls, 6));
    EXPECT_GT(calls.count(), 1u);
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
    ASSERT_TRUE(wait_for_loss(deleter.calls, 5));
    for (int i = 0; i < 100 && deleter.delete_result < 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(deleter.delete_result, 0);
    EXPECT_EQ(deleter.handle, nullptr);
    EXPECT_EQ(JDL_Run(kept), JDL_ERR_INVALID_HANDLE);
    const size_t calls = deleter.calls.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(deleter.calls.count(), calls);
    EXPECT_EQ(deleter.calls.losses().size(), 1u);
}

// Silence is counted only while running, and from the moment of resuming.
TEST_F(WatchdogTest, PausedDeviceIsNotSilent) {
    write_rig(rig_json({camera_json("Cam", kFrames)}));
    device_handle h = started_device();
    Recorder& calls = recorder();
    device_format format = video_format(u"vid_", FORMAT_YUY2, 320, 240);
    // Two seconds, so that a loaded machine stalling the stream for a second
    // does not count as silence; the pause outlasts it well.
    ASSERT_EQ(JDL_Open(h, &format, Recorder::callback, &calls, 2), 0);
    ASSERT_EQ(JDL_Run(h), 0);
    ASSERT_TRUE(calls.wait_for(2));
    ASSERT_EQ(JDL_Pause(h, 1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(3200));
    ASSERT_EQ(JDL_Pause(h, 0), 0);
    const size_t resumed = calls.count();
    ASSERT_TRUE(calls.wait_for(resumed + 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(calls.losses().empty());
    EXPECT_EQ(status(h), STATUS_RUN);
}

// A camera that fell silent while paused gets the whole time-out again from
// the moment it is resumed.
TEST_F(WatchdogTest, SilenceCountsFromResuming) {
    write_rig(rig_json({camera_json("Quiet", kFrames, R"("faults": {"stop_after_frames": 3})")}));
    device_handle h = started_device();
    Recorder& calls = recorder();
    device_format format = video_format(u"vid_", FORMAT_YUY2, 320, 240);
    ASSERT_EQ(JDL_Open(h, &format, Recorder::callback, &calls, 2), 0);
    ASSERT_EQ(JDL_Run(h), 0);
    ASSERT_TRUE(calls.wait_for(3));
    ASSERT_EQ(JDL_Pause(h, 1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(3200));
    const int64_t resumed = monotonic_ms();
    ASSERT_EQ(JDL_Pause(h, 0), 0);
    ASSERT_TRUE(wait_for_loss(calls, 8));
    EXPECT_GE(calls.losses()[0].arrival_ms - resumed, 2000);
    EXPECT_EQ(calls.count(), 4u);
}

}  // namespace
}  // namespace quenlo_test
