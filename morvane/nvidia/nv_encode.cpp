/*
 * Encodes pictures to H.264 on the GPU, one frame per call. initialize checks the settings, then
 * runs an ordered chain that brings up the shared OpenGL buffer, the CUDA context, an NVENC
 * session, the conversion kernel, the encoder and its buffers, and unwinds them if a step fails.
 * encode takes pixels from the frame itself or from the mapped OpenGL buffer, converts them to
 * NV12 in a registered device buffer, submits that and copies the bitstream into the packet. The
 * session, the NV12 buffer and the bitstream buffer are reused for every frame, so one frame has
 * to be finished before the next begins.
 */
#include "morvane/nvidia/nv_encode.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "morvane/nvidia/driver_error_names.h"
#include "morvane/common/colour_description.h"
#include "morvane/common/convert_picture.h"

namespace {

// The high-quality preset; the header marks its own name of it deprecated.
constexpr GUID kPresetHighQuality = {0x34dba71d, 0xa77b, 0x4b8f, {0x9c, 0x3e, 0xb6, 0xd5, 0xda, 0x24, 0xc0, 0x12}};
// The codec check, the capability queries, the preset query and the encoder's parameters all use
// this one value, so the limits that are checked belong to the codec that is started.
constexpr GUID kCodecH264 = {0x6bc82762, 0x4e63, 0x4ca4, {0xaa, 0x85, 0x1e, 0x50, 0xf3, 0x21, 0xf6, 0xbf}};

// The one status that create_nvenc_session reports as CODEC_ERR_UNSUPPORTED instead of as a failed
// open.
constexpr NVENCSTATUS kUnsupportedDevice = NV_ENC_ERR_UNSUPPORTED_DEVICE;

// A type not listed here becomes H264_FRAME_UNKNOWN and not an error, so the packet is still
// delivered.
int packet_frame_type(NV_ENC_PIC_TYPE type) {
    switch (type) {
    case NV_ENC_PIC_TYPE_P: return H264_FRAME_P;
    case NV_ENC_PIC_TYPE_B: return H264_FRAME_B;
    case NV_ENC_PIC_TYPE_I: return H264_FRAME_I;
    case NV_ENC_PIC_TYPE_IDR: return H264_FRAME_IDR;
    default: return H264_FRAME_UNKNOWN;
    }
}

// Every value other than the two listed is read as BGR24, three bytes a pixel; a new pixel format
// needs its own case here.
AVPixelFormat frame_source_format(int format) {
    switch (format) {
    case FRAME_PIXEL_RGB24: return AV_PIX_FMT_RGB24;
    case FRAME_PIXEL_BGRA: return AV_PIX_FMT_BGRA;
    default: return AV_PIX_FMT_BGR24;
    }
}

// The stream's VUI: how its values were made from the picture.
void describe_colours(NV_ENC_CONFIG_H264_VUI_PARAMETERS& vui, const morvane::colour_description& colours) {
    // The two present flags make the encoder write the fields that follow them; without them the
    // values would not reach the stream.
    vui.videoSignalTypePresentFlag = 1;
    vui.videoFormat = morvane::kUnspecifiedVideoFormat;
    vui.videoFullRangeFlag = colours.full_range;
    vui.colourDescriptionPresentFlag = 1;
    vui.colourPrimaries = uint32_t(colours.primaries);
    vui.transferCharacteristics = uint32_t(colours.transfer);
    vui.colourMatrix = uint32_t(colours.matrix);
}

}  // namespace

CNVEncode::CNVEncode(JUL_LOG log, const void* owner) : CVideoEncode(log, owner), CNVCodec(log, owner) {}

// CUDA and NVENC number their errors separately, so an NVENC status has to be looked up in
// kNvencTable; the CUDA table would name an unrelated error.
const char* CNVEncode::nvenc_error(NVENCSTATUS status) { return cuda_error_name(int(status), kNvencTable); }

// The NVENC version comes from load_nvenc and the size limits from validate_resolution, so there
// is nothing useful to print until initialize has succeeded.
void CNVEncode::banner() {
    if (started_)
        JUL_Log_PrintA(log_, LOG_LEVEL_INFO,
                       "<0x%p> DeviceName: %s, VER_CUDA: %d.%d, VER_ComputeCaps: %d.%d, VER_NVENC: %d.%d, "
                       "NVENC_CAPS_MAX_SISE: %d * %d",
                       owner_, device_name(), driver_major(), driver_minor(), caps_major(), caps_minor(),
                       nvenc_major_, nvenc_minor_, max_width_, max_height_);
}

