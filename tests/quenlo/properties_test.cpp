// Camera properties and extension-unit commands on the rig.
#include "tests/quenlo/rig_fixture.h"

namespace quenlo_test {
namespace {

// The same GUID as the extension unit in kCamera, which spells it as text. The two must be changed
// together.
const GUID kUnitSet = {0x63610682, 0x5070, 0x49AB, {0xB8, 0xCC, 0xB3, 0x85, 0x5E, 0x8D, 0x22, 0x1D}};
// Belongs to no unit of the rig, for the lookup that has to fail.
const GUID kOtherSet = {0x23E49ED0, 0x1178, 0x4F31, {0xAE, 0x52, 0xD2, 0xFB, 0x8A, 0x8D, 0x3B, 0x48}};

// Each control leaves something out on purpose for the tests below: focus has no auto mode, gain
// has no manual mode, exposure starts in auto without a value of its own, and white balance names
// neither a value nor a mode. Roll and colour enable are absent altogether.
const std::string kCamera = camera_json(
    "Cam", R"({"format": "MJPG", "width": 640, "height": 480, "intervals": [[1, 30]]})",
    R"("controls": {
         "focus": {"min": 0, "max": 255, "step": 5, "default": 30, "value": 40, "caps": ["manual"]},
         "exposure": {"min": -11, "max": -2, "step": 1, "default": -6, "caps": ["auto", "manual"], "auto": true},
         "white_balance": {"min": 2800, "max": 6500, "step": 10, "default": 4600, "caps": ["auto", "manual"]},
         "gain": {"min": 0, "max": 100, "default": 0, "caps": ["auto"]}},
       "extension_units": [{"guid": "63610682-5070-49AB-B8CC-B3855E8D221D", "unit": 4,
                            "selectors": [{"id": 18, "data": "0102030405aa"}]}])");

class PropertiesTest : public RigTest {
protected:
    // Writes the rig before opening, since the open looks the camera up in it. The microphone is
    // there for the test of a device without controls.
    device_handle open_camera() {
        write_rig(rig_json({kCamera}, {R"({"name": "Mic"})"}));
        device_handle h = started_device();
        device_format format = video_format(u"vid_046d", FORMAT_MJPG, 640, 480);
        EXPECT_EQ(JDL_Open(h, &format, Recorder::callback, &frames_, 0), 0);
        return h;
    }
    // Passed to the callback as userdata, so it must outlive the handles. It does, because
    // TearDown deletes them before the fixture's members are destroyed.
    Recorder frames_;
};

TEST_F(PropertiesTest, RangeFillsAllFields) {
    device_handle h = open_camera();
    control_property p{};
    ASSERT_EQ(JDL_GetControlPropertyRange(h, CTRL_Exposure, &p), 0);
    // Without a value in the rig, the current value is the default, -6. The leading 1 is the auto
    // mode the rig asks for, and the 3 stands for auto and manual together. White balance, which
    // does not ask for auto, reports 2 instead.
    EXPECT_EQ(std::vector<int>({p.flags, p.caps, p.value, p.default_value, p.step, p.min, p.max}),
              std::vector<int>({1, 3, -6, -6, 1, -11, -2}));
    ASSERT_EQ(JDL_GetControlPropertyRange(h, AMP_WhiteBalance, &p), 0);
    EXPECT_EQ(std::vector<int>({p.flags, p.caps, p.value, p.default_value, p.step, p.min, p.max}),
              std::vector<int>({2, 3, 4600, 4600, 10, 2800, 6500}));
}

TEST_F(PropertiesTest, ModesAndManualValues) {
    device_handle h = open_camera();
    // Focus lists only manual and gain only auto, so each call asks for the mode its control
    // lacks.
    EXPECT_EQ(JDL_SetControlPropertyAuto(h, CTRL_Focus), JDL_ERR_NO_AUTO_MODE);
    EXPECT_EQ(JDL_SetControlPropertyManual(h, AMP_Gain, 5), JDL_ERR_NO_MANUAL_MODE);
    // A value outside the range is passed on unchanged.
    EXPECT_EQ(JDL_SetControlPropertyManual(h, CTRL_Focus, 300), 0);
    int32_t value = 0;
    EXPECT_EQ(JDL_GetControlPropertyValue(h, CTRL_Focus, &value), 0);
    // The range ends at 255, so reading 300 shows that the value was not clamped.
    EXPECT_EQ(value, 300);
    // Setting a value by hand also takes exposure out of the auto mode it started in.
    EXPECT_EQ(JDL_SetControlPropertyManual(h, CTRL_Exposure, -8), 0);
    control_property p{};
    ASSERT_EQ(JDL_GetControlPropertyRange(h, CTRL_Exposure, &p), 0);
    EXPECT_EQ(p.flags, CONTROL_FLAGS_MANUAL);
    EXPECT_EQ(p.value, -8);
    EXPECT_EQ(JDL_SetControlPropertyAuto(h, CTRL_Exposure), 0);
    ASSERT_EQ(JDL_GetControlPropertyRange(h, CTRL_Exposure, &p), 0);
    EXPECT_EQ(p.flags, CONTROL_FLAGS_AUTO);
}

// A property the camera lacks fails as a failed range read does.
TEST_F(PropertiesTest, MissingPropertiesAndDevicesWithoutControls) {
    device_handle h = open_camera();
    control_property p{};
    int32_t value = 0;
    // The error depends on the call: both reads report the property, the manual setter reports the
    // range and the auto setter an exception. Callers cannot test for one common code.
    EXPECT_EQ(JDL_GetControlPropertyRange(h, CTRL_Roll, &p), JDL_ERR_GET_PROPERTY);
    EXPECT_EQ(JDL_GetControlPropertyValue(h, CTRL_Roll, &value), JDL_ERR_GET_PROPERTY);
    EXPECT_EQ(JDL_SetControlPropertyManual(h, CTRL_Roll, 1), JDL_ERR_CONTROL_RANGE);
    EXPECT_EQ(JDL_SetControlPropertyAuto(h, AMP_ColorEnable), JDL_ERR_EXCEPTION);

    device_handle mic = started_device();
    device_format format = audio_format(u"mic");
    ASSERT_EQ(JDL_Open(mic, &format, Recorder::callback, nullptr, 0), 0);
    uint8_t data[6] = {};
    // A microphone fails with the same error for all three calls, even for focus, gain and the
    // unit that the camera in this rig does have.
    EXPECT_EQ(JDL_GetControlPropertyRange(mic, CTRL_Focus, &p), JDL_ERR_QUERY_INTERFACE);
    EXPECT_EQ(JDL_SetControlPropertyManual(mic, AMP_Gain, 1), JDL_ERR_QUERY_INTERFACE);
    EXPECT_EQ(JDL_RecvInstruct(mic, &kUnitSet, 18, data, 6), JDL_ERR_QUERY_INTERFACE);
}

TEST_F(PropertiesTest, ExtensionUnitExchange) {
    device_handle h = open_camera();
    uint8_t data[6] = {};
    ASSERT_EQ(JDL_RecvInstruct(h, &kUnitSet, 18, data, 6), 0);
    // The rig gives the data as hex digits, two to a byte, so "0102030405aa" is the six bytes
    // expected here.
    EXPECT_EQ(std::vector<uint8_t>(data, data + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0xAA}));

