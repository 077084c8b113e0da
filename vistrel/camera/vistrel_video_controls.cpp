// The view's picture controls: camera properties through the capture
// library, autofocus through the camera's extension unit, and the rendering
// state (rotation, mirror, effect, crop, zoom, pan) the next frame takes up.
#include <algorithm>
#include <cstring>

#include "vistrel/camera/view_requests.h"
#include "vistrel/camera/vistrel_video_dlg.h"

namespace {

// The vendor property set of the autofocus extension unit.
const GUID kXuPropertySet = {0x63610682, 0x5070, 0x49AB, {0xB8, 0xCC, 0xB3, 0x85, 0x5E, 0x8D, 0x22, 0x1D}};
constexpr uint32_t kAfProperty = 18;
constexpr int kAfLength = 6;
// Byte 2 is the mode: 1 continuous, 2 single, 0 in a read request.
constexpr uint8_t kSetAfc[kAfLength] = {0x7A, 0x21, 0x01, 0x00, 0xA7, 0x00};
// Differs from the other two commands in byte 2 alone.
constexpr uint8_t kSetAfs[kAfLength] = {0x7A, 0x21, 0x02, 0x00, 0xA7, 0x00};
constexpr uint8_t kReadAf[kAfLength] = {0x7A, 0x21, 0x00, 0x00, 0xA7, 0x00};

// Zoom in percent, where 100 is the picture as it comes; 40 steps of 10 lead from the smallest to
// the largest.
constexpr int kMinScale = 100;
constexpr int kMaxScale = 500;
constexpr int kScaleStep = 10;

// The name serves the log lines only; the id is what reaches the capture library.
struct Control {
    control_id id;
    const char* name;
};

// Properties 1, 2 and 3 of a property request.
const Control kControls[] = {{CTRL_Focus, "CTRL_Focus"}, {CTRL_Exposure, "CTRL_Exposure"},
                             {AMP_WhiteBalance, "AMP_WhiteBalance"}};

// Hands the library a local copy, so the shared command constants stay out of its reach. The array
// reference makes the compiler refuse a command of any other length. Returns the library's result,
// 0 for success.
int Send(device_handle device, const uint8_t (&command)[kAfLength]) {
    uint8_t buffer[kAfLength];
    std::memcpy(buffer, command, kAfLength);
    return JDL_SendInstruct(device, &kXuPropertySet, kAfProperty, buffer, kAfLength);
}

}  // namespace

// Asks the camera for its focus mode and takes a successful answer as proof that the extension
// unit exists. af_extension_ then decides what SetFocusMode and SendDeviceInstruct may send. With
// a null record nothing is asked and the unit counts as absent. A reply with a mode other than 1
// or 2 leaves the record's mode as the caller set it.
void CVistrelVideoDlg::ReadAutoFocus(AutoFocusRecord* autofocus) {
    af_extension_ = false;
    if (!autofocus)
        return;
    uint8_t reply[kAfLength];
    std::memcpy(reply, kReadAf, kAfLength);
    if (JDL_RecvInstruct(device_, &kXuPropertySet, kAfProperty, reply, kAfLength) != JDL_OK) {
        autofocus->available = false;
        return;
    }
    autofocus->available = true;
    af_extension_ = true;
    if (reply[2] == 1 || reply[2] == 2)
        autofocus->mode = reply[2];
}

// Property 0 is the focus mode and ignores the automatic flag; 1 to 3 pick an entry of kControls,
// so property 2 is kControls[1], the exposure. Other numbers change nothing and return 0. A
// failure is logged and its code returned.
int CVistrelVideoDlg::SetProValue(int property, int value, int automatic) {
    JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelVideoDlg::SetProValue enter");
    int result = 0;
    if (property == 0) {
        result = SetFocusMode(value);
    } else if (property >= 1 && property <= 3) {
        const Control& c = kControls[property - 1];
        if (automatic) {
            result = JDL_SetControlPropertyAuto(device_, c.id);
            if (result)
                JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "JDL_SetControlPropertyAuto %s : %d", c.name, result);
        } else {
            result = JDL_SetControlPropertyManual(device_, c.id, value);
            if (result)
                JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "JDL_SetControlPropertyManual %s : value: %d, %d", c.name,
                               value, result);
            else
                JUL_Log_PrintA(log_, LOG_LEVEL_TRACE, "JDL_SetControlPropertyManual %s value : %d", c.name, value);
        }
    }
    JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelVideoDlg::SetProValue end : %d", result);
    return result;
}

// 0 continuous, 1 single. A camera without the extension unit knows only its
// own automatic focus.
int CVistrelVideoDlg::SetFocusMode(int value) {
    // Single focus needs the unit: without it the request is logged, no control is touched and 0
    // is returned.
    if (!af_extension_ && value != 0) {
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "SetProValue AF error af-type : %d", int(af_extension_));
        return 0;
    }
    // The camera's own automatic focus is switched on first in both modes. A failure here is
    // logged but does not keep the unit's command from being sent, whose result is then the one
    // returned.
    const int result = JDL_SetControlPropertyAuto(device_, CTRL_Focus);
    if (result)
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "JDL_SetControlPropertyAuto CTRL_Focus : %d", result);
    if (!af_extension_ || (value != 0 && value != 1))
        return result;
    const int sent = Send(device_, value == 0 ? kSetAfc : kSetAfs);
    if (sent)
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, value == 0 ? "JDL_SendInstruct _set_afc : %d"
                                                         : "JDL_SendInstruct _set_afs : %d",
                       sent);
    return sent;
}

