// Handle checks, argument checks and their order, on every export.
#include "tests/quenlo/rig_fixture.h"

namespace quenlo_test {
namespace {

// The instruction calls here stop at handle, argument or state checks, so this id need not match a
// device in the rig.
const GUID kUnitSet = {0x63610682, 0x5070, 0x49AB, {0xB8, 0xCC, 0xB3, 0x85, 0x5E, 0x8D, 0x22, 0x1D}};

// Every export but JDL_Create and JDL_Delete, called on `h`.
std::vector<int32_t> call_all(device_handle h) {
    // The arguments are valid apart from the handle, so an error can only be about h. The braced
    // list below runs the calls in the order written.
    int32_t count = 7;
    video_device* videos = nullptr;
    audio_device* audios = nullptr;
    device_format format = video_format(u"vid_", FORMAT_MJPG, 640, 480);
    device_status status = STATUS_RUN;
    control_property prop{};
    int32_t value = 0;
    uint8_t data[6] = {};
    return {JDL_Startup(h),
            JDL_Cleanup(h),
            JDL_GetVideoDeviceList(h, &count, &videos),
            JDL_GetAudioDeviceList(h, &count, &audios),
            JDL_Open(h, &format, Recorder::callback, nullptr, 0),
            JDL_Close(h),
            JDL_Run(h),
            JDL_Pause(h, 1),
            JDL_Stop(h),
            JDL_GetDeviceStatus(h, &status),
            JDL_GetControlPropertyRange(h, CTRL_Focus, &prop),
            JDL_GetControlPropertyValue(h, CTRL_Focus, &value),
            JDL_SetControlPropertyAuto(h, CTRL_Focus),
            JDL_SetControlPropertyManual(h, CTRL_Focus, 1),
            JDL_SendInstruct(h, &kUnitSet, 18, data, 6),
            JDL_RecvInstruct(h, &kUnitSet, 18, data, 6)};
}

using ExportsTest = RigTest;

TEST_F(ExportsTest, InvalidHandlesGiveFiveAndLeaveTheVariable) {
    device_handle freed = JDL_Create(log_);
    // JDL_Delete clears only the variable it is given, so copy keeps the old value and stands for
    // a stale handle.
    device_handle copy = freed;
    ASSERT_EQ(JDL_Delete(&freed), 0);
    EXPECT_EQ(freed, nullptr);
    // The address of an int is not null but did not come from JDL_Create. It and the deleted
    // handle must be told apart from live ones without relying on what they point to.
    int foreign = 0;
    for (device_handle bad : {device_handle(nullptr), copy, device_handle(&foreign)}) {
        for (int32_t result : call_all(bad))
            EXPECT_EQ(result, JDL_ERR_INVALID_HANDLE);
        // A separate variable for JDL_Delete, so the next check can see that a refused delete
        // leaves it alone, unlike the successful one that set freed to null.
        device_handle variable = bad;
        EXPECT_EQ(JDL_Delete(&variable), JDL_ERR_INVALID_HANDLE);
        EXPECT_EQ(variable, bad);
    }
    EXPECT_EQ(JDL_Delete(nullptr), JDL_ERR_INVALID_HANDLE);
}

// Every export with an output pointer refuses a null one with
// JDL_ERR_NULL_POINTER, after the handle check, and writes nothing.
TEST_F(ExportsTest, NullOutputsGiveTwoAfterTheHandle) {
    write_rig(rig_json({camera_json("Cam", R"({"format": "YUY2", "width": 640, "height": 480, "intervals": [[1, 30]]})",
                                    R"("controls": {"focus": {"min": 0, "max": 255}})")},
                       {R"({"name": "Mic"})"}));
    device_handle h = started_device();
    device_format format = video_format(u"vid_", FORMAT_YUY2, 640, 480);
    // Opening the device rules out the not-started and not-open errors, so in the first round only
    // the null output can cause a failure.
    ASSERT_EQ(JDL_Open(h, &format, Recorder::callback, nullptr, 0), 0);
    int32_t count = 7;
    video_device* videos = nullptr;
    audio_device* audios = nullptr;
    // In the second round both the handle and an output are null; the handle error has to win,
    // which fixes the order of the checks.
    for (device_handle handle : {h, device_handle(nullptr)}) {
        SCOPED_TRACE(handle ? "started" : "null handle");
        const int32_t expected = handle ? JDL_ERR_NULL_POINTER : JDL_ERR_INVALID_HANDLE;
        const int32_t results[] = {
            JDL_GetVideoDeviceList(handle, nullptr, &videos),
            JDL_GetVideoDeviceList(handle, &count, nullptr),
            JDL_GetAudioDeviceList(handle, nullptr, &audios),
            JDL_GetAudioDeviceList(handle, &count, nullptr),
            JDL_GetDeviceStatus(handle, nullptr),
            JDL_GetControlPropertyRange(handle, CTRL_Focus, nullptr),
            JDL_GetControlPropertyValue(handle, CTRL_Focus, nullptr),
        };
        for (size_t i = 0; i < std::size(results); ++i)
            EXPECT_EQ(results[i], expected) << "call " << i;
    }
    // These keep their first values: a list call that gets one null output must not write through
    // the other.
    EXPECT_EQ(count, 7);
    EXPECT_EQ(videos, nullptr);
    EXPECT_EQ(audios, nullptr);
    EXPECT_EQ(status(h), STATUS_OPEN);
}

TEST_F(ExportsTest, OpenRefusesNullFormatOrCallbackFirst) {
    device_handle h = JDL_Create(log_);
    handles_.push_back(h);
    // Wrong in name, format and size, and used on a device not started, yet the null callback has
    // to be reported first.
    device_format format = video_format(u"", 9, 0, 0);
    EXPECT_EQ(JDL_Open(h, nullptr, Recorder::callback, nullptr, 0), JDL_ERR_NULL_POINTER);
    EXPECT_EQ(JDL_Open(h, &format, nullptr, nullptr, 0), JDL_ERR_NULL_POINTER);
    EXPECT_EQ(JDL_Open(nullptr, nullptr, nullptr, nullptr, 0), JDL_ERR_INVALID_HANDLE);
}

// Format checks come before the started check.
TEST_F(ExportsTest, OpenChecksTheFormatBeforeTheStartedFlag) {
    // The device is not started, so a well-formed format ends in JDL_ERR_NOT_STARTED, as the last
    // two cases show; the others must report their own defect first.
    device_handle h = JDL_Create(log_);
    handles_.push_back(h);
    struct Case {
        device_format format;
        int32_t expected;
    };
    device_format bad_kind = video_format(u"cam", FORMAT_MJPG, 640, 480);
    bad_kind.kind = 5;
    device_format audio_mjpg = audio_format(u"mic");
    audio_mjpg.format = FORMAT_MJPG;
    const Case cases[] = {
        {video_format(u"", FORMAT_MJPG, 640, 480), JDL_ERR_EMPTY_NAME},
        {bad_kind, JDL_ERR_INVALID_KIND},
        {video_format(u"cam", FORMAT_PCM, 640, 480), JDL_ERR_FORMAT_KIND},
        {audio_mjpg, JDL_ERR_FORMAT_KIND},
        {video_format(u"cam", FORMAT_YUY2, 0, 480), JDL_ERR_INVALID_SIZE},
        {video_format(u"cam", FORMAT_MJPG, 640, -1), JDL_ERR_INVALID_SIZE},
        {video_format(u"cam", FORMAT_MJPG, 640, 480), JDL_ERR_NOT_STARTED},
        {audio_format(u"mic"), JDL_ERR_NOT_STARTED},
    };
    for (Case c : cases)
        EXPECT_EQ(JDL_Open(h, &c.format, Recorder::callback, nullptr, 0), c.expected) << c.expected;
}

TEST_F(ExportsTest, NotStartedAndStartedTwice) {
    device_handle h = JDL_Create(log_);
    handles_.push_back(h);
    // Junk start values make the clearing visible: the not-started error sets count to 0 and list
    // to null, while a null output in NullOutputsGiveTwoAfterTheHandle leaves the other untouched.
    // The cast pointer is not dereferenced here.
    int32_t count = 3;
    video_device* list = reinterpret_cast<video_device*>(&count);
    EXPECT_EQ(JDL_GetVideoDeviceList(h, &count, &list), JDL_ERR_NOT_STARTED);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(JDL_Run(h), JDL_ERR_NOT_STARTED);
    EXPECT_EQ(JDL_Close(h), JDL_ERR_NOT_STARTED);
    EXPECT_EQ(status(h), STATUS_CLOSE);
    EXPECT_EQ(JDL_Startup(h), 0);
    EXPECT_EQ(JDL_Startup(h), JDL_ERR_ALREADY_STARTED);
    EXPECT_EQ(status(h), STATUS_CLOSE);
    // Closing a started device that was not opened succeeds, and after JDL_Cleanup the handle is
    // back to the not-started errors.
    EXPECT_EQ(JDL_Close(h), 0);
    EXPECT_EQ(JDL_Cleanup(h), 0);
    EXPECT_EQ(JDL_Run(h), JDL_ERR_NOT_STARTED);
}

TEST_F(ExportsTest, PropertyChecksNeedAnOpenDeviceBeforeTheId) {
    write_rig(rig_json({camera_json("Cam", R"({"format": "MJPG", "width": 640, "height": 480, "intervals": [[1, 30]]})")}));
    device_handle h = started_device();
    control_property prop{};
    int32_t value = 0;
    // 17 and -1 are not valid ids, yet while nothing is open the answer is JDL_ERR_NOT_OPEN. The
    // same ids give JDL_ERR_INVALID_CONTROL once the device is open.
    EXPECT_EQ(JDL_GetControlPropertyRange(h, control_id(17), &prop), JDL_ERR_NOT_OPEN);
    EXPECT_EQ(JDL_SetControlPropertyAuto(h, control_id(-1)), JDL_ERR_NOT_OPEN);
    device_format format = video_format(u"vid_046d", FORMAT_MJPG, 640, 480);
    ASSERT_EQ(JDL_Open(h, &format, Recorder::callback, nullptr, 0), 0);
    EXPECT_EQ(JDL_GetControlPropertyRange(h, control_id(17), &prop), JDL_ERR_INVALID_CONTROL);
    EXPECT_EQ(JDL_GetControlPropertyValue(h, control_id(-1), &value), JDL_ERR_INVALID_CONTROL);
    EXPECT_EQ(JDL_SetControlPropertyAuto(h, control_id(17)), JDL_ERR_INVALID_CONTROL);
    EXPECT_EQ(JDL_SetControlPropertyManual(h, control_id(17), 0), JDL_ERR_INVALID_CONTROL);
}

TEST_F(ExportsTest, InstructionArgumentsInOrder) {
    device_handle h = started_device();
    uint8_t data[6] = {};
    // Both functions share a signature and must check alike: null pointers, then the length, then
    // the open device. The first call breaks two rules, null data and length 0, and has to report
    // the null.
    for (auto send : {JDL_SendInstruct, JDL_RecvInstruct}) {
        EXPECT_EQ(send(h, &kUnitSet, 18, nullptr, 0), JDL_ERR_NULL_POINTER);
        EXPECT_EQ(send(h, nullptr, 18, data, 6), JDL_ERR_NULL_POINTER);
        EXPECT_EQ(send(h, &kUnitSet, 18, data, 0), JDL_ERR_INVALID_LENGTH);
        EXPECT_EQ(send(h, &kUnitSet, 18, data, -6), JDL_ERR_INVALID_LENGTH);
        EXPECT_EQ(send(h, &kUnitSet, 18, data, 6), JDL_ERR_NOT_OPEN);
    }
}

TEST_F(ExportsTest, TraceLinesOfOpenAndStatus) {
    write_rig(rig_json({camera_json("Cam", R"({"format": "YUY2", "width": 640, "height": 480, "intervals": [[1, 15]]})")}));
    device_handle h = started_device();
    device_format format = video_format(u"pid_0825", FORMAT_YUY2, 640, 480);
    // The 15 here is the timeout logged as secTimeout; the logged FPS of 15 comes from the rig's
    // interval of 1/15 second.
    ASSERT_EQ(JDL_Open(h, &format, Recorder::callback, nullptr, 15), 0);
    // Also needed for the get_device_status line that is looked up below with status OPEN, so it
    // must run before the close.
    EXPECT_EQ(status(h), STATUS_OPEN);
    EXPECT_EQ(JDL_Close(h), 0);
    char self[32];
    // Three characters, 16 zero-padded hex digits and the closing bracket make 20, which fits the
    // buffer with its terminator.
    std::snprintf(self, sizeof self, "<0x%016llX>", (unsigned long long)(uintptr_t)h);
    const std::string p = self;
    const auto lines = finish_log();
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    const std::string open_start = "T " + p + " CDevice::open() Start, format: {Video, pid_0825, 2, {0, 640, 480, {false, 0}}}, callback: 0x";
    const std::string open_end = ", userdata: 0x0000000000000000, secTimeout: 15";
    // The callback address can differ between runs, so the line is matched by its start, its end
    // and a length that leaves exactly 16 characters for the address.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.starts_with(open_start) && l.ends_with(open_end) && l.size() == open_start.size() + 16 + open_end.size();
    }));
    EXPECT_TRUE(has("I " + p + " Name: pid_0825, Format: YUY2, Resolution: 640x480, FPS: 15"));
    EXPECT_TRUE(has("T " + p + " CDevice::open() End, return: 0"));
    EXPECT_TRUE(has("T " + p + " CDevice::get_device_status() End, status: OPEN"));
    EXPECT_TRUE(has("T " + p + " CDevice::close() End, return: 0"));
    // Deleting a started handle does not clean it up on the caller's behalf.
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.find("CDevice::deinitialize") != std::string::npos; }));
}

}  // namespace
}  // namespace quenlo_test
