// Opening, the status table, frame and sample delivery on the rig.
#include <turbojpeg.h>

#include <cmath>

#include "tests/quenlo/rig_fixture.h"

namespace quenlo_test {
namespace {

const std::string kMainCamera = camera_json(
    "Main Camera", R"({"format": "MJPG", "width": 1280, "height": 720, "intervals": [[1, 30]]})",
    R"("picture": {"kind": "quadrants"})");
const std::string kSecondCamera = camera_json(
    "Second Camera", R"({"format": "YUY2", "width": 640, "height": 480, "intervals": [[1, 15]]})",
    R"("picture": {"kind": "solid", "color": [255, 0, 0]})", "1234", "5678");
const std::string kMicrophone = R"({"name": "Rig Microphone", "rate": 48000, "channels": 2, "tone": 1000})";

class StreamTest : public RigTest {
protected:
    std::vector<Frame> file_camera_frames(const std::string& path, size_t count);
};

std::vector<uint8_t> decode_rgb(const std::vector<uint8_t>& jpeg, int* width, int* height) {
    tjhandle tj = tjInitDecompress();
    int subsampling = 0, colorspace = 0;
    std::vector<uint8_t> rgb;
    if (tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), width, height, &subsampling, &colorspace) == 0) {
        rgb.resize(size_t(*width) * *height * 3);
        if (tjDecompress2(tj, jpeg.data(), jpeg.size(), rgb.data(), *width, 0, *height, TJPF_RGB, 0) != 0)
            rgb.clear();
    }
    tjDestroy(tj);
    return rgb;
}

TEST_F(StreamTest, StatusTable) {
    write_rig(rig_json({kMainCamera}));
    device_handle h = started_device();
    Recorder& frames = recorder();
    EXPECT_EQ(JDL_Run(h), JDL_ERR_NOT_OPEN);
    EXPECT_EQ(JDL_Pause(h, 1), JDL_ERR_NOT_OPEN);
    EXPECT_EQ(JDL_Stop(h), JDL_ERR_NOT_OPEN);
    device_format format = video_format(u"vid_046d", FORMAT_MJPG, 1280, 720);
    ASSERT_EQ(JDL_Open(h, &format, Recorder::callback, &frames, 15), 0);
    EXPECT_EQ(status(h), STATUS_OPEN);
    EXPECT_EQ(JDL_Pause(h, 1), JDL_ERR_STATUS);
    EXPECT_EQ(JDL_Stop(h), JDL_ERR_STATUS);
    EXPECT_EQ(JDL_Run(h), 0);
    EXPECT_EQ(JDL_Run(h), 0);
    EXPECT_EQ(status(h), STATUS_RUN);
    ASSERT_TRUE(frames.wait_for(3));

    // A second open keeps the first device delivering.
    device_format again = format;
    EXPECT_EQ(JDL_Open(h, &again, Recorder::callback, &frames, 15), JDL_ERR_ALREADY_OPEN);
    const size_t before = frames.count();
    ASSERT_TRUE(frames.wait_for(before + 3));

    EXPECT_EQ(JDL_Pause(h, 1), 0);
    EXPECT_EQ(status(h), STATUS_PAUSE);
    EXPECT_EQ(JDL_Stop(h), JDL_ERR_STATUS);
    EXPECT_EQ(JDL_Pause(h, 1), JDL_ERR_STATUS);
    const size_t paused = frames.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(frames.count(), paused);
    EXPECT_EQ(JDL_Pause(h, 0), 0);
    EXPECT_EQ(status(h), STATUS_RUN);
    ASSERT_TRUE(frames.wait_for(paused + 2));
    EXPECT_EQ(JDL_Stop(h), 0);
    EXPECT_EQ(status(h), STATUS_OPEN);
    EXPECT_EQ(JDL_Close(h), 0);
    EXPECT_EQ(status(h), STATUS_CLOSE);
    EXPECT_EQ(JDL_Close(h), 0);
    EXPECT_EQ(JDL_Run(h), JDL_ERR_NOT_OPEN);
    EXPECT_TRUE(frames.losses().empty());
}