    // Repeats the exchange after the stream has been run and paused, to show that it does not need
    // a freshly opened device.
    ASSERT_EQ(JDL_Run(h), 0);
    ASSERT_EQ(JDL_Pause(h, 1), 0);
    uint8_t command[6] = {0x7A, 0x21, 0x02, 0x00, 0xA7, 0x00};
    EXPECT_EQ(JDL_SendInstruct(h, &kUnitSet, 18, command, 6), 0);
    uint8_t reply[6] = {};
    EXPECT_EQ(JDL_RecvInstruct(h, &kUnitSet, 18, reply, 6), 0);
    // The rig answers with the bytes last sent, which shows that the command arrived whole.
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + 6), std::vector<uint8_t>(command, command + 6));

    uint8_t longer[8] = {};
    // The selector holds six bytes, and the length must match exactly: eight is refused on sending
    // and five on receiving. An unknown set or selector gives the same error.
    EXPECT_EQ(JDL_SendInstruct(h, &kUnitSet, 18, longer, 8), JDL_ERR_KS_PROPERTY);
    EXPECT_EQ(JDL_RecvInstruct(h, &kUnitSet, 18, reply, 5), JDL_ERR_KS_PROPERTY);
    EXPECT_EQ(JDL_RecvInstruct(h, &kOtherSet, 18, reply, 6), JDL_ERR_KS_PROPERTY);
    EXPECT_EQ(JDL_RecvInstruct(h, &kUnitSet, 19, reply, 6), JDL_ERR_KS_PROPERTY);
    const auto lines = finish_log();
    char self[32];
    // The handle has been deleted by finish_log; here its value serves only as a number, to
    // rebuild the prefix of the log lines.
    std::snprintf(self, sizeof self, "<0x%016llX>", (unsigned long long)(uintptr_t)h);
    // The id is logged in hexadecimal, so selector 18 appears as 12. The GUID is matched exactly
    // as logged, in lower case and with no dash inside its last group.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "T " + std::string(self) + " CDevice::send_instruct() Start, set: "
                                            "{63610682-5070-49ab-b8ccb3855e8d221d}, id: 12, data: 0x" +
                            [&] {
                                char p[32];
                                std::snprintf(p, sizeof p, "%016llX", (unsigned long long)(uintptr_t)command);
                                return std::string(p);
                            }() + ", len: 6"),
              lines.end());
    // Comes from the eight-byte command, the only send in this test that fails.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "E " + std::string(self) + " CDevice::send_instruct::KsProperty(): 0x16"),
              lines.end());
}

}  // namespace
}  // namespace quenlo_test