// For CBR and VBR the value is in kilobits per second, as init_encoder_params multiplies it by
// 1000, and has to be positive. For CQP it is the quantiser itself, from 0 to 51, and zero is
// allowed: 51 passes and 52 answers CODEC_ERR_RC_CQP_VALUE.
int CNVEncode::check_rate_control(int mode, int value) {
    switch (mode) {
    case RC_MODE_CBR: return value > 0 ? CODEC_OK : CODEC_ERR_RC_CBR_VALUE;
    case RC_MODE_VBR: return value > 0 ? CODEC_OK : CODEC_ERR_RC_VBR_VALUE;
    case RC_MODE_CQP: return value >= 0 && value <= 51 ? CODEC_OK : CODEC_ERR_RC_CQP_VALUE;
    default: return CODEC_ERR_RC_MODE;  // NVENC has no constant-quality mode
    }
}

int CNVEncode::initialize(int width, int height, int fps, int rc_mode, int rc_value, encode_callback callback,
                          void* userdata, d3d9_shared_surface** shared) {
    if (started_)
        return CODEC_ERR_ALREADY_STARTED;
    // The argument checks run before any step, so a rejected call has acquired nothing and needs
    // no unwind.
    if (const int result = check_rate_control(rc_mode, rc_value))
        return result;
    // NV12 has one chroma sample for every 2x2 block.
    if (width % 2 || height % 2)
        return CODEC_ERR_INVALID_SIZE;
    if (const int result = start_steps(width, height, fps, rc_mode, rc_value, callback, userdata)) {
        // deinitialize does nothing while started_ is false, so the partial start is undone here.
        unwind();
        return result;
    }
    if (shared)
        *shared = shared_;
    started_ = true;
    return CODEC_OK;
}

// The order follows what each step needs. The session opens on the CUDA context, the codec and
// size checks ask the session, the parameters begin from a preset the session supplies, and the
// stream buffers take their size from those parameters. The worker starts last, when all it uses
// exists.
int CNVEncode::start_steps(int width, int height, int fps, int rc_mode, int rc_value, encode_callback callback,
                           void* userdata) {
    return first_failure(
        [&] { return init_resource(width, height, fps, callback, userdata); },
        [&] {
            shared_->source_kind = 2;
            return init_opengl();
        },
        [&] { return load_cuda(); }, [&] { return init_cuda(); }, [&] { return get_compatible_api(); },
        [&] { return create_cuda_context(false); }, [&] { return load_nvenc(); },
        [&] { return create_nvenc_session(); },
        [&] {
            // The PTX text is built for the device's capability, so the query comes before it and
            // load_module after it.
            query_compute_capability();
            save_ptx_module_data(107, "CUDA_BGRATONV12");
            return load_module("BGRAToNV12");
        },
        [&] { return validate_codec_guid(kCodecH264) ? CODEC_OK : CODEC_ERR_UNSUPPORTED; },
        [&] { return validate_resolution(width, height) ? CODEC_OK : CODEC_ERR_SIZE_TOO_LARGE; },
        [&] { return init_encoder_params(width, height, fps, rc_mode, rc_value); },
        [&] { return init_nv_encoder(); }, [&] { return alloc_stream_buffer(); },
        [&] { return create_thread(); });
}

// Releases users before what they use: the stream buffers need the session and the context, and
// the session needs the function table that unload_nvenc clears. initialize calls this after a
// failure at any step, so each release has to cope with a step that never ran.
void CNVEncode::unwind() {
    release_thread();
    free_stream_buffer();
    deinit_nv_encoder();
    release_nvenc_session();
    unload_module();
    unload_nvenc();
    release_cuda_context();
    deinit_cuda();
    unload_cuda();
    deinit_opengl();
    deinit_resource();
    free_ptx();
}

void CNVEncode::deinitialize() {
    if (!started_)
        return;
    release_thread();  // frames posted before the stop are encoded first
    // Cleared only once the worker has ended, because encode answers CODEC_ERR_NOT_STARTED as soon
    // as this is false and the waiting frames would be lost.
    started_ = false;
    // Freeing the device copy needs the CUDA context, which unwind releases.
    free_picture_buffers();
    // Picture numbers and timestamps begin at zero again in the next session.
    frame_counter_ = 0;
    // unwind calls release_thread a second time, so that method has to accept a thread that is
    // already gone.
    unwind();
}

