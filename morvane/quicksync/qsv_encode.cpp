/*
 * Encodes pictures to H.264 on the GPU and falls back to the software encoder when the hardware
 * fails on a frame. A picture is packed into the shared ARGB surface or is already there; VPP
 * converts it to NV12 in a codec pool surface, the encoder turns that into a bitstream, and the
 * bytes are copied into the packet. The start arguments are kept so that the software encoder can
 * be opened later with the same settings. After that switch, frames without pixels of their own
 * are read back from the shared surface, so the device stays open until release_started.
 */
#include "morvane/quicksync/qsv_encode.h"

#include <climits>
#include <cstring>

#include "common/trace.h"
#include "morvane/common/colour_description.h"

namespace {

int packet_frame_type(mfxU16 type) {
    if (type & MFX_FRAMETYPE_IDR)
        return H264_FRAME_IDR;
    if (type & MFX_FRAMETYPE_I)
        return H264_FRAME_I;
    if (type & MFX_FRAMETYPE_P)
        return H264_FRAME_P;
    if (type & MFX_FRAMETYPE_B)
        return H264_FRAME_B;
    return H264_FRAME_UNKNOWN;
}

// Rounds up to a multiple of step, for values from 0: 1080 with step 16 gives 1095 / 16 = 68,
// times 16 = 1088, while 1920 stays as it is.
int align_up(int value, int step) { return (value + step - 1) / step * step; }

}  // namespace

CQSVEncode::CQSVEncode(JUL_LOG log, const void* owner) : CVideoEncode(log, owner), CQSVCodec(log, owner) {
    // The release and read-back code takes VA_INVALID_ID, not 0, as the sign that no image exists.
    readback_.image.image_id = VA_INVALID_ID;
}

CQSVEncode::~CQSVEncode() { deinitialize(); }

void CQSVEncode::banner() {
    if (started_)
        JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "<0x%p> Intel QSV Encoder: %s, Version: %d.%d, IMPL: %s", owner_,
                       description_, int(version_.Major), int(version_.Minor), impl_name(impl_));
}

int CQSVEncode::initialize(int width, int height, int fps, int rc_mode, int rc_value, encode_callback callback,
                           void* userdata, d3d9_shared_surface** shared) {
    if (started_)
        return CODEC_ERR_ALREADY_STARTED;
    arguments_ = {width, height, fps, rc_mode, rc_value};
    software_active_ = software_open_ = false;
    // Checked before anything is acquired, so this exit needs no release, unlike a failure in
    // start.
    if (const int result = check_rate_control(rc_mode, rc_value))
        return result;
    if (const int result = start(callback, userdata)) {
        release_started();
        return result;
    }
    if (shared)
        *shared = shared_;
    started_ = true;
    return CODEC_OK;
}

int CQSVEncode::start(encode_callback callback, void* userdata) {
    const start_arguments& a = arguments_;
    int result = init_resource(a.width, a.height, a.fps, callback, userdata);
    if (result)
        return result;
    shared_->source_kind = 1;
    if ((result = init_session()) ||
        (result = open_device(a.width, a.height, shared_, description_, sizeof description_)))
        return result;
    init_ext_coding_option();
    init_ext_coding_option2();
    // Each step builds on those before it: VPP copies the frame layout the encoder query settled
    // on, the surface counts are asked for the finished parameters, and both pools exist before
    // the components open. The coding options are filled earlier because the query reads them.
    if ((result = init_encoder_params(a.width, a.height, a.fps, a.rc_mode, a.rc_value)) ||
        (result = init_vpp_params()) || (result = alloc_vpp_surfaces()) || (result = alloc_surfaces(2)) ||
        (result = init_vpp()) || (result = init_encoder()))
        return result;
    // BufferSizeInKB was read back by init_encoder, so it is the encoder's own figure. The largest
    // 16-bit value, 65535, gives 655350000 bytes, which still fits the 32-bit MaxLength.
    const long long bytes = (long long)mfx_params_.mfx.BufferSizeInKB * 10000;
    bitstream_.Data = static_cast<mfxU8*>(JUL_Alloc(size_t(bytes)));
    if (!bitstream_.Data) {
        CFTraceVoid(owner_, log_, "CQSVEncode::initialize", LOG_LEVEL_TRACE)
            .error("JUL_Alloc", "OUT_OF_MEMORY(%lld)", bytes);
        return CODEC_ERR_OUT_OF_MEMORY;
    }
    bitstream_.MaxLength = mfxU32(bytes);
    return create_thread();
}

