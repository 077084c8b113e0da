// The preview's recording: the H.264 encoder whose frame the renderer
// composes into, the microphone, the AAC encoder and the MP4 muxer, and the
// two callbacks that carry sound into the encoder and packets into the file.
#include <algorithm>
#include <chrono>

#include "vistrel/camera/camera_err.h"
#include "vistrel/camera/media_file_name.h"
#include "vistrel/camera/vistrel_preview_dlg.h"
#include "vistrel/camera/vistrel_video_dlg.h"
#include "vistrel/shared/app_folders.h"
#include "vistrel/shell_core/private_messages.h"

namespace {

constexpr int kRateControlMode = RC_MODE_CBR;  // an average bit rate in kbit/s
constexpr int kRateControlKbps = 3500;
constexpr int kComposedWidth = 1920;
constexpr int kComposedHeight = 1080;
constexpr int kMaxPipWidth = 4000;
constexpr int kMaxPipHeight = 3000;
constexpr uint32_t kAudioTimeoutSeconds = 15;
// How long a stop waits for sound still on its way from the microphone.
constexpr auto kSoundCatchUp = std::chrono::seconds(1);

}  // namespace

void CVistrelPreviewDlg::Notify(UINT msg, WPARAM wparam, LPARAM lparam) {
    if (notify_)
        notify_->post(msg, wparam, lparam);
}

int CVistrelPreviewDlg::CheckRecordRes() const {
    if (layout_ != LayoutPip || views_.empty())
        return CAMERA_OK;
    const ViewEntry& main = *views_[0];
    return main.width > kMaxPipWidth || main.height > kMaxPipHeight ? CAMERA_ERR_RECORD_SIZE : CAMERA_OK;
}

// Automatic first when asked; a hardware encoder that will not start gives
// way to the software one.
void CVistrelPreviewDlg::StartVideoEncoder(int width, int height, int frame_rate, bool hardware_first) {
    videoEncoder_ = ENC_Video_Create(hardware_first ? VIDEO_CODEC_TYPE_AUTO : VIDEO_CODEC_TYPE_SOFTWARE, log_);
    if (!videoEncoder_) {
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelPreviewDlg::StartupRecord::ENC_Video_Create error");
        throw CAMERA_ERR_CREATE;
    }
    const int type = ENC_Video_GetEncodec(videoEncoder_);
    JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelPreviewDlg::StartupRecord width : %d, height: %d, fps: %d", width,
                   height, frame_rate);
    int r = ENC_Video_Startup(videoEncoder_, width, height, frame_rate, kRateControlMode, kRateControlKbps,
                              &OnEncodedFrame, this, &sharedFrame_);
    if (r == 0)
        return;
    JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelPreviewDlg::StartupRecord::ENC_Video_Startup(%d) error %d", type, r);
    if (type == VIDEO_CODEC_TYPE_SOFTWARE)
        throw CAMERA_ERR_ENCODER_START;
    ENC_Video_Delete(&videoEncoder_);
    if (!(videoEncoder_ = ENC_Video_Create(VIDEO_CODEC_TYPE_SOFTWARE, log_))) {
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelPreviewDlg::StartupRecord::ENC_Video_Create error");
        throw CAMERA_ERR_SOFT_ENCODER;
    }
    if ((r = ENC_Video_Startup(videoEncoder_, width, height, frame_rate, kRateControlMode, kRateControlKbps,
                               &OnEncodedFrame, this, &sharedFrame_))) {
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelPreviewDlg::StartupRecord::ENC_Video_Startup error %d", r);
        throw CAMERA_ERR_ENCODER_START;
    }
}