// The library has to load, its version has to be no older than the headers', and the instance call
// has to fill functions_. Failures after the load meet at the shared unload near the end.
int CNVEncode::load_nvenc() {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CNVEncode::load_nvenc", &result, LOG_LEVEL_TRACE);
    trace.start();
    if ((result = load_driver_library(trace, nvenc_library_, kNvencLibrary)))
        return result;
    // Both pointers serve this call only; later calls go through functions_, which the create call
    // fills.
    tNvEncodeAPIGetMaxSupportedVersion* max_version = nullptr;
    tNvEncodeAPICreateInstance* create_instance = nullptr;
    if (!resolve_entry(trace, nvenc_library_, "NvEncodeAPIGetMaxSupportedVersion", "NvEncodeAPIGetMaxSupportedVersion",
                       max_version) ||
        !resolve_entry(trace, nvenc_library_, "NvEncodeAPICreateInstance", "NvEncodeAPICreateInstance",
                       create_instance)) {
        result = CODEC_ERR_GET_PROC_ADDRESS;
    } else if (uint32_t version = 0; const NVENCSTATUS status = max_version(&version)) {
        trace.error("NvEncodeAPIGetMaxSupportedVersion", "%s", nvenc_error(status));
        result = CODEC_ERR_NVENC_VERSION;
    } else if (nvenc_major_ = int(version >> 4), nvenc_minor_ = int(version & 0xF);
               nvenc_major_ * 16 + nvenc_minor_ < NVENCAPI_MAJOR_VERSION * 16 + NVENCAPI_MINOR_VERSION) {
        // The driver packs the major version above the low four bits and the minor version in
        // them, so 0xC1 reads as 12.1. Both sides are compared as major * 16 + minor: with headers
        // at 12.0, which is 192, a driver at 11.1 gives 177 and is refused, while 12.1 gives 193
        // and passes.
        trace.error("NvEncodeAPIGetMaxSupportedVersion", "Driver NVENC version(%d.%d) < SDK version(%d.%d)",
                    nvenc_major_, nvenc_minor_, NVENCAPI_MAJOR_VERSION, NVENCAPI_MINOR_VERSION);
        result = CODEC_ERR_NVENC_VERSION;
    } else {
        functions_ = {};
        // NVENC checks the version field of the structures it receives, so it has to be set before
        // the call.
        functions_.version = NV_ENCODE_API_FUNCTION_LIST_VER;
        if (const NVENCSTATUS status = create_instance(&functions_)) {
            trace.error("NvEncodeAPICreateInstance", "%s", nvenc_error(status));
            result = CODEC_ERR_NVENC_CREATE_INSTANCE;
        }
    }
    // One exit for the failures above, so no entry pointer outlives the library.
    if (result)
        unload_nvenc();
    return result;
}

void CNVEncode::unload_nvenc() {
    CFTraceVoid trace(owner_, log_, "CNVEncode::unload_nvenc", LOG_LEVEL_TRACE);
    trace.start("hNVENCLib: 0x%p", static_cast<const void*>(nvenc_library_.loaded() ? &nvenc_library_ : nullptr));
    nvenc_library_.unload();
    functions_ = {};
}

// Opens the session on the CUDA context, which therefore has to exist already. The Ex entry also
// carries the API version; the older call is used only when the table has no Ex entry.
int CNVEncode::create_nvenc_session() {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CNVEncode::create_nvenc_session", &result, LOG_LEVEL_TRACE);
    trace.start();
    NVENCSTATUS status;
    if (functions_.nvEncOpenEncodeSessionEx) {
        NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS params{};
        params.version = NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS_VER;
        params.deviceType = NV_ENC_DEVICE_TYPE_CUDA;
        params.device = context_;
        params.apiVersion = NVENCAPI_VERSION;
        status = functions_.nvEncOpenEncodeSessionEx(&params, &session_);
    } else {
        status = functions_.nvEncOpenEncodeSession(context_, NV_ENC_DEVICE_TYPE_CUDA, &session_);
    }
    if (status) {
        session_ = nullptr;
        trace.error("NvEncOpenEncodeSessionEx", "%s", nvenc_error(status));
        // A separate code lets the caller tell a device that cannot encode from other failures to
        // open a session.
        return result = status == kUnsupportedDevice ? CODEC_ERR_UNSUPPORTED : CODEC_ERR_NVENC_OPEN_SESSION;
    }
    return result;
}

// Destroying the encoder also ends the session, which is why deinit_nv_encoder only clears a flag.
// The registered input and the bitstream buffer belong to the session, so unwind calls
// free_stream_buffer first.
void CNVEncode::release_nvenc_session() {
    CFTraceVoid trace(owner_, log_, "CNVEncode::release_nvenc_session", LOG_LEVEL_TRACE);
    trace.start("cuEncoder: 0x%p", session_);
    if (!session_)
        return;
    if (const NVENCSTATUS status = functions_.nvEncDestroyEncoder(session_))
        trace.warning("NvEncDestroyEncoder", "%s", nvenc_error(status));
    session_ = nullptr;
}