// The Media SDK's components close before the session.
void CQSVEncode::release_started() {
    release_thread();
    if (software_open_)
        deinit_sw_encoder();
    software_active_ = software_open_ = false;
    // The read-back image is destroyed through the device, so this has to come before
    // close_device. The bitstream buffer is freed further down, after the encoder that writes into
    // it has closed.
    release_readback();
    deinit_encoder();
    deinit_vpp();
    free_surfaces(1);
    free_surfaces(2);
    close_device();
    deinit_resource();
    JUL_Free(bitstream_.Data);
    bitstream_ = {};
}

void CQSVEncode::deinitialize() {
    if (!started_)
        return;
    release_thread();  // frames posted before the stop are encoded first
    // Cleared after the thread has ended, because encode refuses hardware frames once it is false
    // and the remaining posted ones would be lost.
    started_ = false;
    release_started();
}

void CQSVEncode::init_ext_coding_option() {
    coding_option_ = {};
    coding_option_.Header.BufferId = MFX_EXTBUFF_CODING_OPTION;
    coding_option_.Header.BufferSz = sizeof coding_option_;
    coding_option_.RateDistortionOpt = MFX_CODINGOPTION_ON;
    // These switches have three states, and zero leaves the choice to the Media SDK, so clearing
    // the structure is not enough to turn them off.
    for (mfxU16* off : {&coding_option_.CAVLC, &coding_option_.FramePicture, &coding_option_.RecoveryPointSEI,
                        &coding_option_.SingleSeiNalUnit, &coding_option_.ResetRefList, &coding_option_.RefPicMarkRep,
                        &coding_option_.AUDelimiter, &coding_option_.PicTimingSEI})
        *off = MFX_CODINGOPTION_OFF;
    coding_option_.MaxDecFrameBuffering = 0;
}

void CQSVEncode::init_ext_coding_option2() {
    mfxExtCodingOption2& o = coding_option2_;
    o = {};
    o.Header.BufferId = MFX_EXTBUFF_CODING_OPTION2;
    o.Header.BufferSz = sizeof o;
    o.IntRefQPDelta = 5;
    o.BitrateLimit = MFX_CODINGOPTION_ON;
    o.MBBRC = MFX_CODINGOPTION_OFF;
    o.LookAheadDepth = 30;
    o.Trellis = MFX_TRELLIS_I | MFX_TRELLIS_P | MFX_TRELLIS_B;
    o.RepeatPPS = MFX_CODINGOPTION_OFF;
    o.BRefType = MFX_B_REF_PYRAMID;
    o.AdaptiveI = MFX_CODINGOPTION_OFF;
    o.AdaptiveB = MFX_CODINGOPTION_OFF;
    o.LookAheadDS = MFX_LOOKAHEAD_DS_OFF;
    o.SkipFrame = 32;
    o.MinQPI = o.MinQPP = o.MinQPB = 1;
    o.MaxQPI = o.MaxQPP = o.MaxQPB = 51;
    o.EnableMAD = MFX_CODINGOPTION_ON;
    o.UseRawRef = MFX_CODINGOPTION_OFF;
}

