// The camera views' picture controls on rig cameras: properties that reach
// the camera and read back, autofocus through the extension unit, and the
// rendering state (zoom, rotation, mirror, effects) the next frame takes up.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/qt_window.h"
#include "tests/support/test_env.h"
#include "tests/vistrel_camera/preview_fixture.h"
#include "tests/ui/qt_app.h"
#include "vistrel/camera/camera_err.h"
#include "vistrel/camera/view_requests.h"
#include "vistrel/camera/vistrel_preview_dlg.h"
#include "vistrel/camera/vistrel_video_dlg.h"

namespace {

namespace fs = std::filesystem;

// Runs the preview dialog against two simulated cameras and checks what a setting does on its way
// from the dialog to a view and its device. The fixture writes the rig file, opens cameras into
// views and keeps their entries and logs. Tests change settings through the dialog or a view, then
// read them back from the device handle or from the view's render state. Reading a log closes the
// host window and the cameras first, so it has to be a test's last step. One test works on a bare
// view with no camera behind it.
const GUID kUnitSet = {0x63610682, 0x5070, 0x49AB, {0xB8, 0xCC, 0xB3, 0x85, 0x5E, 0x8D, 0x22, 0x1D}};
using Payload = std::vector<uint8_t>;
// The two commands differ in their third byte alone. Property 0 of SetProValue is expected to
// leave this one in the unit for value 0, and kSetAfs for value 1.
const Payload kSetAfc = {0x7A, 0x21, 0x01, 0x00, 0xA7, 0x00};
const Payload kSetAfs = {0x7A, 0x21, 0x02, 0x00, 0xA7, 0x00};

// "AF Cam" answers the autofocus unit (single autofocus at start) and lets
// the camera run every control; "Plain Cam" has no unit and a manual-only
// focus.
void WriteRig() {
    const fs::path file = testenv::home() / "rig.json";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before its path is published below. Both focus controls start at 40 while their default is
    // 30, so a test can tell an untouched focus from one reset to its default.
    std::ofstream(file) << R"({"cameras": [
      {"name": "AF Cam", "vid": "046d", "pid": "0825",
       "formats": [{"format": "MJPG", "width": 640, "height": 360, "intervals": [[1, 30]]}],
       "picture": {"kind": "quadrants"},
       "controls": {
         "focus": {"min": 0, "max": 250, "step": 5, "default": 30, "value": 40, "caps": ["auto", "manual"]},
         "exposure": {"min": -11, "max": -2, "step": 1, "default": -6, "caps": ["auto", "manual"], "auto": true},
         "white_balance": {"min": 2800, "max": 6500, "step": 10, "default": 4600, "caps": ["auto", "manual"]}},
       "extension_units": [{"guid": "63610682-5070-49AB-B8CC-B3855E8D221D", "unit": 4,
                            "selectors": [{"id": 18, "data": "7a2102000000"}]}]},
      {"name": "Plain Cam", "vid": "046d", "pid": "0826",
       "formats": [{"format": "MJPG", "width": 640, "height": 360, "intervals": [[1, 30]]}],
       "controls": {
         "focus": {"min": 0, "max": 250, "step": 5, "default": 30, "value": 40, "caps": ["manual"]},
         "exposure": {"min": -11, "max": -2, "step": 1, "default": -6, "caps": ["auto", "manual"]}}}]})";
    setenv("QUENLO_RIG", file.c_str(), 1);
}

// Fetches the six bytes the unit holds now under selector 18, the one the rig declares. The check
// is not fatal: a failed call is reported and the test goes on with the buffer.
Payload ReadUnit(device_handle device) {
    Payload reply(6, 0);
    EXPECT_EQ(JDL_RecvInstruct(device, &kUnitSet, 18, reply.data(), 6), JDL_OK);
    return reply;
}

// Asks the device itself instead of the ranges kept in CameraEntry, so a test sees what really
// arrived there.
control_property Read(device_handle device, control_id id) {
    control_property p{};
    EXPECT_EQ(JDL_GetControlPropertyRange(device, id, &p), JDL_OK);
    return p;
}

