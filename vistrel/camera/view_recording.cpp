// The camera view's share of a recording and of a photo: the driving view
// composes every camera into the encoder's frame and queues it; a photo is
// the composed picture written as a JPEG, PNG or BMP file.
#include "pixolt.h"
#include "vistrel/camera/media_file_name.h"
#include "vistrel/camera/vistrel_video_dlg.h"
#include "vistrel/shell_ui/msg_box.h"
#include "vistrel/shell_core/string_ids.h"

namespace {

constexpr int kJpegQuality = 75;
constexpr int kDpi = 96;
constexpr int kNoFrameYet = -99;
constexpr int kUnsupportedFormat = 9;

}  // namespace

int CVistrelVideoDlg::StartupRecord(encoder_handle encoder, int frame_rate) {
    JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelVideoDlg::StartupRecord Start");
    {
        std::lock_guard lock(record_lock_);
        encoder_ = encoder;
        record_rate_ = frame_rate;
    }
    JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelVideoDlg::StartupRecord end");
    return 0;
}

int CVistrelVideoDlg::StartRecord(int drives, float left, float right, float top, float bottom) {
    JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelVideoDlg::StartRecord Start");
    SetViewRect(left, right, top, bottom);
    {
        std::lock_guard lock(record_lock_);
        grid_ = FrameGrid(record_rate_);
    }
    first_encoded_ms_.store(0);
    encoded_until_ms_.store(0);
    drives_recording_.store(drives);
    recording_.store(1);
    JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelVideoDlg::StartRecord end");
    return 0;
}

// The encoder is cleaned up right after this: a compose or encode step still
// running on the decoder thread is waited for, and none starts afterwards.
int CVistrelVideoDlg::StopRecord() {
    JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelVideoDlg::StopRecord start");
    recording_.store(0);
    {
        std::lock_guard lock(record_lock_);
        encoder_ = nullptr;
    }
    JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelVideoDlg::StopRecord end");
    return 0;
}

// Decoder thread, after every decoded frame whether or not its render worked.
// Each recorded frame takes the time of the frame slot that the driving
// frame's capture time falls in; a frame whose slot is taken is not composed.
void CVistrelVideoDlg::ComposeAndEncode(int64_t msec) {
    if (!recording_.load() || !drives_recording_.load())
        return;
    std::lock_guard lock(record_lock_);
    if (!encoder_ || !recording_.load())
        return;
    const std::optional<FrameGrid::Slot> slot = grid_.Place(msec);
    if (!slot)
        return;
    video_frame* composed = nullptr;
    if (int r = JGL_Blend(renderer_, &composed))
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::dec_callback::JGL_Blend error : %d", r);
    if (!composed)
        return;
    if (int r = ENC_Video_Encode(encoder_, slot->ms, composed, 0)) {
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::dec_callback::ENC_Video_Encode error : %d", r);
        return;
    }
    grid_.Take(*slot);
    first_encoded_ms_.store(grid_.First());
    encoded_until_ms_.store(grid_.End());
}

int CVistrelVideoDlg::GrabMerge(int format, const std::u16string& folder, int width, int height) {
    JUL_Log_PrintW(log_, LOG_LEVEL_INFO, u"CVistrelVideoDlg::GrabMerge start :%d, %s, %d, %d", format,
                   folder.c_str(), width, height);
    if (!first_frame_.load()) {
        // The first good render asks the main dialog for the photo again.
        JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelVideoDlg::GrabMerge::video frame not avalible");
        grab_pending_.store(1);
        JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelVideoDlg::GrabMerge end : %d", kNoFrameYet);
        return kNoFrameYet;
    }
    uint8_t* rgb = nullptr;
    int result = JGL_Capture(renderer_, -1, &width, &height, &rgb, 0);
    if (result)
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::GrabMerge::JGL_Capture2 error %d", result);
    else
        result = WritePhoto(format, folder, width, height, rgb);
    JUL_Free(rgb);
    if (result) {
        auto* main = dynamic_cast<platform::ui::CDialogBase*>(window());
        ShowMsgBox(main ? main->GetSafeHwnd() : GetSafeHwnd(), nullptr, IDS_PHOTO_ERROR, IDS_TIPS, 0);
    }
    JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelVideoDlg::GrabMerge end : %d", result);
    return result;
}

int CVistrelVideoDlg::WritePhoto(int format, const std::u16string& folder, int width, int height,
                                 const uint8_t* rgb) {
    static const char16_t* const kExtensions[] = {u".jpg", u".png", u".bmp"};
    if (format < 0 || format > 2) {
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::GrabMerge::unsupport format : %d", format);
        return kUnsupportedFormat;
    }
    const std::u16string file = MediaFileName(folder, kExtensions[format]);
    int result = 0;
    switch (format) {
    case 0:
        result = JIL_DIB_To_JPEG(image_, JIL_DIB_RGB24, width, height, rgb, file.c_str(), kJpegQuality, kDpi, kDpi);
        break;
    case 1:
        result = JIL_DIB_To_PNG(image_, JIL_DIB_RGB24, width, height, rgb, file.c_str(), kDpi, kDpi);
        break;
    default:
        result = JIL_DIB_To_BMP(image_, JIL_DIB_RGB24, width, height, rgb, file.c_str(), kDpi, kDpi);
        break;
    }
    if (result)
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::GrabMerge::dib write to file error %d", result);
    return result;
}
