/*
 * Turns MJPEG or YUYV input into BGRA pixels inside an OpenGL buffer that CUDA maps for each
 * frame. initialize runs a fixed chain of steps, from the shared buffer and the driver libraries
 * through the CUDA context, kernel and hardware decoder to the worker thread, and a failure at one
 * of them unwinds the rest. decode refuses to run until that chain has succeeded; it then makes
 * the context current, maps the buffer, fills it and unmaps it before the new picture is
 * announced. MJPEG is decoded and converted on the GPU, while YUYV is converted in host memory and
 * copied over.
 */
#include "morvane/nvidia/nv_decode.h"

#include <climits>

#include "morvane/nvidia/driver_error_names.h"
#include "morvane/common/convert_picture.h"

namespace {

// An unlisted value gives an empty string, so the result can go straight to a %s without a null
// check.
const char* chroma_format_name(int format) {
    switch (format) {
    case 0: return "MonoChrome";
    case 1: return "YUV420";
    case 2: return "YUV422";
    case 3: return "YUV444";
    default: return "";
    }
}

// Names only the lowest set bit, although a mask may hold several formats: mask 5 has bits 0 and 2
// set and gives "NV12". This suits a log line but cannot tell whether a given format is supported.
const char* surface_format_name(unsigned mask) {
    const char* const names[] = {"NV12", "P016", "YUV444", "YUV444P16"};
    for (unsigned bit = 0; bit < 4; ++bit)
        if (mask & (1u << bit))
            return names[bit];
    return "";
}

}  // namespace

CNVDecode::CNVDecode(JUL_LOG log, const void* owner) : CVideoDecode(log, owner), CNVCodec(log, owner) {}

// Prints only after a successful initialize, because the figures are gathered by its steps.
void CNVDecode::banner() {
    if (started_)
        JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "<0x%p> NVIDIA Decoder: %s, Version: %d.%d, Compute Capability: %d.%d",
                       owner_, device_name(), driver_major(), driver_minor(), caps_major(), caps_minor());
}

int CNVDecode::initialize(int actual_width, int actual_height, int target_width, int target_height,
                          decode_callback callback, void* userdata, d3d9_shared_surface** shared) {
    // A second start would overwrite live handles, so it is refused until deinitialize has run.
    if (started_)
        return CODEC_ERR_ALREADY_STARTED;
    if (const int result =
            start_steps(actual_width, actual_height, target_width, target_height, callback, userdata)) {
        // started_ is still false here, so deinitialize would return at once; the steps already
        // done have to be unwound directly.
        unwind();
        return result;
    }
    if (shared)
        *shared = shared_;
    started_ = true;
    return CODEC_OK;
}

// first_failure stops at the first non-zero result, so each step may rely on those before it. The
// context needs the CUDA library, the module and the decoder need the context, and the thread
// comes last so that the worker cannot meet a half-built decoder. Steps that return nothing share
// a lambda with the next one that can fail.
int CNVDecode::start_steps(int actual_width, int actual_height, int target_width, int target_height,
                           decode_callback callback, void* userdata) {
    return first_failure(
        [&] { return init_resource(actual_width, actual_height, target_width, target_height, callback, userdata); },
        [&] {
            shared_->source_kind = 2;
            return init_opengl();
        },
        [&] { return load_cuda(); }, [&] { return init_cuda(); }, [&] { return get_compatible_api(); },
        [&] { return load_cuvid(); }, [&] { return create_cuda_context(false); },
        [&] {
            query_compute_capability();
            // The text is built for this device, so the capability query has to come first and
            // load_module after.
            save_ptx_module_data(108, "CUDA_NV12TOBGRA");
            // Advisory only: it logs limits and returns nothing, so an unsuitable size does not
            // stop the start here. cuvidCreateDecoder gives the binding answer.
            query_decodec_capability(cudaVideoCodec_JPEG, actual_width, actual_height);
            return load_module("NV12ToBGRA");
        },
        [&] {
            init_decoder_parameter(actual_width, actual_height, target_width, target_height);
            return init_nv_decoder();
        },
        [&] { return create_thread(); });
}

// Stops the worker before anything it uses goes.
void CNVDecode::unwind() {
    release_thread();
    // cuvidDestroyDecoder is called through the table that unload_cuvid clears, so the decoder has
    // to go before the library and the context.
    deinit_nv_decoder();
    JUL_Free(staging_);
    // copy_yuyv allocates only when this is null, so clearing it lets the next start allocate for
    // its own target size.
    staging_ = nullptr;
    unload_module();
    release_cuda_context();
    deinit_cuda();
    unload_cuvid();
    unload_cuda();
    deinit_opengl();
    deinit_resource();
    free_ptx();
}

