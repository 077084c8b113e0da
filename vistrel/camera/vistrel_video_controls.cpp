// The picture state of one camera view: crop to an aspect, zoom, pan and
// rotation, set on the user-interface thread and taken up by the decoder
// thread with the next frame.
#include <algorithm>

#include "vistrel/camera/vistrel_video_dlg.h"

int CVistrelVideoDlg::SetAspect(int mode, int width, int height) {
    std::lock_guard lock(state_lock_);
    params_.crop_mode = mode;
    params_.crop_width = width;
    params_.crop_height = height;
    return 0;
}

int CVistrelVideoDlg::SetScale(bool zoom_in, bool reset) {
    std::lock_guard lock(state_lock_);
    int& scale = params_.scale;
    if (reset) {
        scale = 100;
        min_scale_ = 0;
        return 0;
    }
    scale += zoom_in ? 10 : -10;
    if (zoom_in && scale >= 500) {
        scale = 500;
        JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelVideoDlg::SetScale::Bigest");
    } else if (!zoom_in && scale <= 100) {
        scale = 100;
        JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelVideoDlg::SetScale::smalleast");
    }
    // The renderer knows how far out the picture still fills the view.
    if (scale < min_scale_) {
        scale = min_scale_;
        JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelVideoDlg::SetScale::Reset smalleast : %d", scale);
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
    params_.offset_x = std::clamp(params_.offset_x + dx, -max_pan_[0], max_pan_[0]);
    params_.offset_y = std::clamp(params_.offset_y + dy, -max_pan_[1], max_pan_[1]);
    return 0;
}

void CVistrelVideoDlg::SetRotation(int angle, bool absolute) {
    std::lock_guard lock(state_lock_);
    params_.rotation = absolute ? angle : (params_.rotation + angle + 360) % 360;
}

render_params CVistrelVideoDlg::RenderState() const {
    std::lock_guard lock(state_lock_);
    return params_;
}