int CQSVEncode::init_encoder_params(int width, int height, int fps, int rc_mode, int rc_value) {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CQSVEncode::init_encoder_params", &result, LOG_LEVEL_TRACE);
    trace.start("width: %d, height: %d, fps: %d, rc: {%d, %d}", width, height, fps, rc_mode, rc_value);
    mfx_params_ = {};
    mfxInfoMFX& m = mfx_params_.mfx;
    mfx_params_.AsyncDepth = 1;
    mfx_params_.IOPattern = MFX_IOPATTERN_IN_VIDEO_MEMORY;
    m.CodecId = MFX_CODEC_AVC;
    m.CodecProfile = MFX_PROFILE_AVC_HIGH;
    m.CodecLevel = MFX_LEVEL_AVC_4;
    m.LowPower = MFX_CODINGOPTION_OFF;
    // A key picture every two seconds: 30 frames a second give a group of 60. With GopRefDist 3 up
    // to two B pictures lie between reference pictures, so output can lag behind input.
    m.GopPicSize = mfxU16(fps * 2);
    m.GopRefDist = 3;
    m.GopOptFlag = MFX_GOP_STRICT;
    m.TargetUsage = 1;
    set_rate_control(rc_mode, rc_value);
    m.NumSlice = 1;
    m.IdrInterval = 1;
    m.NumRefFrame = 4;
    m.NumThread = 0;
    m.TargetUsage = 0;
    mfxFrameInfo& f = m.FrameInfo;
    f.FourCC = MFX_FOURCC_NV12;
    f.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
    f.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
    f.CropW = mfxU16(width);
    f.CropH = mfxU16(height);
    f.BitDepthLuma = f.BitDepthChroma = 8;
    f.FrameRateExtN = mfxU32(fps);
    f.FrameRateExtD = 1;
    // The coded size is rounded up to whole 16-pixel blocks while the crop keeps the real one:
    // 1920x1080 is coded as 1920x1088 and shown without the extra 8 rows.
    f.Width = mfxU16(align_up(width, 16));
    f.Height = mfxU16(align_up(height, 16));
    if (!ext_buffers_ && !(ext_buffers_ = static_cast<mfxExtBuffer**>(JUL_Alloc(3 * sizeof(mfxExtBuffer*))))) {
        trace.error("JUL_Alloc", "OUT_OF_MEMORY");
        return result = CODEC_ERR_OUT_OF_MEMORY;
    }
    init_signal_info(height);
    // The array points at members of this object, so a later change to coding_option2_ reaches the
    // Media SDK without relinking; query_encoder_params relies on that.
    ext_buffers_[0] = &coding_option_.Header;
    ext_buffers_[1] = &coding_option2_.Header;
    ext_buffers_[2] = &signal_info_.Header;
    mfx_params_.ExtParam = ext_buffers_;
    mfx_params_.NumExtParam = 3;
    return result = query_encoder_params(rc_mode);
}

// VPP converts by the matrix x264 takes at this size, so that the stream's
// colours stay what its VUI says also after a switch to x264.
void CQSVEncode::init_signal_info(int height) {
    const morvane::yuv_matrix matrix = morvane::recording_matrix(height);
    const morvane::colour_description colours = morvane::recording_colours(matrix);
    signal_info_ = {{MFX_EXTBUFF_VIDEO_SIGNAL_INFO, sizeof signal_info_},
                    mfxU16(morvane::kUnspecifiedVideoFormat),
                    mfxU16(colours.full_range),
                    1,  // ColourDescriptionPresent
                    mfxU16(colours.primaries),
                    mfxU16(colours.transfer),
                    mfxU16(colours.matrix)};
    vpp_signal_info_ = {};
    vpp_signal_info_.Header.BufferId = MFX_EXTBUFF_VPP_VIDEO_SIGNAL_INFO;
    vpp_signal_info_.Header.BufferSz = sizeof vpp_signal_info_;
    vpp_signal_info_.In.TransferMatrix = vpp_signal_info_.Out.TransferMatrix =
        matrix == morvane::yuv_matrix::bt709 ? MFX_TRANSFERMATRIX_BT709 : MFX_TRANSFERMATRIX_BT601;
    // The input is full-range RGB. The output range must match the one announced in signal_info_
    // above, or players would show the levels shifted.
    vpp_signal_info_.In.NominalRange = MFX_NOMINALRANGE_0_255;
    vpp_signal_info_.Out.NominalRange = colours.full_range ? MFX_NOMINALRANGE_0_255 : MFX_NOMINALRANGE_16_235;
}