void CNVDecode::deinitialize() {
    // Covers a repeated call and one after a failed initialize, where unwind has already run.
    if (!started_)
        return;
    // A decode that begins after this line answers CODEC_ERR_NOT_STARTED.
    started_ = false;
    unwind();
}

int CNVDecode::load_cuvid() {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CNVDecode::load_cuvid", &result, LOG_LEVEL_TRACE);
    trace.start();
    if ((result = load_driver_library(trace, cuvid_library_, kCuvidLibrary)))
        return result;
    auto& lib = cuvid_library_;
    // The chain stops at the first missing entry, so a single error is logged. Map and unmap
    // resolve the symbols with the 64 suffix, which work with 64-bit device addresses, while the
    // log shows the plain names.
    const bool found =
        resolve_entry(trace, lib, "cuvidGetDecoderCaps", "cuvidGetDecoderCaps", cuvid_.cuvidGetDecoderCaps) &&
        resolve_entry(trace, lib, "cuvidCreateDecoder", "cuvidCreateDecoder", cuvid_.cuvidCreateDecoder) &&
        resolve_entry(trace, lib, "cuvidDestroyDecoder", "cuvidDestroyDecoder", cuvid_.cuvidDestroyDecoder) &&
        resolve_entry(trace, lib, "cuvidDecodePicture", "cuvidDecodePicture", cuvid_.cuvidDecodePicture) &&
        resolve_entry(trace, lib, "cuvidMapVideoFrame", "cuvidMapVideoFrame64", cuvid_.cuvidMapVideoFrame) &&
        resolve_entry(trace, lib, "cuvidUnmapVideoFrame", "cuvidUnmapVideoFrame64", cuvid_.cuvidUnmapVideoFrame) &&
        resolve_entry(trace, lib, "cuvidCtxLockCreate", "cuvidCtxLockCreate", cuvid_.cuvidCtxLockCreate) &&
        resolve_entry(trace, lib, "cuvidCtxLockDestroy", "cuvidCtxLockDestroy", cuvid_.cuvidCtxLockDestroy);
    if (!found) {
        // Entries found before the missing one point into the library, so the table is cleared
        // together with it.
        cuvid_library_.unload();
        cuvid_ = {};
        return result = CODEC_ERR_GET_PROC_ADDRESS;
    }
    return result;
}

void CNVDecode::unload_cuvid() {
    CFTraceVoid trace(owner_, log_, "CNVDecode::unload_cuvid", LOG_LEVEL_TRACE);
    // The logged pointer is the address of the library member, not a driver handle; it only tells
    // loaded from not loaded.
    trace.start("hCUVIDLib: 0x%p", static_cast<const void*>(cuvid_library_.loaded() ? &cuvid_library_ : nullptr));
    cuvid_library_.unload();
    cuvid_ = {};
}

void CNVDecode::query_decodec_capability(int codec, int width, int height) {
    CFTraceVoid trace(owner_, log_, "CNVDecode::query_decodec_capability", LOG_LEVEL_TRACE);
    trace.start("codec: %d, width: %d, height: %d", codec, width, height);
    CUVIDDECODECAPS caps{};
    caps.eCodecType = cudaVideoCodec(codec);
    caps.eChromaFormat = cudaVideoChromaFormat_420;
    caps.nBitDepthMinus8 = 0;
    if (push_context(trace))
        return;
    const CUresult status = cuvid_.cuvidGetDecoderCaps(&caps);
    // Popped before the status is examined, so the returns below leave the thread's context stack
    // as it was.
    pop_context(trace);
    if (status)
        return trace.warning("cuvidGetDecoderCaps", "%s", cuda_error_name(status, kCudaTable));
    if (!caps.bIsSupported)
        return;
    trace.info("BitDepth: %d, ChromaFormat: %s, SurfaceFormat: %s, MaxSize: %dx%d, MinSize: %dx%d",
               8 + int(caps.nBitDepthMinus8), chroma_format_name(caps.eChromaFormat),
               surface_format_name(caps.nOutputFormatMask), int(caps.nMaxWidth), int(caps.nMaxHeight),
               int(caps.nMinWidth), int(caps.nMinHeight));
    if (unsigned(width) > caps.nMaxWidth || unsigned(height) > caps.nMaxHeight)
        trace.warning("cuvidGetDecoderCaps", "%dx%d not supported on GPU", width, height);
    else if (unsigned(width / 16) * unsigned(height / 16) > caps.nMaxMBCount)
        trace.warning("cuvidGetDecoderCaps", "MBCount(%d) not supported on GPU", (width / 16) * (height / 16));
}

