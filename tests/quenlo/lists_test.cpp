// Device lists, resolution lists and matching a device by its key.
#include "tests/quenlo/rig_fixture.h"

namespace quenlo_test {
namespace {

using ListsTest = RigTest;

// Owns what JDL_GetVideoDeviceList hands out, so a test that a failed ASSERT ends early still
// releases it. The destructor frees the two resolution lists of each entry first and the array
// last, because the array holds the pointers to them. Starting at zero and null keeps the loop
// from running when no list was ever filled in.
struct VideoList {
    int32_t count = 0;
    video_device* list = nullptr;
    ~VideoList() {
        for (int i = 0; i < count; ++i) {
            JUL_Free(list[i].mjpg_list);
            JUL_Free(list[i].yuy2_list);
        }
        JUL_Free(list);
    }
};

// Turns a list into rows of width, height, lowest and highest rate, so that one EXPECT_EQ checks
// the values, their order and the number of rows together.
std::vector<std::vector<int>> sizes(const device_resolution* list, int count) {
    std::vector<std::vector<int>> out;
    for (int i = 0; i < count; ++i)
        out.push_back({list[i].width, list[i].height, list[i].min_fps, list[i].max_fps});
    return out;
}

TEST_F(ListsTest, ResolutionListsSortedWithFirstCapabilityRates) {
    write_rig(rig_json({camera_json("Conference Cam", R"(
        {"format": "MJPG", "width": 640, "height": 480, "intervals": [[1, 30]]},
        {"format": "MJPG", "width": 1280, "height": 720, "intervals": [[1, 30], [1, 5]]},
        {"format": "MJPG", "width": 1920, "height": 1080, "intervals": [[1001, 30000]]},
        {"format": "MJPG", "width": 1920, "height": 1080, "intervals": [[1, 15]]},
        {"format": "MJPG", "width": 1280, "height": 960, "intervals": [[1, 30]]},
        {"format": "YUY2", "width": 320, "height": 240, "intervals": [[0, 30]]},
        {"format": "YUY2", "width": 160, "height": 120, "intervals": [[0, 30], [1, 10]]})")}));
    device_handle h = started_device();
    VideoList v;
    ASSERT_EQ(JDL_GetVideoDeviceList(h, &v.count, &v.list), 0);
    ASSERT_EQ(v.count, 1);
    const video_device& d = v.list[0];
    EXPECT_EQ(std::u16string(d.name), u"Conference Cam");
    // rfind with position 0 can match only at the start, which makes it a prefix test. The ids are
    // the defaults of camera_json.
    EXPECT_EQ(std::u16string(d.path).rfind(u"virtual#vid_046d&pid_0825#", 0), 0u);
    // Rows run from the widest to the narrowest, and at equal width the taller comes first:
    // 1280x960 before 1280x720. The intervals 1/30 and 1/5 of one entry span 5 to 30. An interval
    // of 1001/30000 is 29.97 frames a second, cut to 29, and the second 1920x1080 entry neither
    // adds a row nor widens that range to 15.
    EXPECT_EQ(sizes(d.mjpg_list, d.mjpg_count),
              (std::vector<std::vector<int>>{{1920, 1080, 29, 29}, {1280, 960, 30, 30}, {1280, 720, 5, 30}, {640, 480, 30, 30}}));
    // The first size follows the order of the rig file, not the sorted list, where 640x480 comes
    // last.
    EXPECT_EQ(d.mjpg_first_width, 640);
    EXPECT_EQ(d.mjpg_first_height, 480);
    // A capability without a frame interval is passed over instead of dividing by zero.
    EXPECT_EQ(d.yuy2_count, 0);
    // The 160x120 entry also has a usable interval of 1/10, yet its zero interval keeps the whole
    // entry out, so nothing is left to list.
    EXPECT_EQ(d.yuy2_list, nullptr);
    EXPECT_EQ(d.yuy2_first_width, 0);
}

TEST_F(ListsTest, YuyvOnlyCameraAndSizeChecksAtOpen) {
    // Sizes written with a fraction ("320.0") read as whole numbers.
    write_rig(rig_json({camera_json("Yuyv Cam", R"(
        {"format": "YUY2", "width": 640, "height": 480, "intervals": [[1, 15]]},
        {"format": "YUY2", "width": 320.0, "height": 240.0, "intervals": [[1, 30]]})"),
                        camera_json("Mjpg Cam", R"({"format": "MJPG", "width": 1280, "height": 720, "intervals": [[1, 30]]},
                                                   {"format": "YUY2", "width": 640, "height": 480, "intervals": [[1, 30]]})",
                                    "", "1234", "0001")}));
    device_handle h = started_device();
    VideoList v;
    ASSERT_EQ(JDL_GetVideoDeviceList(h, &v.count, &v.list), 0);
    ASSERT_EQ(v.count, 2);
    EXPECT_EQ(v.list[0].mjpg_count, 0);
    EXPECT_EQ(v.list[0].mjpg_list, nullptr);
    EXPECT_EQ(sizes(v.list[0].yuy2_list, v.list[0].yuy2_count),
              (std::vector<std::vector<int>>{{640, 480, 15, 15}, {320, 240, 30, 30}}));
    EXPECT_EQ(std::u16string(v.list[1].path).rfind(u"virtual#vid_1234&pid_0001#", 0), 0u);

    struct Case {
        device_format format;
        int32_t expected;
    };
    // The first camera has no MJPG entry at all, which gives a different error from the second,
    // which has MJPG but only at 1280x720. The third size is offered by the other camera and must
    // not count for this one. The last key matches no device.
    const Case cases[] = {
        {video_format(u"vid_046d", FORMAT_MJPG, 640, 480), JDL_ERR_NO_SIZES},
        {video_format(u"vid_1234", FORMAT_MJPG, 640, 480), JDL_ERR_SIZE_NOT_LISTED},
        {video_format(u"vid_046d", FORMAT_YUY2, 1280, 720), JDL_ERR_SIZE_NOT_LISTED},
        {video_format(u"no such camera", FORMAT_YUY2, 640, 480), JDL_ERR_NO_DEVICE},
    };
    // The case is copied because JDL_Open takes a pointer to a format it may write to.
    for (Case c : cases) {
        EXPECT_EQ(JDL_Open(h, &c.format, Recorder::callback, nullptr, 0), c.expected);
        // A failed open must leave the handle closed, since the next case opens the same one.
        EXPECT_EQ(status(h), STATUS_CLOSE);
    }
    // No camera here has a still-image pin.
    device_format still = video_format(u"vid_1234", FORMAT_YUY2, 640, 480);
    // The size is one this camera lists, so the error can only come from the still flag and not
    // from the size check.
    still.video.still = true;
    EXPECT_EQ(JDL_Open(h, &still, Recorder::callback, nullptr, 0), JDL_ERR_FIND_PIN);
    device_format good = video_format(u"vid_1234", FORMAT_YUY2, 640, 480);
    EXPECT_EQ(JDL_Open(h, &good, Recorder::callback, nullptr, 0), 0);
    // Deletes the handles before reading the log, so h must not be used after this.
    const auto lines = finish_log();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "W The corresponding video device was not found"), lines.end());
}

// The key is compared in lower case, and the first device that holds it wins.
TEST_F(ListsTest, KeyMatchesCaseInsensitivelyAndFirstDeviceWins) {
    write_rig(rig_json({camera_json("First", R"({"format": "YUY2", "width": 640, "height": 480, "intervals": [[1, 15]]})"),
                        camera_json("Second", R"({"format": "YUY2", "width": 640, "height": 480, "intervals": [[1, 30]]})")}));
    device_handle h = started_device();
    // The key is in upper case while paths are in lower case, and both cameras share these ids, so
    // either one would match.
    device_format format = video_format(u"VID_046D&PID_0825", FORMAT_YUY2, 640, 480);
    ASSERT_EQ(JDL_Open(h, &format, Recorder::callback, nullptr, 0), 0);
    // The rate was passed as 0 and is filled in by the open. 15 is the rate of the first camera;
    // 30 would mean the second was chosen.
    EXPECT_EQ(format.video.fps, 15);
    // A key that fills the whole field without a terminator is read as 127 units.
    device_format unterminated = format;
    std::fill(std::begin(unterminated.name), std::end(unterminated.name), u'x');
    // Uses a new handle because h is already open.
    EXPECT_EQ(JDL_Open(started_device(), &unterminated, Recorder::callback, nullptr, 0), JDL_ERR_NO_DEVICE);
}

TEST_F(ListsTest, AudioListAndNoDevices) {
    // The second microphone gives neither rate nor channels and must be listed all the same.
    write_rig(rig_json({}, {R"({"name": "USB Microphone", "rate": 44100, "channels": 1})",
                            R"({"name": "Line In"})"}));
    device_handle h = started_device();
    int32_t count = 0;
    audio_device* list = nullptr;
    ASSERT_EQ(JDL_GetAudioDeviceList(h, &count, &list), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(std::u16string(list[0].name), u"USB Microphone");
    EXPECT_EQ(std::u16string(list[1].name), u"Line In");
    JUL_Free(list);

    VideoList v;
    // A stale count shows that the failing call resets it. Left at 5 with a null list, it would
    // also send the destructor through entries that do not exist.
    v.count = 5;
    EXPECT_EQ(JDL_GetVideoDeviceList(h, &v.count, &v.list), JDL_ERR_NO_DEVICE);
    EXPECT_EQ(v.count, 0);
    EXPECT_EQ(v.list, nullptr);
    write_rig(rig_json({}));
    // The new rig is seen by the handle started before it was written. The pointer in list was
    // freed above, so finding null proves that the failing call overwrote it.
    EXPECT_EQ(JDL_GetAudioDeviceList(h, &count, &list), JDL_ERR_NO_DEVICE);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list, nullptr);
}

// A device's path stays while its entry stays, whatever comes or goes before
// it, as a real device's does; twins are told apart by their order.
TEST_F(ListsTest, PathsStayWhenOtherEntriesGo) {
    const std::string formats = R"({"format": "YUY2", "width": 640, "height": 480, "intervals": [[1, 30]]})";
    const std::string front = camera_json("Front", formats), back = camera_json("Back", formats);
    device_handle h = started_device();
    // Lists the devices afresh on the same handle at each call. The paths are copied into strings
    // because v frees the entries when the lambda returns.
    auto paths = [&] {
        VideoList v;
        EXPECT_EQ(JDL_GetVideoDeviceList(h, &v.count, &v.list), 0);
        std::vector<std::u16string> out;
        for (int i = 0; i < v.count; ++i)
            out.push_back(v.list[i].path);
        return out;
    };
    write_rig(rig_json({front, back, back}));
    const auto three = paths();
    ASSERT_EQ(three.size(), 3u);
    EXPECT_NE(three[0], three[1]);
    EXPECT_NE(three[1], three[2]);
    EXPECT_EQ(three[1].rfind(u"virtual#vid_046d&pid_0825#", 0), 0u);
    write_rig(rig_json({back, back}));
    // The twins keep their paths in order: the first is still three[1] and the second three[2],
    // although each has moved up one place.
    EXPECT_EQ(paths(), (std::vector<std::u16string>{three[1], three[2]}));
    write_rig(rig_json({back, front}));
    // Swapped entries take their paths with them, so a path does not depend on the position in the
    // file.
    EXPECT_EQ(paths(), (std::vector<std::u16string>{three[1], three[0]}));
}

// Intervals whose 100 ns count does not fit are passed over, not wrapped.
TEST_F(ListsTest, HugeIntervalsAreLeftOut) {
    // 10^15 seconds are 10^22 units of 100 ns, beyond the 9.2 * 10^18 a signed 64-bit number
    // holds. The negative interval is dropped too. The good one stands between them, so a bad
    // interval must not end the reading of the rest.
    write_rig(rig_json({camera_json("Slow", R"({"format": "MJPG", "width": 640, "height": 480,
                                                "intervals": [[1000000000000000, 1], [1, 30], [-1, 2]]})")}));
    device_handle h = started_device();
    VideoList v;
    ASSERT_EQ(JDL_GetVideoDeviceList(h, &v.count, &v.list), 0);
    ASSERT_EQ(v.count, 1);
    EXPECT_EQ(sizes(v.list[0].mjpg_list, v.list[0].mjpg_count), (std::vector<std::vector<int>>{{640, 480, 30, 30}}));
}

// A rig file nested a million deep is read with a flat stack: unclosed it lists
// nothing, and a deep member that the rig does not know leaves its camera listed.
TEST_F(ListsTest, RigFileNestedAMillionDeep) {
    device_handle h = started_device();
    VideoList v;
    write_rig(std::string(1000000, '['));
    EXPECT_EQ(JDL_GetVideoDeviceList(h, &v.count, &v.list), JDL_ERR_NO_DEVICE);
    // Brackets are balanced here, so the file is valid JSON and only its depth is unusual.
    const std::string deep = std::string(500000, '[') + std::string(500000, ']');
    write_rig(rig_json({camera_json("Deep Cam", R"({"format": "MJPG", "width": 640, "height": 480, "intervals": [[1, 30]]})",
                                    R"("notes": )" + deep)}));
    ASSERT_EQ(JDL_GetVideoDeviceList(h, &v.count, &v.list), 0);
    ASSERT_EQ(v.count, 1);
    EXPECT_EQ(std::u16string(v.list[0].name), u"Deep Cam");
}

// Without a rig file and without real cameras the default rig stands in.
TEST_F(ListsTest, DefaultRigWithoutRigFile) {
    // No write_rig call here: that is what sets QUENLO_RIG, and TearDown unsets it, so no rig of
    // an earlier test is left over.
    device_handle h = started_device();
    VideoList v;
    ASSERT_EQ(JDL_GetVideoDeviceList(h, &v.count, &v.list), 0);
    ASSERT_GE(v.count, 1);
    if (std::u16string(v.list[0].path).rfind(u"virtual#", 0) != 0)
        GTEST_SKIP() << "this machine has a camera, so the default rig does not stand in";
    ASSERT_EQ(v.count, 1);
    const video_device& d = v.list[0];
    EXPECT_EQ(std::u16string(d.name), u"Virtual Camera");
    EXPECT_EQ(sizes(d.mjpg_list, d.mjpg_count),
              (std::vector<std::vector<int>>{{1920, 1080, 30, 30}, {1280, 720, 30, 30}, {640, 480, 30, 30}}));
    EXPECT_EQ(d.yuy2_count, 3);
    int32_t count = 0;
    audio_device* list = nullptr;
    ASSERT_EQ(JDL_GetAudioDeviceList(h, &count, &list), 0);
    // Only the last entry is checked, so other microphones listed before it do no harm.
    EXPECT_EQ(std::u16string(list[count - 1].name), u"Virtual Microphone");
    JUL_Free(list);
}

}  // namespace
}  // namespace quenlo_test