int CVistrelPreviewDlg::StartupRecord(int container, std::u16string* folder, int* out_width, int* out_height,
                                      bool hardware_first) {
    JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelPreviewDlg::StartupRecord enter");
    int result = CAMERA_OK;
    try {
        if (!started_ || views_.empty())
            throw CAMERA_ERR_FAILED;
        const ViewEntry& main = *views_[0];
        int width = kComposedWidth, height = kComposedHeight;
        if (layout_ == LayoutPip) {
            if (CheckRecordRes()) {
                JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelPreviewDlg::StartupRecord::error res : %d * %d",
                               main.width, main.height);
                throw CAMERA_ERR_RECORD_SIZE;
            }
            width = main.width;
            height = main.height;
        }
        *out_width = width;
        *out_height = height;
        StartVideoEncoder(width, height, main.frameRate, hardware_first);
        if (container != MUXER_TYPE_MP4) {
            JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelPreviewDlg::StartupRecord:: unsupport format %d", container);
            throw CAMERA_ERR_FAILED;
        }
        *folder = MediaFileName(*folder, u".mp4");
        if (int r = JGL_SetMainCamera(renderer_, main.cameraId)) {
            JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelPreviewDlg::StartupRecord::DIZ_SetMainCamera error %d", r);
            throw CAMERA_ERR_SETUP;
        }
        if (int r = JGL_EnableBlend(renderer_, sharedFrame_, 0)) {
            JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelPreviewDlg::StartupRecord::DIZ_EnableBlend error %d", r);
            throw CAMERA_ERR_ENCODER_START;
        }
        blending_ = true;
        if (!(audioDevice_ = JDL_Create(log_))) {
            JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelPreviewDlg::StartupRecord::RUZ_Create error");
            throw CAMERA_ERR_CREATE;
        }
        if (int r = JDL_Startup(audioDevice_)) {
            JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelPreviewDlg::StartupRecord::RUZ_Startup error %d", r);
            throw CAMERA_ERR_SETUP;
        }
        if (auto* parent = dynamic_cast<platform::ui::CDialogBase*>(parentWidget()))
            notify_ = parent->Handle();
        for (auto& entry : views_)
            entry->view->StartupRecord(videoEncoder_, main.frameRate);
        recordReady_.store(1);
    } catch (CCameraErr code) {
        result = code;
        ReleaseRecording();
    }
    JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelPreviewDlg::StartupRecord end : %d", result);
    return result;
}

// Sound comes only from a microphone that is on; without one the file has
// no sound track at all, since an empty one helps no player.
void CVistrelPreviewDlg::StartSound(const RecordParams& params, audio_format* sound) {
    if (!(audioEncoder_ = ENC_Audio_Create(AUDIO_CODEC_AAC, log_))) {
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelPreviewDlg::StartupRecord::ENC_Audio_Create error");
        throw CAMERA_ERR_CREATE;
    }
    device_format wanted{};
    wanted.kind = DEVICE_AUDIO;
    wanted.name[params.audioDeviceKey.copy(wanted.name, 127)] = 0;
    wanted.format = FORMAT_PCM;
    if (int r = JDL_Open(audioDevice_, &wanted, &OnAudioFrame, this, kAudioTimeoutSeconds)) {
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelPreviewDlg::StartupRecord::RUZ_Open error %d", r);
        throw CAMERA_ERR_OPEN;
    }
    audioOpen_ = true;
    *sound = {MUXER_AUDIO_AAC, wanted.audio.channels, wanted.audio.bits, wanted.audio.samplerate};
}

void CVistrelPreviewDlg::PlaceViewsForRecording() {
    for (size_t i = 0; i < views_.size(); ++i) {
        ViewEntry& e = *views_[i];
        const int drives = i == 0 ? 1 : 0;
        if (layout_ == LayoutSideBySide) {
            if (views_.size() == 1)
                e.view->StartRecord(1, 0, 1, 0, 1);
            else if (i < 2)
                e.view->StartRecord(drives, i == 0 ? 0.0f : 0.5f, i == 0 ? 0.5f : 1.0f, 0, 1);
        } else if (layout_ == LayoutPip && i == 0) {
            e.view->StartRecord(1, 0, 1, 0, 1);
        } else {
            e.view->StartRecord(drives, float(e.left), float(e.right), float(e.top), float(e.bottom));
        }
    }
}

