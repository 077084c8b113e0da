// V4L2 cameras over a scripted kernel and sysfs fixtures, driven through CDevice.
#include <gtest/gtest.h>

#include "platform/capture/backend.h"
#include "platform/capture/uvc_descriptors.h"
#include "quenlo/device.h"
#include "tests/capture/fake_kernel.h"
#include "tests/quenlo/rig_fixture.h"

namespace {

using quenlo_test::Recorder;
using quenlo_test::video_format;

// camera_descriptors() gives kUnitSet to unit 6 and, in the streaming interface, to unit 9.
// kOtherSet belongs to unit 4.
const GUID kUnitSet = {0x63610682, 0x5070, 0x49AB, {0xB8, 0xCC, 0xB3, 0x85, 0x5E, 0x8D, 0x22, 0x1D}};
const GUID kOtherSet = {0x23E49ED0, 0x1178, 0x4F31, {0xAE, 0x52, 0xD2, 0xFB, 0x8A, 0x8D, 0x3B, 0x48}};

// Takes ints because values above 127, such as 0xEF, would be a narrowing error in a list of char.
// Zero bytes are kept, as the string is built by push_back.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out.push_back(char(v));
    return out;
}

// Copies the GUID as it lies in memory. On a little-endian machine the first three fields come low
// byte first, as in a USB descriptor, so kUnitSet starts 82 06 61 63.
std::string guid_bytes(const GUID& g) { return std::string(reinterpret_cast<const char*>(&g), 16); }

// The length 26 is 4 bytes of header, 16 of GUID and 6 of tail: two controls, one input pin, its
// source, one byte of control bits and no name string.
std::string extension_unit(int unit, const GUID& g) {
    return bytes({26, 0x24, 0x06, unit}) + guid_bytes(g) + bytes({2, 1, 1, 1, 0x03, 0});
}

// Device, configuration, the VideoControl interface 0 with an input terminal
// and two extension units, then a VideoStreaming interface whose MJPEG format
// descriptor shares the extension unit's subtype.
std::string camera_descriptors() {
    // Each descriptor starts with its own length, by which a reader steps to the next. Four of
    // them have type 0x24 and subtype 6: units 4 and 6, the MJPEG format and unit 9. The last two
    // come after the interface of subclass 2, so a reader that does not track the current
    // interface would find four units where two are right.
    return bytes({18, 1, 0, 2, 0xEF, 2, 1, 64, 0x6D, 0x04, 0x25, 0x08, 0, 0, 0, 2, 0, 1}) +
           bytes({9, 2, 0, 1, 2, 1, 0, 0x80, 250}) + bytes({9, 4, 0, 0, 1, 0x0E, 1, 0, 0}) +
           bytes({13, 0x24, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1}) +
           bytes({18, 0x24, 2, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0}) + extension_unit(4, kOtherSet) +
           extension_unit(6, kUnitSet) + bytes({9, 4, 1, 0, 0, 0x0E, 2, 0, 0}) +
           bytes({11, 0x24, 6, 1, 1, 1, 0, 0, 0, 0, 0}) + extension_unit(9, kUnitSet);
}

// Each test builds its cameras in kernel_ as sysfs entries plus a node, opens them through CDevice
// and pushes steps for the stream to read. Expectations look at both sides, the device's results
// and the calls the kernel saw.
class V4l2Test : public testing::Test {
protected:
    void SetUp() override {
        log_ = JUL_Log_Create(testenv::log_path("quenlo.log").c_str(), 0xF, 0);
        capture::set_kernel(&kernel_);
    }
    void TearDown() override {
        // Devices that are still open close their nodes here, so they must go before the kernel
        // and the log do.
        devices_.clear();
        capture::set_kernel(nullptr);
        JUL_Log_Delete(&log_);
    }