void CVistrelVideoDlg::SendDeviceInstruct() {
    // Cameras without the unit are passed over silently, so the request can go to every view.
    if (af_extension_ && device_)
        Send(device_, kSetAfs);
}

// ---- Rendering state ------------------------------------------------------

void CVistrelVideoDlg::SetRotation(int angle, bool absolute) {
    // Adding 360 before the remainder keeps a left turn from going negative: from 0, a turn of -90
    // gives 270. An absolute angle is stored as given.
    std::lock_guard lock(state_lock_);
    params_.rotation = absolute ? angle : (params_.rotation + angle + 360) % 360;
}

int CVistrelVideoDlg::Mirror(int bits) {
    // Toggles the given flags: if one of them is set, all of them are cleared. The stored angle is
    // reversed with each call, so a quarter turn of 90 becomes 270 and a second call brings it
    // back.
    std::lock_guard lock(state_lock_);
    if (params_.flip & bits)
        params_.flip &= ~bits;
    else
        params_.flip |= bits;
    // A mirrored picture turns the other way round.
    params_.rotation = 360 - params_.rotation;
    return 0;
}

int CVistrelVideoDlg::SetEffect(int mode, int argument) {
    std::lock_guard lock(state_lock_);
    // The low 16 bits hold the effect and the high 16 the beauty argument, so the argument is
    // masked off before comparing.
    const int current = params_.filter & 0xFFFF;
    // Beauty is not laid over another filter.
    if (mode == EffectBeauty && current >= EffectEmboss && current <= EffectBlackWhite)
        return 0;
    // An argument of 0 switches beauty off and goes back to the plain picture. The shift is done
    // unsigned, so a large argument cannot overflow a signed int.
    if (mode == EffectBeauty)
        params_.filter = argument ? int32_t(uint32_t(EffectBeauty) | uint32_t(argument) << 16) : EffectPlain;
    else
        params_.filter = mode;
    return 0;
}

int CVistrelVideoDlg::SetAspect(int mode, int width, int height) {
    // The three crop values change under one lock, so a frame never mixes an old mode with a new
    // size.
    std::lock_guard lock(state_lock_);
    params_.crop_mode = mode;
    params_.crop_width = width;
    params_.crop_height = height;
    return 0;
}

int CVistrelVideoDlg::SetScale(bool zoom_in, bool reset) {
    std::lock_guard lock(state_lock_);
    if (reset) {
        // The renderer's limit is dropped too and comes back through SetRenderLimits after the
        // next good render.
        params_.scale = kMinScale;
        min_scale_ = 0;
        return 0;
    }
    params_.scale += zoom_in ? kScaleStep : -kScaleStep;
    if (params_.scale >= kMaxScale) {
        params_.scale = kMaxScale;
        JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelVideoDlg::SetScale::Bigest");
    } else if (params_.scale <= kMinScale) {
        params_.scale = kMinScale;
        JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelVideoDlg::SetScale::smalleast");
    }
    // The renderer's own limit may lie above 100 and is applied last: with a limit of 150, zooming
    // out from 150 gives 140 and is put back to 150.
    if (params_.scale < min_scale_) {
        params_.scale = min_scale_;
        JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelVideoDlg::SetScale::Reset smalleast : %d", min_scale_);
    }
    return 0;
}

int CVistrelVideoDlg::Pan(int dx, int dy, bool reset) {
    std::lock_guard lock(state_lock_);
    if (reset) {
        params_.offset_x = params_.offset_y = 0;
        max_pan_[0] = max_pan_[1] = 0;
        return 0;
    }
    // With a limit of 40 and an offset of 30, a move of 20 stops at 40. While the limit is 0, as
    // after a reset, the picture cannot leave the middle.
    params_.offset_x = std::clamp(params_.offset_x + dx, -max_pan_[0], max_pan_[0]);
    params_.offset_y = std::clamp(params_.offset_y + dy, -max_pan_[1], max_pan_[1]);
    return 0;
}

void CVistrelVideoDlg::ResetOrientation() {
    std::lock_guard lock(state_lock_);
    params_.rotation = 0;
    params_.flip = 0;
}

// A largest pan of 0 also takes the picture back to the middle.
void CVistrelVideoDlg::SetRenderLimits(int min_scale, int max_pan_x, int max_pan_y) {
    std::lock_guard lock(state_lock_);
    // Negative pans are raised to 0, because std::clamp in Pan needs a lower bound that is not
    // above the upper one.
    min_scale_ = min_scale;
    max_pan_[0] = std::max(0, max_pan_x);
    max_pan_[1] = std::max(0, max_pan_y);
    if (max_pan_[0] == 0)
        params_.offset_x = 0;
    if (max_pan_[1] == 0)
        params_.offset_y = 0;
}

render_params CVistrelVideoDlg::RenderState() const {
    // Returns a copy taken under the lock, so the caller reads one consistent state.
    std::lock_guard lock(state_lock_);
    return params_;
}