TEST_F(StreamTest, FrameRateWrittenBack) {
    write_rig(rig_json({camera_json("Cam", R"({"format": "MJPG", "width": 1280, "height": 720, "intervals": [[1, 30], [1, 5]]},
                                               {"format": "YUY2", "width": 640, "height": 480, "intervals": [[1, 15]]})")}));
    struct Case {
        int32_t format, width, height, fps, expected;
    };
    // fps 0 keeps the device's own interval; a rate the size lacks gets the nearest.
    const Case cases[] = {{FORMAT_YUY2, 640, 480, 0, 15}, {FORMAT_YUY2, 640, 480, -1, 15},
                          {FORMAT_MJPG, 1280, 720, 30, 30}, {FORMAT_MJPG, 1280, 720, 5, 5},
                          {FORMAT_MJPG, 1280, 720, 0, 30},  {FORMAT_YUY2, 640, 480, 60, 15}};
    for (const Case& c : cases) {
        device_handle h = started_device();
        device_format format = video_format(u"vid_", c.format, c.width, c.height, c.fps);
        ASSERT_EQ(JDL_Open(h, &format, Recorder::callback, nullptr, 0), 0);
        EXPECT_EQ(format.video.fps, c.expected) << c.width << "@" << c.fps;
        EXPECT_EQ(JDL_Close(h), 0);
    }
}

// MJPEG frames at the rig's rate with rising time stamps on the shared clock,
// and the quadrant picture in them.
TEST_F(StreamTest, MjpegFramesAtTheRigRate) {
    write_rig(rig_json({kMainCamera}));
    device_handle h = started_device();
    Recorder& frames = recorder();
    device_format format = video_format(u"vid_046d&pid_0825", FORMAT_MJPG, 1280, 720);
    ASSERT_EQ(JDL_Open(h, &format, Recorder::callback, &frames, 15), 0);
    EXPECT_EQ(format.video.fps, 30);
    ASSERT_EQ(JDL_Run(h), 0);
    ASSERT_TRUE(frames.wait_for(31));
    ASSERT_EQ(JDL_Stop(h), 0);
    const auto got = frames.frames();
    // 30 intervals of 33.3 ms; generous for a loaded machine, but paced.
    const int64_t span = got[30].time - got[0].time;
    EXPECT_GE(span, 900);
    EXPECT_LE(span, 3000);
    for (size_t i = 1; i < got.size(); ++i)
        EXPECT_GE(got[i].time, got[i - 1].time);
    EXPECT_LT(got.back().time - got.front().time + 1, 60000);
    int w = 0, hgt = 0;
    const auto rgb = decode_rgb(got[5].bytes, &w, &hgt);
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(hgt, 720);
    ASSERT_FALSE(rgb.empty());
    auto near = [&](int x, int y, std::array<int, 3> want) {
        const uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
        for (int i = 0; i < 3; ++i)
            if (std::abs(p[i] - want[i]) > 10)
                return false;
        return true;
    };
    EXPECT_TRUE(near(320, 180, {255, 0, 0}));
    EXPECT_TRUE(near(960, 180, {0, 255, 0}));
    EXPECT_TRUE(near(320, 540, {0, 0, 255}));
    EXPECT_TRUE(near(960, 540, {255, 255, 255}));
    for (const Frame& f : got)
        EXPECT_EQ(f.format, FORMAT_MJPG);
}

// The frame number in the strip of 32 blocks along the top of a 640-wide
// YUY2 pattern frame (20 pixels a block).
uint32_t pattern_counter(const Frame& f) {
    uint32_t n = 0;
    for (int block = 0; block < 32; ++block)
        n = (n << 1) | (f.bytes[size_t(block * 20 + 10) * 2] > 128);
    return n;
}

TEST_F(StreamTest, YuyvSolidFramesAndPatternCounter) {
    write_rig(rig_json({kSecondCamera, camera_json("Pattern", R"({"format": "YUY2", "width": 640, "height": 480, "intervals": [[1, 60]]})", "", "0bda", "0001")}));
    device_handle solid = started_device();
    device_handle pattern = started_device();
    Recorder& solid_frames = recorder();
    Recorder& pattern_frames = recorder();
    device_format f1 = video_format(u"vid_1234", FORMAT_YUY2, 640, 480);
    device_format f2 = video_format(u"vid_0bda", FORMAT_YUY2, 640, 480);
    ASSERT_EQ(JDL_Open(solid, &f1, Recorder::callback, &solid_frames, 15), 0);
    ASSERT_EQ(JDL_Open(pattern, &f2, Recorder::callback, &pattern_frames, 15), 0);
    ASSERT_EQ(JDL_Run(solid), 0);
    ASSERT_EQ(JDL_Run(pattern), 0);
    ASSERT_TRUE(solid_frames.wait_for(2));
    ASSERT_TRUE(pattern_frames.wait_for(6));
    JDL_Stop(solid);
    JDL_Stop(pattern);

    const Frame red = solid_frames.frames()[1];
    EXPECT_EQ(red.format, FORMAT_YUY2);
    ASSERT_EQ(red.bytes.size(), 640u * 480 * 2);
    // Red in BT.601 studio range: Y 82, U 90, V 240.
    EXPECT_EQ(std::vector<uint8_t>(red.bytes.begin() + 1000, red.bytes.begin() + 1004),
              (std::vector<uint8_t>{82, 90, 82, 240}));

    // The strip of 32 blocks (20 pixels wide here) holds the frame number.
    const auto counter = pattern_counter;
    const auto got = pattern_frames.frames();
    for (size_t i = 1; i < 6; ++i)
        EXPECT_EQ(counter(got[i]), counter(got[i - 1]) + 1);
    EXPECT_NE(got[1].bytes, got[2].bytes);
}

std::vector<uint8_t> encode_solid(int width, int height, std::array<uint8_t, 3> rgb) {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), rgb.begin(), rgb.end());
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, pixels.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 80, 0);
    std::vector<uint8_t> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

// The first `count` frames of a 64 x 48 MJPEG camera whose picture is the file at `path`.
std::vector<Frame> StreamTest::file_camera_frames(const std::string& path, size_t count) {
    write_rig(rig_json({camera_json("Clip", R"({"format": "MJPG", "width": 64, "height": 48, "intervals": [[1, 60]]})",
                                    R"("picture": {"kind": "file", "path": ")" + path + R"("})")}));
    device_handle h = started_device();
    Recorder& frames = recorder();
    device_format format = video_format(u"vid_", FORMAT_MJPG, 64, 48);
    if (JDL_Open(h, &format, Recorder::callback, &frames, 15) != 0 || JDL_Run(h) != 0 || !frames.wait_for(count))
        return {};
    JDL_Stop(h);
    auto got = frames.frames();
    got.resize(count);
    return got;
}

// A file of JPEG pictures plays in a loop, each frame exactly as in the file.
TEST_F(StreamTest, MjpegFilePlaysInALoop) {
    const auto red = encode_solid(64, 48, {255, 0, 0});
    const auto green = encode_solid(64, 48, {0, 255, 0});
    const auto file = testenv::home() / "clip.mjpeg";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(red.data()), std::streamsize(red.size()));
        out.write(reinterpret_cast<const char*>(green.data()), std::streamsize(green.size()));
    }
    const auto got = file_camera_frames(file.string(), 5);
    ASSERT_EQ(got.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(got[i].bytes, i % 2 ? green : red) << i;
}