// Bit rates go in 16-bit fields; above 65535 kbit/s the multiplier scales them.
void CQSVEncode::set_rate_control(int rc_mode, int rc_value) {
    mfxInfoMFX& m = mfx_params_.mfx;
    // Rounds up, so the scaled rate fits 16 bits: 65535 gives 131069 / 65535 = 1, 65536 gives 2,
    // and 100000 kbit/s is stored as 50000 with multiplier 2. In the two bit rate modes rc_value
    // must be at least 1, as kbps divides by the multiplier. A multiplier of 1 is stored as 0,
    // which the Media SDK treats alike.
    const int multiplier = rc_mode == RC_MODE_CBR || rc_mode == RC_MODE_VBR ? (rc_value + 65534) / 65535 : 1;
    m.BRCParamMultiplier = mfxU16(multiplier > 1 ? multiplier : 0);
    const auto kbps = [&](int value) { return mfxU16(value / multiplier); };
    switch (rc_mode) {
    case RC_MODE_CBR:
        m.RateControlMethod = MFX_RATECONTROL_CBR;
        // The same number serves as kilobits a second and as kilobytes of buffer, so at 8000 the
        // buffer holds 8000 KB, or eight seconds of stream.
        m.TargetKbps = m.BufferSizeInKB = m.InitialDelayInKB = kbps(rc_value);
        break;
    case RC_MODE_VBR:
        m.RateControlMethod = MFX_RATECONTROL_QVBR;
        // The average aims 5% below the ceiling in MaxKbps: a value of 8000 gives a target of
        // 7600.
        m.TargetKbps = kbps(int(float(rc_value) * 0.95f));
        m.MaxKbps = m.BufferSizeInKB = m.InitialDelayInKB = kbps(rc_value);
        CFTraceVoid(owner_, log_, "CQSVEncode::init_encoder_params", LOG_LEVEL_TRACE)
            .info("mfx.TargetUsage: %d, mfx.TargetKbps: %d, mfx.RateControlMethod: %d", int(m.TargetUsage),
                  int(m.TargetKbps), int(m.RateControlMethod));
        break;
    case RC_MODE_CQP:
        m.RateControlMethod = MFX_RATECONTROL_CQP;
        m.QPI = mfxU16(rc_value < 1 ? rc_value : rc_value < 3 ? rc_value : rc_value - 2);
        m.QPP = mfxU16(rc_value);
        m.QPB = mfxU16(rc_value < 1 ? rc_value : rc_value > 48 ? rc_value : rc_value + 2);
        break;
    case RC_MODE_CRF:
        m.RateControlMethod = MFX_RATECONTROL_LA_ICQ;
        m.ICQQuality = mfxU16(rc_value > 0 ? rc_value : 1);
        break;
    default: break;
    }
}

// Asks the Media SDK, stepping back from what it refuses: ICQ without look-ahead,
// no B pyramid, no B pictures at all.
int CQSVEncode::query_encoder_params(int rc_mode) {
    // The query writes its answer into mfx_params_, so the request is kept apart and retries start
    // from it. The steps add up: a refused CBR request is asked again without the B pyramid, then
    // also with GopRefDist 1, and then given up. Warnings end the loop as success.
    mfxVideoParam asked = mfx_params_;
    const char* name = "MFXVideoENCODE_Query";
    mfxStatus status = mfx_.MFXVideoENCODE_Query(session_, &asked, &mfx_params_);
    log_mfx_status(status, "CQSVEncode::init_encoder_params", name);
    while (status < MFX_ERR_NONE) {
        if (rc_mode == RC_MODE_CRF && asked.mfx.RateControlMethod != MFX_RATECONTROL_ICQ) {
            asked.mfx.RateControlMethod = MFX_RATECONTROL_ICQ;
            name = "MFXVideoENCODE_Query (fallback ICQ)";
        } else if (coding_option2_.BRefType == MFX_B_REF_PYRAMID) {
            coding_option2_.BRefType = MFX_B_REF_OFF;
            name = "MFXVideoENCODE_Query (fallback BRefType=MIDDLE)";
        } else if (asked.mfx.GopRefDist > 1) {
            asked.mfx.GopRefDist = 1;
            name = "MFXVideoENCODE_Query (fallback GopRefDist=1)";
        } else {
            break;
        }
        status = mfx_.MFXVideoENCODE_Query(session_, &asked, &mfx_params_);
        log_mfx_status(status, "CQSVEncode::init_encoder_params", name);
    }
    if (status == MFX_ERR_UNSUPPORTED)
        return CODEC_ERR_UNSUPPORTED;
    return status < MFX_ERR_NONE ? CODEC_ERR_MFX_ENCODE_QUERY : CODEC_OK;
}