// Owns the window tree and the camera entries for one test. Pointers to views stay usable until
// CloseAll runs, whether from Log or from TearDown.
class ViewControlsTest : public testing::Test {
protected:
    void SetUp() override {
        // A static switch shared by the views, not state of this fixture, which is why TearDown
        // has to turn it off again for later tests.
        CVistrelVideoDlg::UseManualFpsClock(true);
        WriteRig();
        host_ = new platform::ui::CDialogBase;
        host_->resize(1280, 720);
        preview_ = new CVistrelPreviewDlg;
        preview_->Create(host_);
        preview_->setGeometry(0, 0, 1280, 720);
        host_->show();
        preview_->show();
    }
    // Also runs after a failed ASSERT in the test body, so the clock switch and the environment
    // variable do not leak into the next test.
    void TearDown() override {
        CloseAll();
        CVistrelVideoDlg::UseManualFpsClock(false);
        unsetenv("QUENLO_RIG");
    }

    // Opens a rig camera by name and returns the view that shows it, or null if no view carries
    // the id, which callers check with ASSERT_TRUE. The entry lives in a std::map, whose elements
    // keep their address when further cameras are added. Opening fills in the entry's control
    // ranges and autofocus state, which tests read from cameras_.
    CVistrelVideoDlg* Open(int id, const std::u16string& name) {
        CameraEntry& camera = cameras_[id];
        camera.id = id;
        camera.name = name;
        camera.path = previewtest::RigPath(QString::fromStdU16String(name).toStdString());
        camera.log = JUL_Log_Create(LogPath(id).u16string().c_str(), 15, 0);
        // 640 x 360 MJPG at 30 frames is the single mode both rig cameras offer.
        EXPECT_EQ(preview_->OpenDev(camera, id, FORMAT_MJPG, 640, 360, 30, false), CAMERA_OK);
        for (int i = 0; i < preview_->GetViewCount(); ++i)
            if (preview_->GetView(i)->cameraId == id)
                return preview_->GetView(i)->view;
        return nullptr;
    }

    static fs::path LogPath(int id) { return testenv::home() / ("Camera_" + std::to_string(id) + ".log"); }

    // The views go before the logs they write to.
    void CloseAll() {
        delete host_;
        // Log has often closed the window before TearDown comes here again; deleting a null
        // pointer then does nothing.
        host_ = nullptr;
        for (auto& [id, camera] : cameras_)
            JUL_Log_Delete(reinterpret_cast<JUL_LOG*>(&camera.log));
    }