// A picture path that names a folder shows the pattern instead of a file.
TEST_F(StreamTest, PicturePathThatIsAFolderShowsThePattern) {
    const auto got = file_camera_frames(testenv::home().string(), 2);
    ASSERT_EQ(got.size(), 2u);
    int w = 0, hgt = 0;
    EXPECT_FALSE(decode_rgb(got[0].bytes, &w, &hgt).empty());
    EXPECT_EQ(w, 64);
    EXPECT_EQ(hgt, 48);
    EXPECT_NE(got[0].bytes, got[1].bytes);  // the pattern moves; a still would not
}

// Unpaced frames come as fast as they are taken; every third one is cut short.
TEST_F(StreamTest, UnpacedCameraWithCorruptFrames) {
    write_rig(rig_json({camera_json("Fast", R"({"format": "MJPG", "width": 1920, "height": 1080, "intervals": [[1, 5]]})",
                                    R"("paced": false, "picture": {"kind": "solid", "color": [0, 0, 255]}, "faults": {"corrupt_every": 3})")}));
    device_handle h = started_device();
    Recorder& frames = recorder();
    device_format format = video_format(u"vid_", FORMAT_MJPG, 1920, 1080);
    ASSERT_EQ(JDL_Open(h, &format, Recorder::callback, &frames, 15), 0);
    ASSERT_EQ(JDL_Run(h), 0);
    // At 5 fps paced, 30 frames would take six seconds.
    ASSERT_TRUE(frames.wait_for(30, 3));
    ASSERT_EQ(JDL_Stop(h), 0);
    const auto got = frames.frames();
    const size_t full = got[0].bytes.size();
    for (size_t i = 0; i < 30; ++i)
        EXPECT_EQ(got[i].bytes.size(), i % 3 == 2 ? full / 2 : full) << i;
    EXPECT_EQ(got[0].bytes, got[1].bytes);
}