    // A UVC camera on USB port `port`, VideoControl interface `interface`.
    fake::Node& add_usb_camera(const std::string& video, const std::string& port, int interface, const char* vid,
                               const char* pid) {
        // This follows the layout of sysfs. The USB device's directory holds the ids, device
        // number and descriptors, and the interface's directory lies below it, as in
        // 1-2.3/1-2.3:1.0. The video node links to the interface, so the ids are found one level
        // up.
        const std::string usb = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/" + port;
        const std::string iface = usb + "/" + port + ":1." + std::to_string(interface);
        kernel_.links["/sys/class/video4linux/" + video + "/device"] = iface;
        char number[8];
        // sysfs gives the interface number as two hex digits and a newline, so 0 becomes "00\n".
        std::snprintf(number, sizeof number, "%02x\n", interface);
        kernel_.files[iface + "/bInterfaceNumber"] = number;
        kernel_.files[usb + "/idVendor"] = std::string(vid) + "\n";
        kernel_.files[usb + "/idProduct"] = std::string(pid) + "\n";
        kernel_.files[usb + "/devnum"] = "7\n";
        kernel_.files[usb + "/descriptors"] = camera_descriptors();
        // The returned reference stays valid while a test adds more nodes, since a std::map does
        // not move its elements.
        fake::Node& node = kernel_.nodes["/dev/" + video];
        node.card = "HD Webcam C270";
        node.formats = {{V4L2_PIX_FMT_MJPEG, {{1920, 1080, {{1001, 30000}}}, {640, 480, {{1, 30}, {1, 15}}}}},
                        {V4L2_PIX_FMT_YUYV, {{640, 480, {{1, 30}}}}}};
        // Before any S_FMT the camera stands at 640x480 YUYV: rows of 1280 bytes and images of
        // 614400.
        node.pix = {640, 480, V4L2_PIX_FMT_YUYV, V4L2_FIELD_NONE, 1280, 640 * 480 * 2, 0, 0, 0, 0, 0, 0};
        return node;
    }

    // Earlier devices stay alive and open until TearDown. They are held by pointer, so references
    // to them survive when the vector grows.
    CDevice& started_device() {
        devices_.push_back(std::make_unique<CDevice>(log_));
        EXPECT_EQ(devices_.back()->initialize(), 0);
        return *devices_.back();
    }

    // The C270 opened as `format` at `fps`, with no silence time-out: a busy
    // machine may take longer than any such bound to hand on a frame the test
    // pushes, and the watchdog would report the camera lost.
    CDevice& open_camera(int32_t format, int width, int height, int fps = 0, Recorder* recorder = nullptr) {
        CDevice& d = started_device();
        device_format f = video_format(u"vid_046d&pid_0825", format, width, height, fps);
        EXPECT_EQ(d.open(&f, Recorder::callback, recorder, 0), 0);
        return d;
    }

    fake::Kernel kernel_;
    JUL_LOG log_ = nullptr;
    std::vector<std::unique_ptr<CDevice>> devices_;
};