void CVistrelPreviewDlg::OpenMuxer(const RecordParams& params, const audio_format* sound) {
    const int rate = views_.empty() ? 0 : views_[0]->frameRate;
    const video_format picture{MUXER_VIDEO_H264, params.width, params.height, rate};
    std::lock_guard lock(writeLock_);
    bytesWritten_ = 0;
    writeFailed_ = false;
    if (!(muxer_ = MUXER_Create(MUXER_TYPE_MP4, log_))) {
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelPreviewDlg::StartupRecord::MUXER_Create error");
        throw CAMERA_ERR_CREATE;
    }
    std::u16string info_folder;
    GetAppInfoPath(&info_folder);
    if (!recordingNote_.Begin(info_folder, params.fileName))
        JUL_Log_PrintA(log_, LOG_LEVEL_WARNING, "CVistrelPreviewDlg::StartupRecord::RecordingNote error");
    if (int r = MUXER_Startup(muxer_, params.fileName.c_str(), &picture, sound)) {
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelPreviewDlg::StartupRecord::MUX_Startup error %d", r);
        throw CAMERA_ERR_MUXER_START;
    }
}

void CVistrelPreviewDlg::RunSound(const audio_format& sound) {
    if (int r = ENC_Audio_Startup(audioEncoder_, sound.channels, sound.bits, sound.samplerate, &OnEncodedFrame, this)) {
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelPreviewDlg::StartupRecord::ENC_Audio_Startup error %d", r);
        throw CAMERA_ERR_AUDIO_START;
    }
    soundOn_.store(1);
    if (int r = JDL_Run(audioDevice_)) {
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelPreviewDlg::StartupRecord::RUZ_Run error %d", r);
        throw CAMERA_ERR_FAILED;
    }
}

int CVistrelPreviewDlg::StartRecord(const RecordParams& params) {
    JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelPreviewDlg::StartRecord enter");
    int result = CAMERA_OK;
    audioEnabled_.store(params.audioEnabled ? 1 : 0);
    audioErrPosted_.store(0);
    try {
        if (!recordReady_.load())
            throw CAMERA_ERR_FAILED;
        const bool with_sound = params.audioEnabled && !params.audioDeviceKey.empty();
        audio_format sound{};
        if (with_sound)
            StartSound(params, &sound);
        OpenMuxer(params, with_sound ? &sound : nullptr);
        driver_.store(views_.empty() ? nullptr : views_[0]->view);
        heldSound_.clear();
        {
            std::lock_guard lock(soundLock_);
            newestSound_ = 0;
        }
        soundFormat_ = sound;
        soundFrames_ = 0;
        if (with_sound)
            RunSound(sound);
        PlaceViewsForRecording();
        recording_ = true;
        recordWidth_ = params.width;
        recordHeight_ = params.height;
    } catch (CCameraErr code) {
        result = code;
        ReleaseSound();
        CloseMuxer();
    }
    JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelPreviewDlg::StartRecord end : %d", result);
    return result;
}

// The microphone stops before its encoder goes, and the encoder's last
// packets are written while the muxer is still open.
void CVistrelPreviewDlg::ReleaseSound() {
    soundOn_.store(0);
    if (audioOpen_) {
        JDL_Stop(audioDevice_);
        JDL_Close(audioDevice_);
        audioOpen_ = false;
    }
    if (audioEncoder_)
        ReleaseHeldSound();
    heldSound_.clear();
    driver_.store(nullptr);
    if (audioEncoder_) {
        ENC_Audio_Cleanup(audioEncoder_);
        ENC_Audio_Delete(&audioEncoder_);
    }
}

// A microphone hands its sound on some time after capturing it, so at the
// stop the sound up to the last picture's end may still be on its way; the
// file would end with its sound that much short of the picture. A microphone
// that is off, lost or stalled is not waited for, or not long.
void CVistrelPreviewDlg::AwaitSoundToLastPicture() {
    CVistrelVideoDlg* driver = driver_.load();
    if (!soundOn_.load() || !audioEnabled_.load() || audioErrPosted_.load() || !driver ||
        !driver->FirstEncodedTime())
        return;
    const int64_t until = driver->EncodedUntil();
    std::unique_lock lock(soundLock_);
    soundArrived_.wait_for(lock, kSoundCatchUp, [&] { return newestSound_ >= until; });
}