TEST_F(StreamTest, MicrophoneDeliversPcmAtItsRate) {
    write_rig(rig_json({}, {kMicrophone}));
    device_handle h = started_device();
    Recorder& blocks = recorder();
    device_format format = audio_format(u"rig MICROPHONE");
    format.audio.channels = 7;
    format.audio.samplerate = 8000;
    ASSERT_EQ(JDL_Open(h, &format, Recorder::callback, &blocks, 15), 0);
    EXPECT_EQ(format.audio.channels, 2);
    EXPECT_EQ(format.audio.bits, 16);
    EXPECT_EQ(format.audio.samplerate, 48000);
    ASSERT_EQ(JDL_Run(h), 0);
    // 48 blocks of 1024 frames are about one second.
    ASSERT_TRUE(blocks.wait_for(48));
    ASSERT_EQ(JDL_Stop(h), 0);
    const auto got = blocks.frames();
    const int64_t span = got[47].time - got[0].time;
    EXPECT_GE(span, 800);
    EXPECT_LE(span, 3000);
    std::vector<int16_t> left;
    for (const Frame& b : got) {
        EXPECT_EQ(b.format, FORMAT_PCM);
        ASSERT_EQ(b.bytes.size(), 1024u * 2 * 2);
        const auto* s = reinterpret_cast<const int16_t*>(b.bytes.data());
        for (size_t i = 0; i < 1024; ++i) {
            EXPECT_EQ(s[2 * i], s[2 * i + 1]);
            left.push_back(s[2 * i]);
        }
    }
    // A 1 kHz tone crosses zero upwards 1000 times a second.
    int rising = 0;
    for (size_t i = 1; i < 48000; ++i)
        rising += left[i - 1] < 0 && left[i] >= 0;
    EXPECT_NEAR(rising, 1000, 2);
}

// A frame or sound block handed on late keeps the time the device made it
// at: the times follow the device's own schedule, one interval apart, or
// more than two apart where a stalled machine made the schedule start again,
// both to the millisecond the times are kept in.
TEST_F(StreamTest, LateDeliveriesKeepTheirCaptureTimes) {
    const struct {
        std::string rig;
        device_format format;
        double interval_ms;
    } cases[] = {
        {rig_json({camera_json("Late Camera", R"({"format": "MJPG", "width": 320, "height": 240, "intervals": [[1, 30]]})",
                               R"("faults": {"late_every": 3, "late_ms": 20})")}),
         video_format(u"vid_046d&pid_0825", FORMAT_MJPG, 320, 240), 1000.0 / 30},
        {rig_json({}, {R"({"name": "Late Microphone", "rate": 48000, "channels": 2,
                           "faults": {"late_every": 4, "late_ms": 30}})"}),
         audio_format(u"Late Microphone"), 1024 * 1000.0 / 48000},
        {rig_json({}, {R"({"name": "Lagging Microphone", "rate": 48000, "channels": 2,
                           "faults": {"lag_ms": 60}})"}),
         audio_format(u"Lagging Microphone"), 1024 * 1000.0 / 48000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rig);
        write_rig(c.rig);
        device_handle h = started_device();
        Recorder& frames = recorder();
        device_format format = c.format;
        ASSERT_EQ(JDL_Open(h, &format, Recorder::callback, &frames, 15), 0);
        ASSERT_EQ(JDL_Run(h), 0);
        ASSERT_TRUE(frames.wait_for(24));
        ASSERT_EQ(JDL_Stop(h), 0);
        ASSERT_EQ(JDL_Close(h), 0);
        const auto got = frames.frames();
        int late = 0;
        for (size_t i = 1; i < 24; ++i) {
            const double step = double(got[i].time - got[i - 1].time);
            EXPECT_TRUE(std::abs(step - c.interval_ms) < 1 || step > 2 * c.interval_ms - 1) << i << ": " << step;
            EXPECT_LE(got[i].time, got[i].arrival_ms) << i;
            late += got[i].arrival_ms - got[i].time >= 20;
        }
        EXPECT_GE(late, 5);
    }
}