TEST_F(V4l2Test, PathsNamesAndCaptureNodesFromSysfs) {
    add_usb_camera("video0", "1-2.3", 0, "046d", "0825");
    kernel_.nodes["/dev/video1"] = kernel_.nodes["/dev/video0"];
    // This node shares the camera's interface but lacks V4L2_CAP_VIDEO_CAPTURE, so it must stay
    // out of the list. It must not use up a number either: video2, the next capture node, gets &1
    // in its path.
    kernel_.nodes["/dev/video1"].caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;  // metadata node
    kernel_.links["/sys/class/video4linux/video1/device"] = kernel_.links["/sys/class/video4linux/video0/device"];
    kernel_.nodes["/dev/video2"] = kernel_.nodes["/dev/video0"];
    kernel_.links["/sys/class/video4linux/video2/device"] = kernel_.links["/sys/class/video4linux/video0/device"];
    // The fake lists /dev in string order, with video10 before video2. It is still expected last,
    // so the order must not be that of the directory. It has no sysfs link, so its path is made
    // from the driver and the bus info.
    fake::Node& other = kernel_.nodes["/dev/video10"];
    other.card = "Virtual Video";
    other.driver = "vivid";
    other.bus_info = "platform:vivid-000";
    other.formats = {{V4L2_PIX_FMT_H264, {{640, 480, {{1, 30}}}}}, {V4L2_PIX_FMT_YUYV, {{320, 240, {{1, 30}}}, {1920, 1080, {{1, 5}}}}, true}};

    CDevice& d = started_device();
    int count = 0;
    video_device* list = nullptr;
    ASSERT_EQ(d.get_video_device_list(&count, &list), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::u16string(list[0].name), u"HD Webcam C270");
    EXPECT_EQ(std::u16string(list[0].path), u"usb#vid_046d&pid_0825&mi_00#1-2.3&0#v4l2");
    EXPECT_EQ(std::u16string(list[1].path), u"usb#vid_046d&pid_0825&mi_00#1-2.3&1#v4l2");
    EXPECT_EQ(std::u16string(list[2].path), u"v4l2#vivid#platform:vivid-000&0#v4l2");
    // 1001/30000 s is 29.97 frames a second: 29.
    ASSERT_EQ(list[0].mjpg_count, 2);
    EXPECT_EQ(std::vector<int>({list[0].mjpg_list[0].width, list[0].mjpg_list[0].min_fps, list[0].mjpg_list[0].max_fps}),
              std::vector<int>({1920, 29, 29}));
    // The intervals 1/30 and 1/15 are reported as rates, so the longer interval gives the minimum,
    // 15, and the shorter the maximum, 30.
    EXPECT_EQ(std::vector<int>({list[0].mjpg_list[1].width, list[0].mjpg_list[1].min_fps, list[0].mjpg_list[1].max_fps}),
              std::vector<int>({640, 15, 30}));
    EXPECT_EQ(list[0].mjpg_first_width, 1920);
    // Stepwise sizes give their smallest and largest; H.264 is not listed.
    EXPECT_EQ(list[2].mjpg_count, 0);
    ASSERT_EQ(list[2].yuy2_count, 2);
    // The larger size comes first, though the node has the smallest in front.
    EXPECT_EQ(list[2].yuy2_list[0].width, 1920);
    EXPECT_EQ(list[2].yuy2_list[1].width, 320);
    // The caller owns the format arrays as well as the list, and frees the arrays first because
    // the list holds their pointers.
    for (int i = 0; i < count; ++i) {
        JUL_Free(list[i].mjpg_list);
        JUL_Free(list[i].yuy2_list);
    }
    JUL_Free(list);
}

TEST_F(V4l2Test, ProbesAreKeptUntilTheDeviceChanges) {
    add_usb_camera("video0", "1-2.3", 0, "046d", "0825");
    capture::video_devices();
    const int opens = kernel_.opens;
    capture::video_devices();
    // An equal count means that the second listing opened no node at all.
    EXPECT_EQ(kernel_.opens, opens);
    // Plugged again: the USB device number changes.
    kernel_.files["/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2.3/devnum"] = "8\n";
    capture::video_devices();
    // One more open, not two: the changed camera is probed once and then kept again.
    EXPECT_EQ(kernel_.opens, opens + 1);
}

TEST_F(V4l2Test, OpenSetsFormatAndRateAndWritesTheActualRateBack) {
    fake::Node& node = add_usb_camera("video0", "1-2.3", 0, "046d", "0825");
    open_camera(FORMAT_MJPG, 640, 480, 15);
    EXPECT_EQ(node.pix.pixelformat, uint32_t(V4L2_PIX_FMT_MJPEG));
    // The interval is in units of 100 ns and is cut, not rounded: 10000000 / 15 = 666666.67 gives
    // 666666.
    EXPECT_EQ(kernel_.s_parm_intervals.back(), 666666u);
    // The camera settles on its own rate: 1001/30000 comes back as 29.
    node.parm_follows_request = false;
    node.timeperframe = {1001, 30000};
    CDevice& d = started_device();
    // The upper-case text still finds the path, which has vid_046d in lower case.
    device_format f = video_format(u"VID_046D", FORMAT_MJPG, 1920, 1080, 30);
    ASSERT_EQ(d.open(&f, Recorder::callback, nullptr, 0), 0);
    // The struct passed in is updated: 30 was asked, and 30000 / 1001 = 29.97 is cut to 29.
    EXPECT_EQ(f.video.fps, 29);
}