// Only fills create_info_; init_nv_decoder passes it to the driver. The hardware scales from the
// actual to the target size, so a 1920x1080 source with a 1280x720 target is mapped at 1280x720
// and the kernel has only colours to convert.
void CNVDecode::init_decoder_parameter(int actual_width, int actual_height, int target_width, int target_height) {
    CFTraceVoid trace(owner_, log_, "CNVDecode::init_decoder_parameter", LOG_LEVEL_TRACE);
    trace.start("actual: {%d, %d}, target: {%d, %d}", actual_width, actual_height, target_width, target_height);
    create_info_ = {};
    create_info_.ulWidth = actual_width;
    create_info_.ulHeight = actual_height;
    // A JPEG picture refers to no other picture, so one decode surface is enough; decode_mjpeg
    // uses index 0 each time.
    create_info_.ulNumDecodeSurfaces = 1;
    create_info_.CodecType = cudaVideoCodec_JPEG;
    create_info_.ChromaFormat = cudaVideoChromaFormat_420;
    create_info_.ulCreationFlags = cudaVideoCreate_PreferCUVID;
    create_info_.bitDepthMinus8 = 0;
    // Left and top stay zero from the reset above, so the rectangle covers the whole picture.
    create_info_.display_area.right = short(actual_width);
    create_info_.display_area.bottom = short(actual_height);
    create_info_.OutputFormat = cudaVideoSurfaceFormat_NV12;
    create_info_.DeinterlaceMode = cudaVideoDeinterlaceMode_Weave;
    create_info_.ulTargetWidth = target_width;
    create_info_.ulTargetHeight = target_height;
    create_info_.ulNumOutputSurfaces = 1;
    create_info_.vidLock = context_lock_;
}

int CNVDecode::init_nv_decoder() {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CNVDecode::init_decoder", &result, LOG_LEVEL_TRACE);
    trace.start();
    if ((result = push_context(trace)))
        return result;
    if (const CUresult status = cuvid_.cuvidCreateDecoder(&decoder_, &create_info_)) {
        decoder_ = nullptr;
        trace.error("cuvidCreateDecoder", "%s", cuda_error_name(status, kCudaTable));
        result = CODEC_ERR_CUVIDCREATEDECODER;
    } else {
        // This flag, not the handle, decides whether deinit_nv_decoder calls the driver.
        decoder_created_ = true;
    }
    pop_context(trace);
    return result;
}

void CNVDecode::deinit_nv_decoder() {
    CFTraceVoid trace(owner_, log_, "CNVDecode::deinit_decoder", LOG_LEVEL_TRACE);
    trace.start("bInitDecode: %s", decoder_created_ ? "true" : "false");
    if (!decoder_created_)
        return;
    // Cleared before the call, so a failed destroy is not tried a second time.
    decoder_created_ = false;
    if (const CUresult status = cuvid_.cuvidDestroyDecoder(decoder_))
        trace.warning("cuvidDestroyDecoder", "%s", cuda_error_name(status, kCudaTable));
    decoder_ = nullptr;
}

// Any format other than DECODE_INPUT_MJPEG takes the YUYV path, where size is not used. Both paths
// run with the context current and the buffer mapped.
int CNVDecode::decode(int format, int size, const uint8_t* data, video_frame** frame) {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CNVDecode::decode", &result, LOG_LEVEL_TRACE);
    if (!started_)
        return result = CODEC_ERR_NOT_STARTED;
    if ((result = push_context(trace)))
        return result;
    // Here the shared structure carries OpenGL values: share is the buffer object's name and
    // device the consumer's GL context.
    const unsigned buffer = unsigned(shared_->share);
    CUdeviceptr target = 0;
    // BGRA takes four bytes a pixel, so 1280x720 needs 3686400 bytes. The cast comes first so that
    // the product is not computed in int.
    result = map_GL_resource(static_cast<HGLRC>(shared_->device), buffer, size_t(frame_->width) * 4 * frame_->height,
                             &target);
    if (result == CODEC_OK) {
        result =
            format == DECODE_INPUT_MJPEG ? decode_mjpeg(trace, size, data, target) : copy_yuyv(trace, data, target);
        // Unmapped after a failed fill too, since OpenGL must not use the buffer while CUDA has it
        // mapped.
        unmap_GL_resource(buffer);
    }
    pop_context(trace);
    if (result == CODEC_OK)
        mark_new_picture(frame);
    return result;
}

