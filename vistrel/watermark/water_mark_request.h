// What a camera view hands to the watermark window: the still it shows, the
// renderer parameters it draws with and where the chosen layout's id goes.
// The view, the preview host, the main dialog and the editor share this one
// record; the names follow the view's side ("watermark id", "ids in use")
// where the editor's side calls them the uuid text and the uuid list.
#pragma once
#include <string>
#include <vector>

#include "harnet.h"
#include "morvane.h"
#include "pentrel.h"
#include "platform/win/types.h"
#include "vistrel/shell_ui/control_wnd.h"

class CVistrelVideoDlg;

struct WaterMarkRequest {
    CVistrelVideoDlg* view = nullptr;  // null once the view has let the request go
    HWND owner = nullptr;              // the main dialog: the editor's parent
    renderer_handle renderer = nullptr;  // the editor's own, written by its Startup
    JUL_LOG log = nullptr;
    int cameraId = 0;
    video_frame* stillFrame = nullptr;
    d3d9_shared_surface* stillShared = nullptr;
    int aspectX = 0;
    int aspectY = 0;
    // The view's 64-character watermark id, written in place by the editor.
    char16_t* waterMarkId = nullptr;
    render_params params{};
    // The editor's own label manager, created by its Startup.
    label_handle labels = nullptr;
    std::vector<std::u16string> idsInUse;
    int windowWidth = 0;   // the size params refers to
    int windowHeight = 0;
    bool allowOpenGL = false;
    // What the editor's picture control presents: its renderer, camera and
    // picture size.
    RenderTarget target;
};