TEST_F(V4l2Test, BusyCamerasGiveSixteen) {
    fake::Node& node = add_usb_camera("video0", "1-2.3", 0, "046d", "0825");
    device_format f = video_format(u"vid_046d", FORMAT_YUY2, 640, 480);
    // Listed while free, then taken by another program.
    capture::video_devices();
    // The probe made above is kept, so the camera is still found and the failure comes from
    // opening it, not from a missing device.
    node.open_error = -EBUSY;
    EXPECT_EQ(started_device().open(&f, Recorder::callback, nullptr, 0), JDL_ERR_DEVICE_BUSY);
    node.open_error = 0;
    // Now the node opens and only the format is refused, so open has a descriptor to give back.
    // The count of 0 below checks that.
    node.s_fmt_error = -EBUSY;
    CDevice& d = started_device();
    EXPECT_EQ(d.open(&f, Recorder::callback, nullptr, 0), JDL_ERR_DEVICE_BUSY);
    EXPECT_EQ(d.get_device_status(), STATUS_CLOSE);
    EXPECT_EQ(kernel_.open_fd_count(), 0u);
    node.s_fmt_error = 0;
    // Not enough USB bandwidth at stream-on.
    node.streamon_error = -ENOSPC;
    // Opening does not start the stream, so the bandwidth error shows only in run. By then buffers
    // are mapped, and run must unmap them and leave the device open for another try.
    ASSERT_EQ(d.open(&f, Recorder::callback, nullptr, 0), 0);
    EXPECT_EQ(d.run(), JDL_ERR_DEVICE_BUSY);
    EXPECT_EQ(d.get_device_status(), STATUS_OPEN);
    EXPECT_EQ(kernel_.mapped_buffers(), 0u);
    node.streamon_error = 0;
    EXPECT_EQ(d.run(), 0);
    // A running stream keeps four buffers mapped.
    EXPECT_EQ(kernel_.mapped_buffers(), 4u);
}

TEST_F(V4l2Test, FramesSkipErrorBuffersAndRepackPaddedRows) {
    fake::Node& node = add_usb_camera("video0", "1-2.3", 0, "046d", "0825");
    // Set before the camera is opened, because S_FMT keeps a row length that is already large
    // enough. Each row then takes 1344 bytes, of which 1280 are picture.
    node.pix.bytesperline = 1344;  // 32 bytes of padding after each 1280-byte row
    Recorder frames;
    CDevice& d = open_camera(FORMAT_YUY2, 640, 480, 0, &frames);
    ASSERT_EQ(d.run(), 0);
    std::vector<uint8_t> padded(1344 * 480);
    // Every row is filled with its own number, modulo 256, and the padding stays 0. A copy that
    // takes padding along or steps by the wrong length mixes the values.
    for (size_t y = 0; y < 480; ++y)
        std::fill_n(padded.begin() + y * 1344, 1280, uint8_t(y));
    // The same picture flagged as damaged comes first. The stream must drop it and carry on with
    // the next buffer.
    kernel_.push("/dev/video0", {padded, V4L2_BUF_FLAG_ERROR});
    kernel_.push("/dev/video0", {padded});
    ASSERT_TRUE(frames.wait_for(1, 5));
    // Gives a second frame time to arrive, so that a size of one proves the damaged buffer was
    // dropped and not just late.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(d.stop(), 0);
    const auto got = frames.frames();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].format, FORMAT_YUY2);
    ASSERT_EQ(got[0].bytes.size(), 1280u * 480);
    // Row 0 has the same value as the padding and proves little. Row 1 shows the step between
    // rows, and row 479, filled with 479 - 256 = 223, shows that the end is right.
    for (size_t y : {0u, 1u, 479u})
        EXPECT_EQ(std::count(got[0].bytes.begin() + y * 1280, got[0].bytes.begin() + (y + 1) * 1280, uint8_t(y)), 1280);
}