int CNVDecode::decode_mjpeg(CFTraceVoid& trace, int size, const uint8_t* data, CUdeviceptr target) {
    CUVIDPICPARAMS picture{};
    picture.nBitstreamDataLen = unsigned(size);
    picture.pBitstreamData = data;
    picture.CurrPicIdx = 0;
    if (const CUresult status = cuvid_.cuvidDecodePicture(decoder_, &picture))
        return cuda_failure(trace, "cuvidDecodePicture", status, CODEC_ERR_CUVIDDECODEPICTURE);
    // The call refuses a null processing record; a zeroed one asks for nothing.
    CUVIDPROCPARAMS processing{};
    processing.progressive_frame = 1;
    unsigned long long nv12 = 0;
    unsigned pitch = 0;
    // Index 0 is the surface just decoded. The driver chooses the pitch, which may be larger than
    // the width, so it is passed on to the kernel.
    if (const CUresult status = cuvid_.cuvidMapVideoFrame(decoder_, 0, &nv12, &pitch, &processing))
        return cuda_failure(trace, "cuvidMapVideoFrame", status, CODEC_ERR_CUVIDMAPVIDEOFRAME);
    const int result = nv122bgra_for_cuda_kernel(frame_->width, frame_->height, nv12, pitch, target,
                                                 unsigned(frame_->width) * 4);
    // The kernel's result is held until the surface is given back: create_info_ asks for one
    // output surface, and leaving it mapped would leave none for the next frame.
    if (const CUresult status = cuvid_.cuvidUnmapVideoFrame(decoder_, nv12))
        trace.warning("cuvidUnmapVideoFrame", "%s", cuda_error_name(status, kCudaTable));
    return result;
}

int CNVDecode::copy_yuyv(CFTraceVoid& trace, const uint8_t* data, CUdeviceptr target) {
    const size_t size = size_t(frame_->width) * 4 * frame_->height;
    // Made on the first YUYV frame and then reused, so a pure MJPEG stream does without it.
    if (!staging_) {
        staging_ = static_cast<uint8_t*>(JUL_Alloc(size));
        if (!staging_) {
            trace.error("JUL_Alloc", "OUT_OF_MEMORY(%zu)", size);
            return CODEC_ERR_OUT_OF_MEMORY;
        }
    }
    // YUYV stores two pixels in four bytes, so a 640 pixel row is 1280 bytes with no padding. The
    // source has the actual size and the destination the target size, so convert_picture scales as
    // well.
    const auto source =
        packed_picture(frame_->actual_width, frame_->actual_height, AV_PIX_FMT_YUYV422, frame_->actual_width * 2, data);
    const auto destination =
        packed_picture(frame_->width, frame_->height, AV_PIX_FMT_BGRA, frame_->width * 4, staging_);
    if (!convert_picture(&source, &destination)) {
        trace.error("convert_picture", "%d", CODEC_ERR_SWSCALE);
        return CODEC_ERR_SWSCALE;
    }
    // One flat copy is enough because both sides have rows of exactly width * 4 bytes.
    if (const CUresult status = cu_.cuMemcpyHtoD(target, staging_, size))
        return cuda_failure(trace, "cuMemcpyHtoD", status, CODEC_ERR_CUMEMCPYHTOD);
    return CODEC_OK;
}

int CNVDecode::nv122bgra_for_cuda_kernel(int width, int height, CUdeviceptr nv12, unsigned nv12_pitch,
                                         CUdeviceptr bgra, unsigned bgra_pitch) {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CNVDecode::nv122bgra_for_cuda_kernel", &result, LOG_LEVEL_TRACE);
    trace.start("width: %d, height: %d, nv12DevPtr: %llu, nv12Pitch: %u, bgraDevPtr: %llu, bgraPitch: %u", width,
                height, nv12, nv12_pitch, bgra, bgra_pitch);
    return result = launch_kernel(trace, uint32_t(width), uint32_t(height), nv12, nv12_pitch, bgra, bgra_pitch);
}