void CVistrelPreviewDlg::CloseMuxer() {
    std::lock_guard lock(writeLock_);
    if (!muxer_)
        return;
    if (int r = MUXER_Cleanup(muxer_))
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelPreviewDlg::CleanupRecord::MUXER_Cleanup error %d", r);
    MUXER_Delete(&muxer_);
    recordingNote_.End();
}

// The pictures end first, so that the sound can end with the last of them.
int CVistrelPreviewDlg::StopRecord() {
    JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelPreviewDlg::StopRecord enter");
    for (auto& entry : views_)
        entry->view->StopRecord();
    AwaitSoundToLastPicture();
    ReleaseSound();
    JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelPreviewDlg::StopRecord end");
    return 0;
}

// Blending ends and the video encoder delivers its last pictures before the
// muxer closes the file.
void CVistrelPreviewDlg::ReleaseRecording() {
    recordReady_.store(0);
    ReleaseSound();
    if (audioDevice_) {
        JDL_Cleanup(audioDevice_);
        JDL_Delete(&audioDevice_);
    }
    for (auto& entry : views_)
        entry->view->StopRecord();
    if (blending_)
        JGL_DisableBlend(renderer_);
    blending_ = false;
    if (videoEncoder_) {
        ENC_Video_Cleanup(videoEncoder_);
        ENC_Video_Delete(&videoEncoder_);
    }
    sharedFrame_ = nullptr;
    CloseMuxer();
    recording_ = false;
}

int CVistrelPreviewDlg::CleanupRecord() {
    JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelPreviewDlg::CleanupRecord enter");
    ReleaseRecording();
    JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelPreviewDlg::CleanupRecord end");
    return 0;
}

// ---- Worker threads -------------------------------------------------------

void CVistrelPreviewDlg::OnEncodedFrame(int32_t result, int64_t msec, codec_packet* packet, void* user) {
    if (result == 0 && packet && user)
        static_cast<CVistrelPreviewDlg*>(user)->WritePacket(msec, *packet);
}

// Both encoders' threads: a packet waits for the other's write rather than
// being dropped, since a lost video packet spoils the picture up to the next
// key frame. The first failed write (a full disk) ends the recording.
void CVistrelPreviewDlg::WritePacket(int64_t msec, const codec_packet& packet) {
    std::lock_guard lock(writeLock_);
    if (!muxer_ || writeFailed_)
        return;
    int r = 0;
    uint64_t size = 0;
    if (packet.kind == CODEC_PACKET_AUDIO) {
        const aac_packet& aac = packet.payload.aac;
        // The encoder calls back for PCM that made no frame yet.
        if (aac.count <= 0)
            return;
        if ((r = MUXER_WriteAudio(muxer_, msec, &aac)))
            JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "MUX_WriteAAC error %d", r);
        for (int i = 0; i < aac.count; ++i)
            size += uint64_t(aac.frames[i].size);
    } else {
        if ((r = MUXER_WriteVideo(muxer_, msec, &packet.payload.h264)))
            JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "MUX_WriteH264 error %d", r);
        size = uint64_t(packet.payload.h264.size);
    }
    if (r) {
        writeFailed_ = true;
        Notify(WM_MSG_RECORD, 0, kRecordWriteFailed);
        return;
    }
    // The writer puts its mark in the file with the file's first header.
    recordingNote_.NoteMark();
    bytesWritten_ += size;
    Notify(WM_MSG_RECORDSIZE, WPARAM(bytesWritten_ >> 32), LPARAM(bytesWritten_ & 0xffffffffu));
}

// The microphone's streaming thread, or the capture library's watch thread
// for a lost device: reported once, and the video goes on.
void CVistrelPreviewDlg::OnAudioFrame(int32_t format, int64_t msec, const void* data, int32_t length, void* user) {
    auto* self = static_cast<CVistrelPreviewDlg*>(user);
    if (!self)
        return;
    if (format == FORMAT_NONE) {
        if (!self->audioErrPosted_.exchange(1))
            self->Notify(WM_MSG_AUDIOERR, 0, 0);
        return;
    }
    if (self->soundOn_.load() && self->audioEnabled_.load())
        self->TakeSound(msec, data, length);
}

