// The camera view's side of the watermark: a still of the camera for the
// editor, the editor's run on the user-interface thread, and the chosen
// layout turned into the view's labels.
#include <QCoreApplication>
#include <QTimer>

#include "vistrel/camera/vistrel_video_dlg.h"
#include "vistrel/camera/water_mark_hand_off.h"
#include "vistrel/shell_core/lang_string.h"
#include "vistrel/shell_core/private_messages.h"
#include "vistrel/watermark/editor_free_flag.h"
#include "vistrel/watermark/vistrel_water_mark.h"
#include "vistrel/watermark/water_mark_request.h"

namespace {

// Ratios x 100 of the side-by-side and quadrant layouts.
int LayoutRatio(int layout) { return layout == 1 ? 88 : layout == 2 ? 177 : 0; }

}  // namespace

void FitStillSize(int layout, int* width, int* height) {
    const int ratio = LayoutRatio(layout);
    if (ratio == 0 || *width <= 0 || *height <= 0)
        return;
    // For a width w the heights h with trunc(100 w / h) == ratio lie in
    // (100 w / (ratio + 1), 100 w / ratio]; the largest one within the frame
    // is the first a downward search would meet.
    for (int64_t w = *width; w >= 1; --w) {
        const int64_t h = std::min<int64_t>(*height, 100 * w / ratio);
        if (h >= 1 && h * (ratio + 1) > 100 * w) {
            *width = int(w);
            *height = int(h);
            return;
        }
    }
}

QString WaterMarkSkinFile(int lang_type) {
    switch (lang_type) {
    case 0: return QStringLiteral("WaterMark.xml");
    case 1: return QStringLiteral("WaterMark-traditional.xml");
    case 3: return QStringLiteral("WaterMark-russian.xml");
    default: return QStringLiteral("WaterMark-en.xml");
    }
}

void CVistrelVideoDlg::EnableWaterMark(bool on) {
    if (water_mark_id_[0] || !on) {
        labels_on_.store(on ? 1 : 0);
        return;
    }
    // The flag is taken before the request goes out, so that a second
    // request meanwhile opens no second editor.
    if (!TakeWaterMarkEditor())
        return;
    if (!notify_ || !notify_->post(WM_MSG_WATERMARK, WPARAM(number_), 0))
        ReleaseWaterMarkEditor();
}

void CVistrelVideoDlg::WaterMark(int aspect_x, int aspect_y, int frame_width, int frame_height,
                                 const std::vector<std::u16string>& ids_in_use, int layout, bool allow_opengl) {
    if (!first_frame_.load() || !renderer_ || water_mark_window_ || water_mark_request_) {
        ReleaseWaterMarkEditor();
        return;
    }
    ViewRect rect;
    {
        std::lock_guard lock(state_lock_);
        rect = rect_;
    }
    const float position[4] = {rect.left, rect.top, rect.right, rect.bottom};
    JGL_SetCameraPoistion(renderer_, number_, position);
    int width = frame_width, height = frame_height;
    FitStillSize(layout, &width, &height);
    // A view or frame without a size has no still to show.
    if (width <= 0 || height <= 0 || this->width() <= 0 || this->height() <= 0) {
        ReleaseWaterMarkEditor();
        return;
    }
    uint8_t* pixels = nullptr;
    if (int r = JGL_Capture(renderer_, number_, &width, &height, &pixels, 0)) {
        ReleaseWaterMarkEditor();
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::WaterMark::JGL_Capture error %d", r);
        return;
    }
    if (!SizeStillDecoder(width, height)) {
        JUL_Free(pixels);
        ReleaseWaterMarkEditor();
        return;
    }
    std::unique_ptr<WaterMarkRequest> request = MakeWaterMarkRequest(width, height);
    request->aspectX = aspect_x;
    request->aspectY = aspect_y;
    request->idsInUse = ids_in_use;
    request->allowOpenGL = allow_opengl;
    const int stride = ((width * 24 + 31) / 32) * 4;
    const int r = DEC_Video_FillFrame(still_decoder_, width, height, stride, FRAME_PIXEL_RGB24, pixels,
                                      &request->stillFrame);
    JUL_Free(pixels);
    if (r != 0) {
        ReleaseWaterMarkEditor();
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::WaterMark::DEC_Video_FillFrame error %d", r);
        return;
    }
    // The editor runs from the event loop rather than inside this call, so
    // that closing this view while it is open never returns into a view
    // that has gone.
    water_mark_request_ = std::move(request);
    QTimer::singleShot(0, qApp, [view = QPointer<CVistrelVideoDlg>(this)] { RunWaterMarkWindow(view); });
}