TEST_F(StreamTest, BusyDevicesGiveSixteen) {
    write_rig(rig_json({kMainCamera, camera_json("Held", R"({"format": "YUY2", "width": 640, "height": 480, "intervals": [[1, 30]]})",
                                                 R"("faults": {"busy": true})", "0c45", "6366")},
                       {R"({"name": "Busy Mic", "faults": {"busy": true}})"}));
    device_handle first = started_device();
    device_handle second = started_device();
    device_format main = video_format(u"vid_046d", FORMAT_MJPG, 1280, 720);
    device_format held = video_format(u"vid_0c45", FORMAT_YUY2, 640, 480);
    device_format mic = audio_format(u"Busy");
    EXPECT_EQ(JDL_Open(first, &held, Recorder::callback, nullptr, 0), JDL_ERR_DEVICE_BUSY);
    EXPECT_EQ(JDL_Open(first, &mic, Recorder::callback, nullptr, 0), JDL_ERR_DEVICE_BUSY);
    EXPECT_EQ(status(first), STATUS_CLOSE);
    ASSERT_EQ(JDL_Open(first, &main, Recorder::callback, nullptr, 0), 0);
    EXPECT_EQ(JDL_Open(second, &main, Recorder::callback, nullptr, 0), JDL_ERR_DEVICE_BUSY);
    EXPECT_EQ(JDL_Close(first), 0);
    EXPECT_EQ(JDL_Open(second, &main, Recorder::callback, nullptr, 0), 0);
}

// A frame callback that stops and closes its own handle, or deletes it.
struct SelfStopper {
    device_handle handle;
    bool delete_it;
    Recorder seen;
    std::atomic<int> stop_result{-1}, close_result{-1}, run_result{-1};

    static void callback(int32_t format, int64_t time, const void* data, int32_t length, void* userdata) {
        auto* self = static_cast<SelfStopper*>(userdata);
        self->seen.add(format, time, data, length);
        if (self->seen.count() != 2)
            return;
        self->stop_result = JDL_Stop(self->handle);
        self->run_result = JDL_Run(self->handle);
        if (self->delete_it)
            self->close_result = JDL_Delete(&self->handle);
        else
            self->close_result = JDL_Close(self->handle);
    }
};