// The sound goes to its encoder only as far as recorded pictures have come:
// sound from before the first picture would run ahead of the picture, and on
// a busy machine the pictures trail the microphone, so at the stop the sound
// past the last picture's frame is left out. Both tracks start and end
// together. A stalled picture holds a few seconds of sound at most; older
// sound is lost and becomes silence.
void CVistrelPreviewDlg::TakeSound(int64_t msec, const void* data, int32_t length) {
    constexpr size_t kMaxHeldBlocks = 256;
    if (heldSound_.size() == kMaxHeldBlocks)
        heldSound_.pop_front();
    const auto* bytes = static_cast<const uint8_t*>(data);
    heldSound_.emplace_back(msec, std::vector<uint8_t>(bytes, bytes + length));
    ReleaseHeldSound();
    {
        std::lock_guard lock(soundLock_);
        newestSound_ = msec;
    }
    soundArrived_.notify_all();
}

void CVistrelPreviewDlg::ReleaseHeldSound() {
    CVistrelVideoDlg* driver = driver_.load();
    const int64_t first = driver ? driver->FirstEncodedTime() : 0;
    const int64_t until = driver ? driver->EncodedUntil() : 0;
    if (first == 0)
        return;
    while (!heldSound_.empty() && heldSound_.front().first <= until) {
        const auto& [time, block] = heldSound_.front();
        if (time >= first)
            EncodeSound(first, time, block.data(), int32_t(block.size()));
        heldSound_.pop_front();
    }
}

// The file times sound by its samples, so sound that never came (lost by the
// device, dropped while held, or switched off) would pull everything after it
// ahead of the picture. The samples are held against the time since the
// recording's first picture, each block's time being the capture time of its
// end: a block handed on late, and the burst that catches up after it, are
// no loss. Only a shortfall of more than a block becomes silence.
void CVistrelPreviewDlg::EncodeSound(int64_t first, int64_t msec, const void* data, int32_t length) {
    const int frame_bytes = soundFormat_.channels * soundFormat_.bits / 8;
    const int rate = soundFormat_.samplerate;
    if (frame_bytes <= 0 || rate <= 0) {
        ENC_Audio_Encode(audioEncoder_, msec, length, data);
        return;
    }
    const int64_t frames = length / frame_bytes;
    const int64_t missing = (msec - first) * rate / 1000 - soundFrames_ - frames;
    if (missing > frames)
        EncodeSilence(msec - frames * 1000 / rate, missing, frame_bytes);
    ENC_Audio_Encode(audioEncoder_, msec, length, data);
    soundFrames_ += frames;
}

// A second at a time, so that a microphone switched off for minutes needs no
// buffer of that size.
void CVistrelPreviewDlg::EncodeSilence(int64_t msec, int64_t frames, int frame_bytes) {
    const int64_t chunk = std::min<int64_t>(frames, soundFormat_.samplerate);
    const std::vector<uint8_t> silence(size_t(chunk) * size_t(frame_bytes), 0);
    for (int64_t left = frames; left > 0; left -= chunk)
        ENC_Audio_Encode(audioEncoder_, msec, int(std::min(left, chunk)) * frame_bytes, silence.data());
    soundFrames_ += frames;
}

int CVistrelPreviewDlg::GrabMerge(int photo_format, const std::u16string& folder) {
    if (views_.empty())
        return CAMERA_ERR_FAILED;
    const bool own_size = layout_ == LayoutPip;
    return views_[0]->view->GrabMerge(photo_format, folder, own_size ? 0 : kComposedWidth,
                                      own_size ? 0 : kComposedHeight);
}

void CVistrelPreviewDlg::RequestGrab(int camera_id) {
    int index = -1;
    if (ViewEntry* entry = FindById(camera_id, &index))
        entry->view->RequestGrab();
}