// The still decoder scales whatever it is given to its own frame size; a
// side-by-side or quadrant still of another shape would come out stretched,
// so the decoder is started again at the still's size (its frames must have
// even sides: at most one column and row less).
bool CVistrelVideoDlg::SizeStillDecoder(int width, int height) {
    const int even_width = width & ~1, even_height = height & ~1;
    const video_frame* frame = still_shared_ ? still_shared_->frame : nullptr;
    if (frame && frame->width == even_width && frame->height == even_height)
        return true;
    DEC_Video_Cleanup(still_decoder_);
    still_shared_ = nullptr;
    if (int r = DEC_Video_Startup(still_decoder_, even_width, even_height, even_width, even_height, nullptr, nullptr,
                                  &still_shared_)) {
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::WaterMark::DEC_Video_Startup error %d", r);
        return false;
    }
    return true;
}

std::unique_ptr<WaterMarkRequest> CVistrelVideoDlg::MakeWaterMarkRequest(int width, int height) {
    auto request = std::make_unique<WaterMarkRequest>();
    request->view = this;
    if (auto* owner = dynamic_cast<platform::ui::CDialogBase*>(window()))
        request->owner = owner->GetSafeHwnd();
    request->log = log_;
    request->cameraId = number_;
    request->stillShared = still_shared_;
    request->waterMarkId = water_mark_id_;
    request->params.scale = 100;
    request->params.crop_width = width;
    request->params.crop_height = height;
    request->windowWidth = this->width();
    request->windowHeight = this->height();
    return request;
}

void CVistrelVideoDlg::RunWaterMarkWindow(QPointer<CVistrelVideoDlg> view) {
    if (!view || !view->water_mark_request_)
        return;
    std::unique_ptr<WaterMarkRequest> request = std::move(view->water_mark_request_);
    QPointer<CVistrelWaterMark> window = new CVistrelWaterMark(WaterMarkSkinFile(LangType));
    view->water_mark_window_ = window;
    constexpr DWORD kStyle = WS_POPUP | WS_VISIBLE;
    if (window->Create(request->owner, QStringLiteral("水印"), kStyle, WS_EX_WINDOWEDGE) &&
        window->Startup(request.get()) == 0)
        window->ShowModal();
    ReleaseWaterMarkEditor();
    delete window.data();
    if (view)
        view->water_mark_window_ = nullptr;
}

// The view goes or restarts: an open editor lets go of the still now, and a
// request not yet taken up is dropped.
void CVistrelVideoDlg::CloseWaterMarkWindow() {
    if (water_mark_window_)
        water_mark_window_->CloseForView();
    if (water_mark_request_) {
        water_mark_request_.reset();
        ReleaseWaterMarkEditor();
    }
}

void CVistrelVideoDlg::ApplyWaterMark(const WaterMarkItem& item) {
    if (!water_mark_id_[0] || std::u16string_view(item.uuid) != std::u16string_view(water_mark_id_))
        return;
    water_mark_ = item;
    JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "labeltext size : %d  labeltimesize : %d, labelpicsize : %d",
                   water_mark_.text.text.size, water_mark_.time.text.size, water_mark_.pic.picture.width);
    const struct {
        int id;
        bool on;
        const label_params* params;
    } parts[] = {{1, water_mark_.textCheck, &water_mark_.text},
                 {2, water_mark_.picCheck, &water_mark_.pic},
                 {3, water_mark_.timeCheck, &water_mark_.time}};
    for (const auto& part : parts) {
        Label_Remove(labels_, part.id);
        if (part.on)
            Label_Add(labels_, part.id, part.params, false, nullptr);
    }
}

bool CVistrelVideoDlg::RemoveWaterMark(const WaterMarkItem& item) {
    if (!water_mark_id_[0] || std::u16string_view(item.uuid) != std::u16string_view(water_mark_id_))
        return false;
    Label_Remove(labels_, -1);
    water_mark_id_[0] = 0;
    return true;
}

CVistrelWaterMark* CVistrelVideoDlg::WaterMarkWindow() const { return water_mark_window_.data(); }