TEST_F(StreamTest, CallbackMayStopCloseOrDeleteItsOwnHandle) {
    write_rig(rig_json({kSecondCamera}));
    for (bool delete_it : {false, true}) {
        SelfStopper stopper;
        stopper.delete_it = delete_it;
        stopper.handle = JDL_Create(log_);
        device_handle kept = stopper.handle;
        ASSERT_EQ(JDL_Startup(kept), 0);
        device_format format = video_format(u"vid_1234", FORMAT_YUY2, 640, 480);
        ASSERT_EQ(JDL_Open(kept, &format, SelfStopper::callback, &stopper, 15), 0);
        ASSERT_EQ(JDL_Run(kept), 0);
        ASSERT_TRUE(stopper.seen.wait_for(2));
        for (int i = 0; i < 100 && stopper.close_result < 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(stopper.stop_result, 0);
        EXPECT_EQ(stopper.run_result, JDL_ERR_RUN);
        EXPECT_EQ(stopper.close_result, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        EXPECT_EQ(stopper.seen.count(), 2u);
        if (delete_it) {
            EXPECT_EQ(stopper.handle, nullptr);
            EXPECT_EQ(JDL_Run(kept), JDL_ERR_INVALID_HANDLE);
        } else {
            EXPECT_EQ(status(kept), STATUS_CLOSE);
            // The device can be opened and run again afterwards.
            ASSERT_EQ(JDL_Open(kept, &format, Recorder::callback, &stopper.seen, 15), 0);
            ASSERT_EQ(JDL_Run(kept), 0);
            EXPECT_TRUE(stopper.seen.wait_for(4));
            JDL_Delete(&kept);
        }
    }
}

// A frame callback that stays in its first frame until let go. It tells the
// test that it is there without a lock or fence, so the test's later calls
// are not ordered after what the streaming thread did before the callback.
struct HeldCallback {
    std::atomic<bool> inside{false};
    std::atomic<bool> go{false};
    static void callback(int32_t, int64_t, const void*, int32_t, void* userdata) {
        auto* self = static_cast<HeldCallback*>(userdata);
        if (self->inside.exchange(true, std::memory_order_relaxed))
            return;
        while (!self->go.load(std::memory_order_relaxed))
            std::this_thread::yield();
    }
};

// A handle closed from one thread while its stream is still handing over a
// frame may be opened on another camera at once: the new target is written
// while the old stream still runs, and the old stream's last callback is the
// old target's.
TEST_F(StreamTest, OpenedAgainWhileTheClosedStreamEndsItsLastFrame) {
    write_rig(rig_json({kMainCamera, kSecondCamera}));
    device_handle h = started_device();
    HeldCallback held;
    Recorder& frames = recorder();
    device_format first = video_format(u"vid_046d", FORMAT_MJPG, 1280, 720);
    device_format second = video_format(u"vid_1234", FORMAT_YUY2, 640, 480);
    ASSERT_EQ(JDL_Open(h, &first, HeldCallback::callback, &held, 15), 0);
    ASSERT_EQ(JDL_Run(h), 0);
    while (!held.inside.load(std::memory_order_relaxed))
        std::this_thread::yield();
    std::thread closer([h] { EXPECT_EQ(JDL_Close(h), 0); });
    while (status(h) != STATUS_CLOSE)
        std::this_thread::yield();
    EXPECT_EQ(JDL_Open(h, &second, Recorder::callback, &frames, 15), 0);
    held.go.store(true, std::memory_order_relaxed);
    closer.join();
    ASSERT_EQ(JDL_Run(h), 0);
    ASSERT_TRUE(frames.wait_for(2));
    EXPECT_EQ(frames.frames()[0].format, FORMAT_YUY2);
}

// A frame callback that pauses its own handle at the second frame.
struct SelfPauser {
    device_handle handle;
    Recorder seen;
    static void callback(int32_t format, int64_t time, const void* data, int32_t length, void* userdata) {
        auto* self = static_cast<SelfPauser*>(userdata);
        self->seen.add(format, time, data, length);
        if (self->seen.count() == 2)
            JDL_Pause(self->handle, 1);
    }
};

// A frame whose delivery a pause cuts into is not sent again on resuming.
TEST_F(StreamTest, PausedInsideACallbackResumesWithTheNextFrame) {
    write_rig(rig_json({camera_json("Pattern", R"({"format": "YUY2", "width": 640, "height": 480, "intervals": [[1, 30]]})")}));
    SelfPauser pauser;
    pauser.handle = started_device();
    device_format format = video_format(u"vid_", FORMAT_YUY2, 640, 480);
    ASSERT_EQ(JDL_Open(pauser.handle, &format, SelfPauser::callback, &pauser, 15), 0);
    ASSERT_EQ(JDL_Run(pauser.handle), 0);
    ASSERT_TRUE(pauser.seen.wait_for(2));
    for (int i = 0; i < 100 && status(pauser.handle) != STATUS_PAUSE; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(status(pauser.handle), STATUS_PAUSE);
    ASSERT_EQ(JDL_Pause(pauser.handle, 0), 0);
    ASSERT_TRUE(pauser.seen.wait_for(4));
    ASSERT_EQ(JDL_Stop(pauser.handle), 0);
    const auto got = pauser.seen.frames();
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(pattern_counter(got[i]), i);
}

// Deleting a running handle stops its stream: no callback after the delete.
TEST_F(StreamTest, DeleteStopsARunningDevice) {
    write_rig(rig_json({kMainCamera}, {kMicrophone}));
    Recorder& frames = recorder();
    device_handle video = JDL_Create(log_);
    device_handle audio = JDL_Create(log_);
    ASSERT_EQ(JDL_Startup(video), 0);
    ASSERT_EQ(JDL_Startup(audio), 0);
    device_format vf = video_format(u"vid_046d", FORMAT_MJPG, 1280, 720);
    device_format af = audio_format(u"Rig");
    ASSERT_EQ(JDL_Open(video, &vf, Recorder::callback, &frames, 15), 0);
    ASSERT_EQ(JDL_Open(audio, &af, Recorder::callback, &frames, 15), 0);
    ASSERT_EQ(JDL_Run(video), 0);
    ASSERT_EQ(JDL_Run(audio), 0);
    ASSERT_TRUE(frames.wait_for(4));
    // Even after clean-up, which leaves an open device alone.
    EXPECT_EQ(JDL_Cleanup(audio), 0);
    EXPECT_EQ(JDL_Delete(&video), 0);
    EXPECT_EQ(JDL_Delete(&audio), 0);
    const size_t after = frames.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(frames.count(), after);
}

}  // namespace
}  // namespace quenlo_test