// A frame's time is when the camera took it, which the driver keeps on the
// monotonic clock; without such a time the frame has its delivery time.
TEST_F(V4l2Test, FramesCarryTheDriversCaptureTime) {
    add_usb_camera("video0", "1-2.3", 0, "046d", "0825");
    Recorder frames;
    CDevice& d = open_camera(FORMAT_MJPG, 640, 480, 0, &frames);
    ASSERT_EQ(d.run(), 0);
    // Taken before any push, so it is a lower bound for every time set at delivery.
    const int64_t now = quenlo_test::monotonic_ms();
    // The 999 microseconds check that the time is cut to milliseconds: 12345 ms becomes 12 s and
    // 345999 us and must come back as 12345, not 12346.
    const auto at = [](int64_t ms) { return timeval{time_t(ms / 1000), suseconds_t(ms % 1000 * 1000 + 999)}; };
    // The first two stamps are on the monotonic clock and are kept, whether taken at the end of
    // the frame or at the start of exposure. The others must not be used: an unknown clock, a
    // copied stamp, a zero stamp and one that lies a minute ahead.
    const struct {
        uint32_t flags;
        timeval timestamp;
        bool captured;  // the frame keeps the driver's time
    } cases[] = {
        {V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC, at(now - 40), true},
        {V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_SOE, at(now - 70), true},
        {V4L2_BUF_FLAG_TIMESTAMP_UNKNOWN, at(now - 40), false},
        {V4L2_BUF_FLAG_TIMESTAMP_COPY, at(now - 40), false},
        {V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC, timeval{}, false},
        {V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC, at(now + 60000), false},
    };
    for (const auto& c : cases)
        kernel_.push("/dev/video0", {{0xFF, 0xD8, 0xFF, 0xD9}, c.flags, c.timestamp});
    ASSERT_TRUE(frames.wait_for(std::size(cases), 5));
    EXPECT_EQ(d.stop(), 0);
    // Frames arrive in the order pushed, so got[i] belongs to cases[i].
    const auto got = frames.frames();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const int64_t stamp = int64_t(cases[i].timestamp.tv_sec) * 1000 + cases[i].timestamp.tv_usec / 1000;
        if (cases[i].captured) {
            EXPECT_EQ(got[i].time, stamp);
        } else {
            // The delivery time lies between the start of the test and the callback's arrival.
            EXPECT_GE(got[i].time, now);
            EXPECT_LE(got[i].time, got[i].arrival_ms);
        }
    }
}

// ENODEV at dequeue and POLLERR from poll both mean the camera is gone.
TEST_F(V4l2Test, UnpluggedMidStreamReportsOnceAndClosesTheNode) {
    add_usb_camera("video0", "1-2.3", 0, "046d", "0825");
    fake::Step dqbuf_error, poll_error;
    dqbuf_error.dqbuf_error = -ENODEV;
    poll_error.poll_events = POLLERR;
    // The first step passes poll and fails at the dequeue, while the second is reported by poll
    // itself. Each round opens a fresh device on the same node.
    for (const fake::Step& gone : {dqbuf_error, poll_error}) {
        Recorder frames;
        CDevice& d = open_camera(FORMAT_MJPG, 640, 480, 0, &frames);
        ASSERT_EQ(d.run(), 0);
        // One good frame shows that the stream runs, so the loss is the second event waited for
        // below.
        kernel_.push("/dev/video0", {{0xFF, 0xD8, 0xFF, 0xD9}});
        ASSERT_TRUE(frames.wait_for(1, 5));
        kernel_.push("/dev/video0", gone);
        ASSERT_TRUE(frames.wait_for(2, 5));
        // Long enough for a repeated report to show up, if the capture loop did not end after the
        // first.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(frames.losses().size(), 1u);
        EXPECT_EQ(frames.count(), 2u);
        // The device counts as open although its node is closed, so the caller still has to close
        // it.
        EXPECT_EQ(d.get_device_status(), STATUS_OPEN);
        EXPECT_EQ(kernel_.open_fd_count(), 0u);
        EXPECT_EQ(kernel_.mapped_buffers(), 0u);
        // A closed node takes no further calls, which could reach a file that reused its number.
        control_property p{};
        EXPECT_EQ(d.get_control_property_range(CTRL_Focus, &p), JDL_ERR_GET_PROPERTY);
        // The error above must therefore come without an ioctl, since the fake counts calls on a
        // closed descriptor.
        EXPECT_EQ(kernel_.stale_ioctls, 0);
        EXPECT_EQ(d.run(), JDL_ERR_RUN);
        EXPECT_EQ(d.close(), 0);
        // DQBUF alone takes steps off the script, so one that poll reported as POLLERR can still
        // be at the front. The next stream must not meet it.
        kernel_.nodes["/dev/video0"].script.clear();
    }
}