int CQSVEncode::init_vpp_params() {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CQSVEncode::init_vpp_params", &result, LOG_LEVEL_TRACE);
    trace.start();
    vpp_params_ = {};
    vpp_params_.AsyncDepth = mfx_params_.AsyncDepth;
    vpp_params_.IOPattern = MFX_IOPATTERN_IN_VIDEO_MEMORY | MFX_IOPATTERN_OUT_VIDEO_MEMORY;
    // Both sides take the encoder's size, so VPP changes the colour format and does not scale.
    // This needs init_encoder_params to have run first.
    vpp_params_.vpp.In = vpp_params_.vpp.Out = mfx_params_.mfx.FrameInfo;
    vpp_params_.vpp.In.FourCC = MFX_FOURCC_RGB4;
    vpp_params_.vpp.In.ChromaFormat = MFX_CHROMAFORMAT_YUV444;
    vpp_ext_buffers_[0] = &vpp_signal_info_.Header;
    vpp_params_.ExtParam = vpp_ext_buffers_;
    vpp_params_.NumExtParam = 1;
    const mfxStatus status = mfx_.MFXVideoVPP_Query(session_, &vpp_params_, &vpp_params_);
    log_mfx_status(status, "CQSVEncode::init_vpp_params", "MFXVideoVPP_Query");
    if (status != MFX_ERR_NONE)
        result = status == MFX_ERR_UNSUPPORTED ? CODEC_ERR_UNSUPPORTED : CODEC_ERR_MFX_VPP_QUERY;
    return result;
}

int CQSVEncode::init_vpp() {
    return open_component("CQSVEncode::init_vpp", "MFXVideoVPP", mfx_.MFXVideoVPP_Init, mfx_.MFXVideoVPP_GetVideoParam,
                          &vpp_params_, MFX_ERR_NONE, CODEC_ERR_MFX_VPP_INIT, &vpp_initialized_);
}

void CQSVEncode::deinit_vpp() {
    close_component("CQSVEncode::deinit_vpp", "bInitVPP", "MFXVideoVPP", mfx_.MFXVideoVPP_Close, &vpp_initialized_);
}

// Unlike the decoder and VPP, the encoder may open with an incompatible-parameter warning, meaning
// the Media SDK changed some values; open_component then reads the changed ones back.
int CQSVEncode::init_encoder() {
    return open_component("CQSVEncode::init_encoder", "MFXVideoENCODE", mfx_.MFXVideoENCODE_Init,
                          mfx_.MFXVideoENCODE_GetVideoParam, &mfx_params_, MFX_WRN_INCOMPATIBLE_VIDEO_PARAM,
                          CODEC_ERR_MFX_ENCODE_INIT, &encoder_initialized_);
}

void CQSVEncode::deinit_encoder() {
    close_component("CQSVEncode::deinit_encoder", "bInitEncode", "MFXVideoENCODE", mfx_.MFXVideoENCODE_Close,
                    &encoder_initialized_);
    // Freed after the encoder has closed, and also when it was not opened, since
    // init_encoder_params makes the array earlier. The parameters drop their pointer so that it
    // does not dangle.
    JUL_Free(ext_buffers_);
    ext_buffers_ = nullptr;
    mfx_params_.ExtParam = nullptr;
    mfx_params_.NumExtParam = 0;
}

int CQSVEncode::check_posted_frame(const video_frame* frame) const { return check_frame_or_shared_picture(frame); }