// Asks for the number of codecs, then for the list, and searches it. False means either that the
// codec is absent or that a query or the allocation failed; start_steps turns all of these into
// CODEC_ERR_UNSUPPORTED.
bool CNVEncode::validate_codec_guid(const GUID& guid) {
    bool found = false;
    CFTrace<bool> trace(owner_, log_, "CNVEncode::validate_codec_guid", &found, LOG_LEVEL_TRACE);
    trace.start();
    trace.info("codecGUID: {%08x-%04x-%04x-%02x%02x%02x%02x%02x%02x%02x%02x}", guid.Data1, guid.Data2, guid.Data3,
               guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
               guid.Data4[6], guid.Data4[7]);
    uint32_t count = 0;
    if (const NVENCSTATUS status = functions_.nvEncGetEncodeGUIDCount(session_, &count)) {
        trace.error("NvEncGetEncodeGUIDCount", "%s(%d)", nvenc_error(status), 97);
        return found;
    }
    // The extra byte keeps the request above zero when the count is zero, so null can only mean
    // that memory ran out.
    auto* guids = static_cast<GUID*>(JUL_Alloc(size_t(count) * sizeof(GUID) + 1));
    if (!guids) {
        trace.error("JUL_Alloc", "OUT_OF_MEMORY(%d)", CODEC_ERR_OUT_OF_MEMORY);
        return found;
    }
    uint32_t listed = 0;
    if (const NVENCSTATUS status = functions_.nvEncGetEncodeGUIDs(session_, guids, count, &listed)) {
        trace.error("NvEncGetEncodeGUIDs", "%s(%d)", nvenc_error(status), 98);
    } else {
        // listed is what the driver says it wrote and count is what the array holds, so the loop
        // respects both. A GUID is 16 bytes without padding, which makes a byte comparison exact.
        for (uint32_t i = 0; i < listed && i < count && !found; ++i)
            found = std::memcmp(&guids[i], &guid, sizeof guid) == 0;
    }
    JUL_Free(guids);
    return found;
}

// Returns the NVENC status as an int, zero for success, and writes the capability through value.
int CNVEncode::query_caps(NV_ENC_CAPS capability, int* value) {
    NV_ENC_CAPS_PARAM param{};
    param.version = NV_ENC_CAPS_PARAM_VER;
    param.capsToQuery = capability;
    return functions_.nvEncGetEncodeCaps(session_, kCodecH264, &param, value);
}

// Keeps the driver's limits in max_width_ and max_height_, where banner reads them. Width and
// height are compared separately: with limits of 4096x4096, 3840x2160 passes but 4100x100 does
// not. A failed query also answers false.
bool CNVEncode::validate_resolution(int width, int height) {
    bool valid = false;
    CFTrace<bool> trace(owner_, log_, "CNVEncode::validate_resolution", &valid, LOG_LEVEL_TRACE);
    trace.start("width: %d, height: %d", width, height);
    if (const NVENCSTATUS status = NVENCSTATUS(query_caps(NV_ENC_CAPS_WIDTH_MAX, &max_width_))) {
        trace.error("NvEncGetEncodeCaps[NV_ENC_CAPS_WIDTH_MAX]", "%s(%d)", nvenc_error(status), 99);
        return valid;
    }
    if (const NVENCSTATUS status = NVENCSTATUS(query_caps(NV_ENC_CAPS_HEIGHT_MAX, &max_height_))) {
        trace.error("NvEncGetEncodeCaps[NV_ENC_CAPS_HEIGHT_MAX]", "%s(%d)", nvenc_error(status), 99);
        return valid;
    }
    if (max_width_ < width || max_height_ < height) {
        trace.warning("validate_resolution", "CurrentEncodeSize: (%d, %d), MaximumSupportEncodeSize: (%d, %d)", width,
                      height, max_width_, max_height_);
        return valid;
    }
    return valid = true;
}