TEST_F(V4l2Test, ControlsMapOntoV4l2) {
    fake::Node& node = add_usb_camera("video0", "1-2.3", 0, "046d", "0825");
    // The fields are min, max, step, default and current value.
    node.controls[V4L2_CID_FOCUS_ABSOLUTE] = {0, 250, 5, 0, 40};
    node.controls[V4L2_CID_FOCUS_AUTO] = {0, 1, 1, 1, 1};
    node.controls[V4L2_CID_EXPOSURE_ABSOLUTE] = {3, 2047, 1, 250, 166};
    // In this V4L2 menu 1 is manual and 3 is aperture priority, an automatic mode. It starts at 1,
    // which is why exposure reads as manual below.
    node.controls[V4L2_CID_EXPOSURE_AUTO] = {0, 3, 1, 3, 1};
    node.controls[V4L2_CID_BRIGHTNESS] = {0, 255, 1, 128, 128};
    CDevice& d = open_camera(FORMAT_YUY2, 640, 480);
    control_property p{};
    ASSERT_EQ(d.get_control_property_range(CTRL_Focus, &p), 0);
    // flags is 1 because the focus-auto control is on, and caps is 3 because focus has both an
    // automatic and a manual mode.
    EXPECT_EQ(std::vector<int>({p.flags, p.caps, p.value, p.default_value, p.step, p.min, p.max}),
              std::vector<int>({1, 3, 40, 0, 5, 0, 250}));
    ASSERT_EQ(d.get_control_property_range(CTRL_Exposure, &p), 0);
    EXPECT_EQ(p.flags, CONTROL_FLAGS_MANUAL);
    EXPECT_EQ(p.value, 166);
    ASSERT_EQ(d.get_control_property_range(AMP_Brightness, &p), 0);
    // Brightness has no companion control for an automatic mode, so manual is all it offers.
    EXPECT_EQ(p.caps, CONTROL_FLAGS_MANUAL);

    // Forgets anything written while the camera was opened, so the comparison below covers these
    // calls alone.
    kernel_.set_controls.clear();
    // The automatic mode is switched off before the value is written, and the order is part of the
    // check. 300 lies above the maximum of 250 and is passed on unchanged.
    EXPECT_EQ(d.set_control_property_manual(CTRL_Focus, 300), 0);
    EXPECT_EQ(d.set_control_property_auto(CTRL_Exposure), 0);
    // The refused call must write nothing, so the log below holds three entries.
    EXPECT_EQ(d.set_control_property_auto(AMP_Brightness), JDL_ERR_NO_AUTO_MODE);
    EXPECT_EQ(kernel_.set_controls, (std::vector<std::pair<uint32_t, long>>{{V4L2_CID_FOCUS_AUTO, 0},
                                                                          {V4L2_CID_FOCUS_ABSOLUTE, 300},
                                                                          {V4L2_CID_EXPOSURE_AUTO, 3}}));
    // Roll and colour enable have no V4L2 control.
    int value = 0;
    // A missing control gives a different error by call: reading the range or value, setting by
    // hand and setting to automatic each keep their own code.
    EXPECT_EQ(d.get_control_property_range(CTRL_Roll, &p), JDL_ERR_GET_PROPERTY);
    EXPECT_EQ(d.get_control_property_value(CTRL_Roll, &value), JDL_ERR_GET_PROPERTY);
    EXPECT_EQ(d.set_control_property_manual(CTRL_Roll, 1), JDL_ERR_CONTROL_RANGE);
    EXPECT_EQ(d.set_control_property_auto(AMP_ColorEnable), JDL_ERR_EXCEPTION);
}