int CQSVEncode::encode(video_frame* frame, h264_packet* packet) {
    // Tested before the hardware path, so once the switch is made later frames go straight to
    // software, until the encoder is released or initialized again.
    if (software_active_)
        return encode_software(frame, packet);
    if (!started_)
        return CODEC_ERR_NOT_STARTED;
    const int result = encode_hardware(frame, packet);
    // The frame that failed is encoded again in software, so it is not lost. If the software
    // encoder cannot open, the hardware error is returned and the next frame tries the hardware
    // again.
    if (result == CODEC_OK || init_soft_fallback() != CODEC_OK)
        return result;
    return encode_software(frame, packet);
}

int CQSVEncode::encode_hardware(video_frame* frame, h264_packet* packet) {
    CFTraceVoid trace(owner_, log_, "CQSVEncode::encode", LOG_LEVEL_TRACE);
    // Without pixels in the frame, the picture is taken to be in the shared surface already.
    if (frame->data)
        if (const int result = device_->pack_to_argb_surface(frame->width, frame->height, frame->stride,
                                                             frame->pixel_format, frame->data))
            return result;
    mfxFrameSurface1* input = find_free_surface(2);
    mfxFrameSurface1* output = find_free_surface(1);
    if (!input || !output) {
        trace.error("get_free_surface", "NO_FREE_SURFACE(argb: 0x%p, nv12: 0x%p)", static_cast<void*>(input),
                    static_cast<void*>(output));
        return CODEC_ERR_MFX_SYNC;
    }
    if (const int result = run_vpp(input, output, trace))
        return result;
    return encode_surface(output, (frame->actual_width & 0xff) != 0, packet, trace);
}

int CQSVEncode::run_vpp(mfxFrameSurface1* input, mfxFrameSurface1* output, CFTraceVoid& trace) {
    const mfxMemId own = input->Data.MemId;
    // Lends the pool surface the shared picture's VA surface, so VPP reads it without a copy. The
    // pool's own MemId is put back after the submission and before any return; otherwise the pool
    // entry would go on naming the shared surface.
    input->Data.MemId = &device_->argb_surface()->va;
    mfxSyncPoint sync = nullptr;
    const mfxStatus status =
        retry_while_busy([&] { return mfx_.MFXVideoVPP_RunFrameVPPAsync(session_, input, output, nullptr, &sync); });
    input->Data.MemId = own;
    if (status >= MFX_ERR_NONE && status != MFX_WRN_DEVICE_BUSY && sync)
        return sync_operation(sync, "CQSVEncode::encode") ? CODEC_OK : CODEC_ERR_MFX_SYNC;
    log_mfx_status(status, "CQSVEncode::encode", "MFXVideoVPP_RunFrameVPPAsync");
    trace.error("MFXVideoVPP_RunFrameVPPAsync", "%s", mfx_status_name(status));
    return CODEC_ERR_MFX_VPP_RUN;
}

int CQSVEncode::encode_surface(mfxFrameSurface1* surface, bool force_key, h264_packet* packet, CFTraceVoid& trace) {
    bitstream_.DataLength = 0;
    bitstream_.DataOffset = 0;
    mfxEncodeCtrl control{};
    if (force_key)
        control.FrameType = MFX_FRAMETYPE_I;
    mfxSyncPoint sync = nullptr;
    const mfxStatus status = retry_while_busy(
        [&] { return mfx_.MFXVideoENCODE_EncodeFrameAsync(session_, &control, surface, &bitstream_, &sync); });
    // The encoder has taken the picture but has no output yet, as happens while B pictures wait
    // for a later reference. That is success, with the packet left untouched.
    if (status == MFX_ERR_MORE_DATA) {
        packet_msec_ = pair_time(packet_msec_, true, false);
        return CODEC_OK;
    }
    if (status < MFX_ERR_NONE || status == MFX_WRN_DEVICE_BUSY || !sync) {
        log_mfx_status(status, "CQSVEncode::encode", "MFXVideoENCODE_EncodeFrameAsync");
        trace.error("MFXVideoENCODE_EncodeFrameAsync", "%s", mfx_status_name(status));
        return CODEC_ERR_MFX_ENCODE_FRAME;
    }
    packet_msec_ = pair_time(packet_msec_, true, true);
    if (!sync_operation(sync, "CQSVEncode::encode"))
        return CODEC_ERR_MFX_SYNC;
    // Added in 64 bits, so that the sum cannot wrap and slip past the check that protects the copy
    // below.
    if (mfxU64(bitstream_.DataOffset) + bitstream_.DataLength > bitstream_.MaxLength) {
        trace.error("MFXVideoENCODE_EncodeFrameAsync", "%s", "NOT_ENOUGH_BUFFER");
        return CODEC_ERR_MFX_ENCODE_FRAME;
    }
    packet->frame_type = packet_frame_type(bitstream_.FrameType);
    // The packet gets a copy because bitstream_ is reused for the next picture. One byte is asked
    // for even when the output is empty, so null means lack of memory.
    auto* data = static_cast<uint8_t*>(JUL_Alloc(bitstream_.DataLength ? bitstream_.DataLength : 1));
    if (!data) {
        trace.error("JUL_Alloc", "OUT_OF_MEMORY(%d)", int(bitstream_.DataLength));
        return CODEC_ERR_OUT_OF_MEMORY;
    }
    std::memcpy(data, bitstream_.Data + bitstream_.DataOffset, bitstream_.DataLength);
    packet->data = data;
    packet->size = int(bitstream_.DataLength);
    return CODEC_OK;
}