// Fills init_params_ and encode_config_ without starting the encoder. The driver's high-quality
// preset supplies the base, and the fields set after the copy override it.
int CNVEncode::init_encoder_params(int width, int height, int fps, int rc_mode, int rc_value) {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CNVEncode::init_encoder_params", &result, LOG_LEVEL_TRACE);
    trace.start();
    trace.info("NVENC IniParams: FrameW = %d, FrameH = %d, fps = %d, RateCtrl.Method = %d, RateCtrl.MaxBitRate = %d",
               width, height, fps, rc_mode, rc_value);
    init_params_ = {};
    init_params_.version = NV_ENC_INITIALIZE_PARAMS_VER;
    init_params_.encodeGUID = kCodecH264;
    init_params_.presetGUID = kPresetHighQuality;
    init_params_.encodeWidth = init_params_.darWidth = init_params_.maxEncodeWidth = uint32_t(width);
    init_params_.encodeHeight = init_params_.darHeight = init_params_.maxEncodeHeight = uint32_t(height);
    init_params_.frameRateNum = uint32_t(fps);
    init_params_.frameRateDen = 1;
    // Synchronous mode uses no completion events; read_bitstream waits inside the lock call
    // instead.
    init_params_.enableEncodeAsync = 0;
    init_params_.enablePTD = 1;
    // Only the address is stored here. The configuration is filled further down, before
    // init_nv_encoder hands both structures to the driver, and as a member it is still there by
    // then.
    init_params_.encodeConfig = &encode_config_;
    preset_config_ = {};
    // The outer structure and the configuration nested in it each carry a version, and both have
    // to be set before the query.
    preset_config_.version = NV_ENC_PRESET_CONFIG_VER;
    preset_config_.presetCfg.version = NV_ENC_CONFIG_VER;
    if (const NVENCSTATUS status =
            functions_.nvEncGetEncodePresetConfig(session_, kCodecH264, kPresetHighQuality, &preset_config_)) {
        trace.error("NvEncGetEncodePresetConfig", "%s", nvenc_error(status));
        return result = CODEC_ERR_NVENC_PRESET_CONFIG;
    }
    // Replaces the whole configuration, so an override written before this line would be lost.
    encode_config_ = preset_config_.presetCfg;
    // As many pictures as there are frames in a second, and idrPeriod below is the same: at 30 fps
    // the IDR pictures are 0, 30, 60 and so on.
    encode_config_.gopLength = uint32_t(fps);
    // An interval of one means no B-frames. The encoder then need not hold a picture back for a
    // later one, so each submitted frame can be read out at once.
    encode_config_.frameIntervalP = 1;
    encode_config_.frameFieldMode = NV_ENC_PARAMS_FRAME_FIELD_MODE_FRAME;
    encode_config_.mvPrecision = NV_ENC_MV_PRECISION_QUARTER_PEL;
    NV_ENC_RC_PARAMS& rc = encode_config_.rcParams;
    // Lookahead would also make the encoder hold frames back, and encode expects a packet from
    // every call.
    rc.enableLookahead = 0;
    rc.lookaheadDepth = 0;
    switch (rc_mode) {
    case RC_MODE_CBR:
        rc.rateControlMode = NV_ENC_PARAMS_RC_CBR;
        // A value of 4000 gives 4000000 bits per second. The buffer below gets the same number of
        // bits, which is one second of stream.
        rc.averageBitRate = uint32_t(rc_value) * 1000;
        rc.vbvBufferSize = uint32_t(rc_value) * 1000;
        break;
    case RC_MODE_VBR:
        rc.rateControlMode = NV_ENC_PARAMS_RC_VBR;
        // The average is set to 80 percent of the peak: 4000 gives an average of 3200000 and a
        // maximum of 4000000 bits per second.
        rc.averageBitRate = uint32_t(float(rc_value) * 1000 * 0.8f);
        rc.maxBitRate = uint32_t(rc_value) * 1000;
        break;
    // check_rate_control has let only three modes through, so this is RC_MODE_CQP. The same
    // quantiser serves all three picture types.
    default:
        rc.rateControlMode = NV_ENC_PARAMS_RC_CONSTQP;
        rc.constQP = {uint32_t(rc_value), uint32_t(rc_value), uint32_t(rc_value)};
        break;
    }
    NV_ENC_CONFIG_H264& h264 = encode_config_.encodeCodecConfig.h264Config;
    // One stands for 4:2:0, which matches the NV12 input.
    h264.chromaFormatIDC = 1;
    h264.disableDeblockingFilterIDC = 0;
    h264.disableSPSPPS = 0;
    h264.outputPictureTimingSEI = 1;
    h264.enableIntraRefresh = 0;
    h264.idrPeriod = uint32_t(fps);
    // Either condition is enough: 3840x2160 at 30 fps is large by size and 1920x1080 at 60 fps by
    // rate, while 2560x1440 at 30 fps is neither. Large streams let the driver choose the level
    // and get eight reference frames; the others get level 5 and four.
    const bool large = (width >= 3840 && height >= 2160) || fps > 30;
    h264.level = large ? NV_ENC_LEVEL_AUTOSELECT : NV_ENC_LEVEL_H264_5;
    h264.maxNumRefFrames = large ? 8 : 4;
    // The kernel converts with BT.601 weights at every size.
    describe_colours(h264.h264VUIParameters, morvane::recording_colours(morvane::yuv_matrix::bt601));
    return result;
}

// The bitstream buffer can only be created on an initialised encoder, so this step comes before
// alloc_stream_buffer.
int CNVEncode::init_nv_encoder() {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CNVEncode::init_encoder", &result, LOG_LEVEL_TRACE);
    trace.start();
    if (const NVENCSTATUS status = functions_.nvEncInitializeEncoder(session_, &init_params_)) {
        trace.error("NvEncInitializeEncoder", "%s", nvenc_error(status));
        return result = CODEC_ERR_NVENC_INITIALIZE;
    }
    encoder_initialised_ = true;
    return result;
}

// The session's release ends the encoder.
void CNVEncode::deinit_nv_encoder() { encoder_initialised_ = false; }