TEST_F(V4l2Test, ExtensionUnitFoundFromTheDescriptors) {
    fake::Node& node = add_usb_camera("video0", "1-2.3", 0, "046d", "0825");
    CDevice& d = open_camera(FORMAT_YUY2, 640, 480);
    uint8_t command[6] = {0x7A, 0x21, 0x02, 0x00, 0xA7, 0x00};
    // The caller names a unit by GUID, and the device turns that into the unit number from the
    // descriptors. Selector, size and bytes go through unchanged.
    ASSERT_EQ(d.send_instruct(&kUnitSet, 18, command, 6), 0);
    uint8_t reply[6] = {};
    ASSERT_EQ(d.recv_instruct(&kOtherSet, 3, reply, 6), 0);
    ASSERT_EQ(node.xu_queries.size(), 2u);
    // Unit 9 has the same GUID but lies outside the VideoControl interface, so 6 is the right
    // answer.
    EXPECT_EQ(node.xu_queries[0].unit, 6);
    EXPECT_EQ(node.xu_queries[0].selector, 18);
    EXPECT_EQ(node.xu_queries[0].query, UVC_SET_CUR);
    EXPECT_EQ(node.xu_queries[0].size, 6);
    EXPECT_EQ(node.xu_payloads[0], std::vector<uint8_t>(command, command + 6));
    EXPECT_EQ(node.xu_queries[1].unit, 4);
    EXPECT_EQ(node.xu_queries[1].query, UVC_GET_CUR);

    const GUID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // No descriptor has this GUID, so there is no unit to address.
    EXPECT_EQ(d.send_instruct(&unknown, 18, command, 6), JDL_ERR_KS_PROPERTY);
    // -ENOTTY means that the node does not know extension unit requests at all, and it has its own
    // error. A failed transfer, -EIO, gives the same one as an unknown unit.
    node.uvc_error = -ENOTTY;
    EXPECT_EQ(d.send_instruct(&kUnitSet, 18, command, 6), JDL_ERR_QUERY_INTERFACE);
    node.uvc_error = -EIO;
    EXPECT_EQ(d.send_instruct(&kUnitSet, 18, command, 6), JDL_ERR_KS_PROPERTY);
}

// Extension units count only inside their own VideoControl interface.
TEST(UvcDescriptors, UnitsOfTheVideoControlInterfaceOnly) {
    const auto units = capture::uvc::extension_units(camera_descriptors());
    ASSERT_EQ(units.size(), 2u);
    // The lookup takes the interface number as well as the GUID, because one USB device can hold
    // several cameras, each with its own VideoControl interface.
    EXPECT_EQ(capture::uvc::find_unit(units, 0, reinterpret_cast<const uint8_t*>(&kUnitSet)), 6);
    EXPECT_EQ(capture::uvc::find_unit(units, 0, reinterpret_cast<const uint8_t*>(&kOtherSet)), 4);
    // Both units belong to interface 0, so the same GUID is not found under interface 2.
    EXPECT_EQ(capture::uvc::find_unit(units, 2, reinterpret_cast<const uint8_t*>(&kUnitSet)), -1);
    // A descriptor that runs past the end stops the walk.
    EXPECT_TRUE(capture::uvc::extension_units(bytes({9, 4, 0, 0, 1, 0x0E, 1, 0, 0, 40, 0x24, 6, 1})).empty());
}

}  // namespace