int CQSVEncode::init_soft_fallback() {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CQSVEncode::init_soft_fallback", &result, LOG_LEVEL_TRACE);
    trace.start();
    if (software_open_) {
        software_active_ = true;
        return result;
    }
    const start_arguments& a = arguments_;
    // Opens with the arguments saved by initialize. The hardware side is left open, since
    // readback_bgra still needs the device and its surface.
    if ((result = init_sw_encoder(a.width, a.height, a.fps, a.rc_mode, a.rc_value)))
        return result;
    software_open_ = software_active_ = true;
    ring_ = {};
    JUL_Log_PrintA(log_, LOG_LEVEL_WARNING, "<0x%p> CQSVEncode::init_soft_fallback(): switch to software encoder",
                   owner_);
    return result;
}

// A frame that carries pixels of its own is encoded from them; otherwise the
// picture is read back from the shared surface into a buffer of the encoder's,
// so that a read-back never stands in for a later picture the caller fills.
int CQSVEncode::encode_software(video_frame* frame, h264_packet* packet) {
    if (!software_open_)
        return CODEC_ERR_NOT_STARTED;
    if (frame->data)
        return CVideoEncode::encode(frame, packet);
    if (const int result = readback_bgra(frame))
        return result;
    // Works on a copy, so the caller's frame does not end up pointing at the encoder's read-back
    // buffer.
    video_frame picture = *frame;
    picture.pixel_format = FRAME_PIXEL_BGRA;
    picture.stride = frame->width * 4;
    picture.size = readback_.size;
    picture.data = readback_.data;
    return CVideoEncode::encode(&picture, packet);
}