    // The camera's whole log once every camera is closed, without the
    // capture library's own lines but those of its controls.
    std::vector<std::string> Log(int id) {
        // Closing comes first so that lines written while the views shut down are in the file too.
        // Neither preview_ nor a view pointer may be used after this.
        CloseAll();
        // A line naming CDevice:: is dropped unless it mentions an instruction or a control being
        // set. Tests that expect no such traffic depend on those lines surviving the filter.
        std::vector<std::string> lines;
        for (const std::string& line : testenv::log_lines_with_level(LogPath(id)))
            if (line.find("CDevice::") == std::string::npos || line.find("instruct") != std::string::npos ||
                line.find("set_control") != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    // Compares whole lines, so the expected text must include the leading level letter.
    static bool Has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    platform::ui::CDialogBase* host_ = nullptr;
    CVistrelPreviewDlg* preview_ = nullptr;
    std::map<int, CameraEntry> cameras_;
};

TEST_F(ViewControlsTest, PropertiesReachTheCameraAsValuesAndAsAutomatic) {
    CVistrelVideoDlg* view = Open(1, u"AF Cam");
    ASSERT_TRUE(view);
    // These come from the rig's JSON: a focus step of 5, and an exposure that starts out
    // automatic.
    EXPECT_EQ(cameras_[1].focus.step, 5);
    EXPECT_EQ(cameras_[1].exposure.flags, CONTROL_FLAGS_AUTO);
    // Each value lies in its control's range, on a step, and differs from the starting value the
    // rig states or its default. White balance, for example, goes from 2800 in tens, and 5000 is
    // 220 steps up.
    const struct {
        int property;
        control_id id;
        int value;
    } cases[] = {{1, CTRL_Focus, 125}, {2, CTRL_Exposure, -8}, {3, AMP_WhiteBalance, 5000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        EXPECT_EQ(preview_->SetProValue(1, c.property, c.value, 0), JDL_OK);
        control_property p = Read(view->Device(), c.id);
        EXPECT_EQ(p.flags, CONTROL_FLAGS_MANUAL);
        EXPECT_EQ(p.value, c.value);
        // The last argument chooses automatic, and the value beside it does not matter: 0 lies
        // outside the exposure and white balance ranges, yet the call succeeds.
        EXPECT_EQ(preview_->SetProValue(1, c.property, 0, 1), JDL_OK);
        EXPECT_EQ(Read(view->Device(), c.id).flags, CONTROL_FLAGS_AUTO);
    }
    // No view has camera 9; property 4 is none of the camera's.
    EXPECT_EQ(preview_->SetProValue(9, 1, 10, 0), 0);
    // A property number without a control behind it yields 0 rather than an error code.
    EXPECT_EQ(preview_->SetProValue(1, 4, 10, 0), 0);
    const auto log = Log(1);
    EXPECT_TRUE(Has(log, "T JDL_SetControlPropertyManual AMP_WhiteBalance value : 5000"));
    EXPECT_TRUE(Has(log, "I CVistrelVideoDlg::SetProValue end : 0"));
}

TEST_F(ViewControlsTest, ManualOnlyFocusRefusesAutomaticAndKeepsItsValue) {
    CVistrelVideoDlg* view = Open(2, u"Plain Cam");
    ASSERT_TRUE(view);
    EXPECT_EQ(preview_->SetProValue(2, 1, 0, 1), JDL_ERR_NO_AUTO_MODE);
    control_property focus = Read(view->Device(), CTRL_Focus);
    EXPECT_EQ(focus.flags, CONTROL_FLAGS_MANUAL);
    // The rig's starting value, not the default of 30: the refused switch must not reset the
    // control.
    EXPECT_EQ(focus.value, 40);
    // A camera without a white balance refuses a value.
    EXPECT_NE(preview_->SetProValue(2, 3, 5000, 0), JDL_OK);
    const auto log = Log(2);
    EXPECT_TRUE(Has(log, "E JDL_SetControlPropertyAuto CTRL_Focus : 7"));
    EXPECT_TRUE(Has(log, "E JDL_SetControlPropertyManual AMP_WhiteBalance : value: 5000, 1"));
}

TEST_F(ViewControlsTest, AutofocusGoesThroughTheExtensionUnit) {
    CVistrelVideoDlg* view = Open(1, u"AF Cam");
    ASSERT_TRUE(view);
    // The camera answered the read at start with single autofocus.
    EXPECT_TRUE(cameras_[1].autofocus.available);
    // The mode is the third byte of the rig's answer, 7a2102000000.
    EXPECT_EQ(cameras_[1].autofocus.mode, 2);
    // Puts the focus into manual first, so the automatic flag checked below can only come from the
    // SetProValue call.
    ASSERT_EQ(JDL_SetControlPropertyManual(view->Device(), CTRL_Focus, 60), JDL_OK);

    // For property 0 the value picks the autofocus command. Value 0 also switches the focus
    // control to automatic.
    EXPECT_EQ(preview_->SetProValue(1, 0, 0, 0), JDL_OK);
    EXPECT_EQ(ReadUnit(view->Device()), kSetAfc);
    EXPECT_EQ(Read(view->Device(), CTRL_Focus).flags, CONTROL_FLAGS_AUTO);
    EXPECT_EQ(preview_->SetProValue(1, 0, 1, 0), JDL_OK);
    EXPECT_EQ(ReadUnit(view->Device()), kSetAfs);

    // The focus trigger of every view sends single autofocus again.
    Payload other = {1, 2, 3, 4, 5, 6};
    // Overwrites the command left by the step above. Without this the unit would still hold
    // kSetAfs and the last check would pass even if the trigger sent nothing.
    ASSERT_EQ(JDL_SendInstruct(view->Device(), &kUnitSet, 18, other.data(), 6), JDL_OK);
    preview_->SendDeviceInstruct();
    EXPECT_EQ(ReadUnit(view->Device()), kSetAfs);
}

TEST_F(ViewControlsTest, CameraWithoutTheUnitLogsTheAfTypeAndTouchesNothing) {
    CVistrelVideoDlg* view = Open(2, u"Plain Cam");
    ASSERT_TRUE(view);
    EXPECT_FALSE(cameras_[2].autofocus.available);
    // The missing unit is reported in the log, not through the return value.
    EXPECT_EQ(preview_->SetProValue(2, 0, 1, 0), 0);
    preview_->SendDeviceInstruct();
    EXPECT_EQ(Read(view->Device(), CTRL_Focus).value, 40);
    const auto log = Log(2);
    EXPECT_TRUE(Has(log, "E SetProValue AF error af-type : 0"));
    // Looks at what reached the device: neither the property call nor the trigger may have sent an
    // instruction or set a control.
    for (const std::string& line : log) {
        EXPECT_EQ(line.find("send_instruct"), std::string::npos) << line;
        EXPECT_EQ(line.find("set_control"), std::string::npos) << line;
    }
}

TEST_F(ViewControlsTest, ZoomStepsByTenBetweenItsBoundsAndTheRenderersMinimum) {
    CVistrelVideoDlg* view = Open(1, u"AF Cam");
    ASSERT_TRUE(view);
    view->CleanUp(true);  // no frame reports the renderer's limits meanwhile
    // With the second argument false, the first chooses the direction: true zooms in, false out.
    // Ten steps of 10 lead from 100 to 200, and the 29 below lead on to 490.
    for (int i = 0; i < 10; ++i)
        view->SetScale(true, false);
    EXPECT_EQ(view->RenderState().scale, 200);
    for (int i = 0; i < 29; ++i)
        view->SetScale(true, false);
    EXPECT_EQ(view->RenderState().scale, 490);
    view->SetScale(true, false);
    EXPECT_EQ(view->RenderState().scale, 500);
    view->SetScale(true, false);
    EXPECT_EQ(view->RenderState().scale, 500);
    // A true second argument resets to 100, whatever the first says.
    view->SetScale(false, true);
    EXPECT_EQ(view->RenderState().scale, 100);
    view->SetScale(true, false);
    view->SetScale(false, false);
    EXPECT_EQ(view->RenderState().scale, 100);

    // 100 rises to 140, so the next step down lands exactly on the minimum of 130 and the one
    // after it has to stay there.
    for (int i = 0; i < 4; ++i)
        view->SetScale(true, false);
    view->SetRenderLimits(130, 0, 0);
    view->SetScale(false, false);
    EXPECT_EQ(view->RenderState().scale, 130);
    view->SetScale(false, false);
    EXPECT_EQ(view->RenderState().scale, 130);
    // A reset forgets the renderer's minimum until the next frame.
    view->SetScale(false, true);
    // Up to 110 and back to 100: with the minimum of 130 still in force the scale could not get
    // there.
    view->SetScale(true, false);
    view->SetScale(false, false);
    EXPECT_EQ(view->RenderState().scale, 100);

    const auto log = Log(1);
    // Two calls above end at 500, the step from 490 and the one after it. Whole lines are counted,
    // so the "Reset smalleast" line does not add to the count of "smalleast" lines.
    EXPECT_EQ(std::count(log.begin(), log.end(), "I CVistrelVideoDlg::SetScale::Bigest"), 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "I CVistrelVideoDlg::SetScale::smalleast"), 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "I CVistrelVideoDlg::SetScale::Reset smalleast : 130"), 1);
}

// Needs no fixture, because this state is kept in the view itself and can be read before a camera
// or window exists.
TEST(ViewRenderState, RotationMirrorEffectAndPan) {
    CVistrelVideoDlg view;
    // Mirroring turns a rotation r into 360 - r, so 0 becomes 360 here and 90 becomes 270 further
    // down. Mirroring the same way a second time clears the flip.
    view.Mirror(2);
    EXPECT_EQ(view.RenderState().flip, 2);
    EXPECT_EQ(view.RenderState().rotation, 360);  // the renderer takes 360 as 0
    // With false the angle is added to the current one: 360 + 90 wraps to 90.
    view.SetRotation(90, false);
    EXPECT_EQ(view.RenderState().rotation, 90);
    view.Mirror(2);
    EXPECT_EQ(view.RenderState().flip, 0);
    EXPECT_EQ(view.RenderState().rotation, 270);
    view.Mirror(1);
    view.ResetOrientation();
    EXPECT_EQ(view.RenderState().flip, 0);
    // Also shows that the reset cleared the rotation. Mirroring had made it 90, and from there a
    // turn by -90 would give 0, not 270.
    view.SetRotation(-90, false);
    EXPECT_EQ(view.RenderState().rotation, 270);
    // With true the angle is not added; adding 0 would have left 270.
    view.SetRotation(0, true);
    EXPECT_EQ(view.RenderState().rotation, 0);

    // {mode, argument} applied in turn, and the filter word after each.
    const struct {
        // The filter word carries the mode in its low 16 bits and the beauty strength above them.
        // The shift binds tighter than the bitwise or, so the rows need no parentheses.
        int mode, argument, filter;
    } effects[] = {
        {EffectBeauty, 40, EffectBeauty | 40 << 16},
        {EffectGray, 7, EffectGray},  // grayscale replaces beauty
        {EffectBeauty, 40, EffectGray},  // beauty is not laid over it
        {EffectPlain, 0, EffectPlain},
        {EffectBeauty, 60, EffectBeauty | 60 << 16},
        {EffectBeauty, 0, EffectPlain},
        {EffectEmboss, 0, EffectEmboss},
    };
    // The same view takes the rows in turn, so their order matters: beauty is refused in the third
    // row because grayscale is still on from the second.
    for (const auto& e : effects) {
        view.SetEffect(e.mode, e.argument);
        EXPECT_EQ(view.RenderState().filter, e.filter) << e.mode << " " << e.argument;
    }

    // The picture may shift by 30 across and 20 down, in both directions. Moves add up and are
    // then clamped: -50 becomes -20, and 25 + 25 becomes 30.
    view.SetRenderLimits(0, 30, 20);
    view.Pan(25, -50, false);
    EXPECT_EQ(view.RenderState().offset_x, 25);
    EXPECT_EQ(view.RenderState().offset_y, -20);
    view.Pan(25, 0, false);
    EXPECT_EQ(view.RenderState().offset_x, 30);
    view.SetRenderLimits(0, 0, 20);  // no room left across: back to the middle
    EXPECT_EQ(view.RenderState().offset_x, 0);
    EXPECT_EQ(view.RenderState().offset_y, -20);
    // The reset drops the room for panning along with the offsets: a move of 5 would fit into 20,
    // yet the offset stays 0 until limits are set again.
    view.Pan(0, 0, true);
    view.Pan(5, 5, false);
    EXPECT_EQ(view.RenderState().offset_y, 0);
}

// The overlay of picture-in-picture does not turn; the main view does, and
// a mirrored main view shows its quadrants the other way round.
TEST_F(ViewControlsTest, ForwardedRotationAndMirrorReachThePicture) {
    CVistrelVideoDlg* main = Open(1, u"AF Cam");
    CVistrelVideoDlg* overlay = Open(2, u"Plain Cam");
    ASSERT_TRUE(main && overlay);
    preview_->Rotate(2, 90);
    EXPECT_EQ(overlay->RenderState().rotation, 0);
    preview_->Rotate(1, -90);
    EXPECT_EQ(main->RenderState().rotation, 270);
    EXPECT_TRUE(preview_->GetView(0)->quarterTurn);
    // Through the dialog an angle of 0 sets the view upright instead of turning it by nothing.
    preview_->Rotate(1, 0);
    EXPECT_EQ(main->RenderState().rotation, 0);
    EXPECT_FALSE(preview_->GetView(0)->quarterTurn);

    preview_->Mirror(1, 2);
    auto* window = platform::ui::QtWindow::from(main->GetSafeHwnd());
    // Waits for three further presents, so the picture examined is not one drawn before the mirror
    // took effect.
    const int seen = window->present_count();
    ASSERT_TRUE(uitest::PumpUntil([&] { return window->present_count() >= seen + 3; }, 30000));
    const QImage picture = window->picture();
    ASSERT_FALSE(picture.isNull());
    // A quarter of the way in is the middle of a top quadrant, well clear of the borders where
    // colours blend.
    const QRgb left = picture.pixel(picture.width() / 4, picture.height() / 4);
    const QRgb right = picture.pixel(3 * picture.width() / 4, picture.height() / 4);
    // Wide thresholds instead of exact colours leave room for losses in MJPG compression and
    // scaling.
    EXPECT_GT(qGreen(left), 200);
    EXPECT_LT(qRed(left), 60);
    EXPECT_GT(qRed(right), 200);
    EXPECT_LT(qGreen(right), 60);
}

}  // namespace