// Makes the NV12 device buffer, its registration with the session and the output buffer, in that
// order, under one pushed context. Each member is set only when its own step succeeds, so
// free_stream_buffer releases just what exists.
int CNVEncode::alloc_stream_buffer() {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CNVEncode::alloc_stream_buffer", &result, LOG_LEVEL_TRACE);
    trace.start();
    if ((result = push_context(trace)))
        return result;
    // Rows have no padding. The kernel, the registration and each submitted picture all use this
    // one pitch and have to agree on it.
    input_pitch_ = init_params_.encodeWidth;
    result = first_failure(
        [&] {
            // NV12 is a full luma plane followed by half as many chroma bytes: 1920x1080 takes
            // 2073600 + 1036800 = 3110400 bytes. initialize refuses odd sizes, so the division
            // leaves no remainder.
            const size_t size = size_t(input_pitch_) * init_params_.encodeHeight * 3 / 2;
            if (const CUresult status = cu_.cuMemAlloc(&input_, size)) {
                input_ = 0;
                trace.error("cuMemAlloc", "%s", cuda_error_name(status, kCudaTable));
                return CODEC_ERR_CUMEMALLOC;
            }
            return CODEC_OK;
        },
        [&] {
            NV_ENC_REGISTER_RESOURCE resource{};
            resource.version = NV_ENC_REGISTER_RESOURCE_VER;
            resource.resourceType = NV_ENC_INPUT_RESOURCE_TYPE_CUDADEVICEPTR;
            resource.width = init_params_.encodeWidth;
            resource.height = init_params_.encodeHeight;
            resource.pitch = input_pitch_;
            // The field is typed as a pointer but carries a device address, which the processor
            // must not dereference.
            resource.resourceToRegister = reinterpret_cast<void*>(input_);
            resource.bufferFormat = NV_ENC_BUFFER_FORMAT_NV12;
            if (const NVENCSTATUS status = functions_.nvEncRegisterResource(session_, &resource)) {
                trace.error("NvEncRegisterResource", "%s", nvenc_error(status));
                return CODEC_ERR_NVENC_REGISTER_RESOURCE;
            }
            // Registration lasts for the session, while encode_input maps the resource anew for
            // each frame.
            input_resource_ = resource.registeredResource;
            return CODEC_OK;
        },
        [&] {
            NV_ENC_CREATE_BITSTREAM_BUFFER bitstream{};
            bitstream.version = NV_ENC_CREATE_BITSTREAM_BUFFER_VER;
            bitstream.size = kBitstreamBytes;
            bitstream.memoryHeap = NV_ENC_MEMORY_HEAP_SYSMEM_CACHED;
            if (const NVENCSTATUS status = functions_.nvEncCreateBitstreamBuffer(session_, &bitstream)) {
                trace.error("NvEncCreateBitstreamBuffer", "%s", nvenc_error(status));
                return CODEC_ERR_NVENC_BITSTREAM_BUFFER;
            }
            bitstream_ = bitstream.bitstreamBuffer;
            return CODEC_OK;
        });
    pop_context(trace);
    // Comes after the pop because free_stream_buffer pushes the context for itself.
    if (result)
        free_stream_buffer();
    return result;
}

void CNVEncode::free_stream_buffer() {
    CFTraceVoid trace(owner_, log_, "CNVEncode::free_stream_buffer", LOG_LEVEL_TRACE);
    trace.start();
    // unwind also comes here when the allocation was never reached and there may be no context to
    // push.
    if (!input_ && !input_resource_ && !bitstream_)
        return;
    // The release goes on even if the push fails; the flag then prevents a pop of a context that
    // was not pushed here.
    const bool pushed = push_context(trace) == CODEC_OK;
    if (input_)
        if (const CUresult status = cu_.cuMemFree(input_))
            trace.warning("cuMemFree", "%s", cuda_error_name(status, kCudaTable));
    if (input_resource_)
        if (const NVENCSTATUS status = functions_.nvEncUnregisterResource(session_, input_resource_))
            trace.warning("NvEncUnregisterResource", "%s", nvenc_error(status));
    if (bitstream_)
        if (const NVENCSTATUS status = functions_.nvEncDestroyBitstreamBuffer(session_, bitstream_))
            trace.warning("NvEncDestroyBitstreamBuffer", "%s", nvenc_error(status));
    if (pushed)
        pop_context(trace);
    // Cleared whatever the driver answered, so a second call cannot release the same handles
    // again.
    input_ = 0;
    input_resource_ = nullptr;
    bitstream_ = nullptr;
}