int CQSVEncode::readback_bgra(const video_frame* frame) {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CQSVEncode::readback_bgra", &result, LOG_LEVEL_TRACE);
    trace.start("frame: 0x%p", static_cast<const void*>(frame));
    if (!frame || !shared_ || shared_->source_kind != 1 || !shared_->surface)
        return result = CODEC_ERR_NULL_POINTER;
    if (frame->width < 1 || frame->height <= 0)
        return result = CODEC_ERR_INVALID_SIZE;
    const int stride = frame->width * 4;
    // 64-bit, as the product can pass the int range: 32768 x 16384 pixels need 2147483648 bytes,
    // one more than INT_MAX, and are refused.
    const long long size = (long long)stride * frame->height;
    if (size > INT_MAX)
        return result = CODEC_ERR_INVALID_SIZE;
    if (!readback_.data || readback_.size < size) {
        JUL_Free(readback_.data);
        readback_.size = 0;
        if (!(readback_.data = static_cast<uint8_t*>(JUL_Alloc(size_t(size))))) {
            trace.error("JUL_Alloc", "OUT_OF_MEMORY(%lld)", size);
            return result = CODEC_ERR_OUT_OF_MEMORY;
        }
        readback_.size = int(size);
    }
    if (!device_ || !device_->device()) {
        trace.error("LockRect", "%s", "no device");
        return result = CODEC_ERR_LOCK_RECT;
    }
    const va_functions& va = device_->va();
    const VADisplay display = device_->device();
    const VASurfaceID surface = device_->argb_surface()->va.id;
    VAImage image{};
    // First tries to map the surface itself, which saves a copy. It needs rows at least as long as
    // the picture's; the derived image is destroyed whether or not the read worked, and a failure
    // falls through to the slower way.
    if (va.vaDeriveImage(display, surface, &image) == VA_STATUS_SUCCESS) {
        const bool direct = int(image.pitches[0]) >= stride && read_mapped(image, stride, frame->height) == CODEC_OK;
        va.vaDestroyImage(display, image.image_id);
        if (direct)
            return result;
    }
    // The surface cannot be read in place: copy it into a system-memory image first.
    if (readback_.image.image_id != VA_INVALID_ID &&
        (readback_.width != frame->width || readback_.height != frame->height))
        release_readback_image();
    if (readback_.image.image_id == VA_INVALID_ID) {
        VAImageFormat format{};
        // With the low byte first and blue in the lowest mask, the bytes lie in memory as B, G, R,
        // A, which is what FRAME_PIXEL_BGRA expects.
        format.fourcc = VA_FOURCC_ARGB;
        format.byte_order = VA_LSB_FIRST;
        format.bits_per_pixel = 32;
        format.depth = 32;
        format.red_mask = 0x00ff0000;
        format.green_mask = 0x0000ff00;
        format.blue_mask = 0x000000ff;
        format.alpha_mask = 0xff000000;
        if (const VAStatus status = va.vaCreateImage(display, &format, frame->width, frame->height, &readback_.image)) {
            trace.error("CreateOffscreenPlainSurface", "0x%0x", status);
            readback_.image.image_id = VA_INVALID_ID;
            return result = CODEC_ERR_CREATE_SURFACE;
        }
        readback_.width = frame->width;
        readback_.height = frame->height;
    }
    if (const VAStatus status = va.vaGetImage(display, surface, 0, 0, unsigned(frame->width),
                                              unsigned(frame->height), readback_.image.image_id)) {
        trace.error("GetRenderTargetData", "0x%0x", status);
        return result = CODEC_ERR_LOCK_RECT;
    }
    if ((result = read_mapped(readback_.image, stride, frame->height)))
        trace.error("LockRect(SystemMem)", "%d", result);
    return result;
}

// Copies the rows of a mapped image into the read-back buffer.
int CQSVEncode::read_mapped(const VAImage& image, int stride, int rows) {
    const va_functions& va = device_->va();
    void* bits = nullptr;
    if (va.vaMapBuffer(device_->device(), image.buf, &bits) != VA_STATUS_SUCCESS)
        return CODEC_ERR_LOCK_RECT;
    // Image rows may be padded, so source and target advance by different steps: at a width of
    // 1366 and a pitch of 5504, 5464 bytes are copied, and row 1 goes from offset 5504 to 5464.
    const size_t row_bytes = size_t(std::min<int>(stride, int(image.pitches[0])));
    for (int y = 0; y < rows && y < int(image.height); ++y)
        std::memcpy(readback_.data + size_t(y) * stride,
                    static_cast<const uint8_t*>(bits) + image.offsets[0] + size_t(y) * image.pitches[0], row_bytes);
    va.vaUnmapBuffer(device_->device(), image.buf);
    return CODEC_OK;
}

void CQSVEncode::release_readback_image() {
    if (readback_.image.image_id != VA_INVALID_ID && device_ && device_->device())
        device_->va().vaDestroyImage(device_->device(), readback_.image.image_id);
    readback_.image = {};
    readback_.image.image_id = VA_INVALID_ID;
}

void CQSVEncode::release_readback() {
    release_readback_image();
    JUL_Free(readback_.data);
    readback_ = {};
    readback_.image.image_id = VA_INVALID_ID;
}