// Releases the two buffers that upload_pixels makes on demand. Only the device one needs the
// context. Clearing both lets the next session allocate for its own size.
void CNVEncode::free_picture_buffers() {
    CFTraceVoid trace(owner_, log_, "CNVEncode::deinitialize", LOG_LEVEL_TRACE);
    if (device_bgra_ && push_context(trace) == CODEC_OK) {
        if (const CUresult status = cu_.cuMemFree(device_bgra_))
            trace.warning("cuMemFree", "%s", cuda_error_name(status, kCudaTable));
        pop_context(trace);
    }
    device_bgra_ = 0;
    JUL_Free(host_bgra_);
    host_bgra_ = nullptr;
}

// Both halves run under one pushed context, which is popped whether or not they succeed. The
// packet is written only by read_bitstream, so a failure before that leaves it untouched.
int CNVEncode::encode(video_frame* frame, h264_packet* packet) {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CNVEncode::encode", &result, LOG_LEVEL_TRACE);
    if (!started_)
        return result = CODEC_ERR_NOT_STARTED;
    if ((result = push_context(trace)))
        return result;
    result = convert_to_input(trace, frame);
    if (result == CODEC_OK)
        result = encode_input(trace, (frame->actual_width & 0xff) != 0, packet);
    pop_context(trace);
    return result;
}

// The frame's own pixels, when it carries them, go through the processor
// into a device copy; otherwise the consumer's buffer is mapped.
int CNVEncode::convert_to_input(CFTraceVoid& trace, video_frame* frame) {
    // The size comes from frame_, the encoder's own, and not from the frame passed in; the two
    // names differ only by the underscore.
    const int width = frame_->width;
    const int height = frame_->height;
    const unsigned buffer = unsigned(shared_->share);
    CUdeviceptr source = 0;
    int result = frame->data ? upload_pixels(trace, frame)
                             : map_GL_resource(static_cast<HGLRC>(shared_->device), buffer,
                                               size_t(width) * 4 * height, &source);
    // A failed mapping has left nothing to unmap, so this return needs no clean-up.
    if (result)
        return result;
    if (frame->data)
        source = device_bgra_;
    result = bgra2nv12_for_cuda_kernel(width, height, source, unsigned(width) * 4, input_, input_pitch_);
    // Kernel launches are asynchronous. Without this wait the source could be unmapped, or the
    // NV12 buffer encoded, while the kernel is still running.
    if (result == CODEC_OK)
        if (const CUresult status = cu_.cuCtxSynchronize()) {
            trace.error("cuCtxSynchronize", "%s", cuda_error_name(status, kCudaTable));
            result = CODEC_ERR_CUCTXSYNCHRONIZE;
        }
    // Runs after a failed conversion too, but only when the pixels came from the mapped buffer.
    if (!frame->data)
        unmap_GL_resource(buffer);
    return result;
}

// Converts the frame to tightly packed BGRA in host memory, then copies it to the device. Both
// buffers are made on the first such frame and reused, so a stream fed through OpenGL needs
// neither.
int CNVEncode::upload_pixels(CFTraceVoid& trace, const video_frame* frame) {
    const int width = frame_->width;
    const int height = frame_->height;
    const size_t size = size_t(width) * 4 * height;
    if (!host_bgra_ && !(host_bgra_ = static_cast<uint8_t*>(JUL_Alloc(size)))) {
        trace.error("JUL_Alloc", "OUT_OF_MEMORY(%zu)", size);
        return CODEC_ERR_OUT_OF_MEMORY;
    }
    if (!device_bgra_)
        if (const CUresult status = cu_.cuMemAlloc(&device_bgra_, size)) {
            // Zero marks the buffer as missing, so the next frame tries again while host_bgra_ is
            // kept.
            device_bgra_ = 0;
            trace.error("cuMemAlloc", "%s", cuda_error_name(status, kCudaTable));
            return CODEC_ERR_CUMEMALLOC;
        }
    // The frame's own stride is used, so padded rows are accepted. Source and destination have the
    // same size, so only the pixel format and the row padding change.
    const auto source = packed_picture(width, height, frame_source_format(frame->pixel_format), frame->stride,
                                       frame->data);
    const auto destination = packed_picture(width, height, AV_PIX_FMT_BGRA, width * 4, host_bgra_);
    if (!convert_picture(&source, &destination)) {
        trace.error("convert_picture", "%d", CODEC_ERR_SWSCALE);
        return CODEC_ERR_SWSCALE;
    }
    // A flat copy fits because the rows are width * 4 bytes on both sides, the pitch that
    // convert_to_input gives the kernel.
    if (const CUresult status = cu_.cuMemcpyHtoD(device_bgra_, host_bgra_, size))
        return cuda_failure(trace, "cuMemcpyHtoD", status, CODEC_ERR_CUMEMCPYHTOD);
    return CODEC_OK;
}

int CNVEncode::encode_input(CFTraceVoid& trace, bool force_key, h264_packet* packet) {
    NV_ENC_MAP_INPUT_RESOURCE mapped{};
    mapped.version = NV_ENC_MAP_INPUT_RESOURCE_VER;
    mapped.registeredResource = input_resource_;
    if (const NVENCSTATUS status = functions_.nvEncMapInputResource(session_, &mapped)) {
        trace.error("NvEncMapInputResource", "%s", nvenc_error(status));
        return CODEC_ERR_NVENC_MAP_INPUT;
    }
    NV_ENC_PIC_PARAMS picture{};
    picture.version = NV_ENC_PIC_PARAMS_VER;
    picture.inputWidth = init_params_.encodeWidth;
    picture.inputHeight = init_params_.encodeHeight;
    picture.inputPitch = input_pitch_;
    // Time is counted in frames, not in clock units: the picture numbered 90 carries timestamp 90
    // and duration 1 at any frame rate.
    picture.frameIdx = uint32_t(frame_counter_);
    picture.inputTimeStamp = frame_counter_;
    picture.inputDuration = 1;
    // The encoder takes the handle from this mapping, not the registered handle or the device
    // address.
    picture.inputBuffer = mapped.mappedResource;
    picture.outputBitstream = bitstream_;
    picture.bufferFmt = NV_ENC_BUFFER_FORMAT_NV12;
    picture.pictureStruct = NV_ENC_PIC_STRUCT_FRAME;
    picture.pictureType = force_key ? NV_ENC_PIC_TYPE_I : NV_ENC_PIC_TYPE_P;
    const NVENCSTATUS status = functions_.nvEncEncodePicture(session_, &picture);
    // Unmapped before the encode status is examined, so a refused picture does not leave the input
    // mapped.
    if (const NVENCSTATUS unmap = functions_.nvEncUnmapInputResource(session_, mapped.mappedResource))
        trace.warning("NvEncUnmapInputResource", "%s", nvenc_error(unmap));
    if (status) {
        trace.error("NvEncEncodePicture", "%s", nvenc_error(status));
        return CODEC_ERR_NVENC_ENCODE_PICTURE;
    }
    // Advances only for a picture the encoder accepted; if reading the bitstream then fails, the
    // number stays used.
    ++frame_counter_;
    return read_bitstream(trace, packet);
}

// Copies the finished picture into a new block that passes to the packet and is not freed here.
// The locked memory belongs to the driver and is valid only until the unlock, hence the copy.
int CNVEncode::read_bitstream(CFTraceVoid& trace, h264_packet* packet) {
    NV_ENC_LOCK_BITSTREAM lock{};
    lock.version = NV_ENC_LOCK_BITSTREAM_VER;
    // Makes the lock call wait until the encoder has finished this picture.
    lock.doNotWait = 0;
    lock.outputBitstream = bitstream_;
    if (const NVENCSTATUS status = functions_.nvEncLockBitstream(session_, &lock)) {
        trace.error("NvEncLockBitstream", "%s", nvenc_error(status));
        return CODEC_ERR_NVENC_LOCK_BITSTREAM;
    }
    int result = CODEC_OK;
    packet->frame_type = packet_frame_type(lock.pictureType);
    const uint32_t size = lock.bitstreamSizeInBytes;
    // packet->size is an int, so a size above INT_MAX is refused and reported like a failed
    // allocation. An empty bitstream asks for one byte, so null still means failure.
    auto* data = size <= INT_MAX ? static_cast<uint8_t*>(JUL_Alloc(size ? size : 1)) : nullptr;
    if (!data) {
        trace.error("JUL_Alloc", "OUT_OF_MEMORY(%u)", size);
        result = CODEC_ERR_OUT_OF_MEMORY;
    } else {
        std::memcpy(data, lock.bitstreamBufferPtr, size);
        packet->data = data;
        packet->size = int(size);
    }
    // Reached after a failed allocation too, because the next frame writes to the same buffer. A
    // failed unlock is only logged and does not spoil the packet.
    if (const NVENCSTATUS status = functions_.nvEncUnlockBitstream(session_, bitstream_))
        trace.warning("NvEncUnlockBitstream", "%s", nvenc_error(status));
    return result;
}

// BGRA is the source and NV12 the target, the reverse of the decoder's kernel. convert_to_input
// does the waiting afterwards.
int CNVEncode::bgra2nv12_for_cuda_kernel(int width, int height, CUdeviceptr bgra, unsigned bgra_pitch,
                                         CUdeviceptr nv12, unsigned nv12_pitch) {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CNVEncode::bgra2nv12_for_cuda_kernel", &result, LOG_LEVEL_TRACE);
    trace.start("width: %d, height: %d, bgraDevPtr: %llu, bgraPitch: %u, nv12DevPtr: %llu, nv12Pitch: %u", width,
                height, bgra, bgra_pitch, nv12, nv12_pitch);
    return result = launch_kernel(trace, uint32_t(width), uint32_t(height), bgra, bgra_pitch, nv12, nv12_pitch);
}
