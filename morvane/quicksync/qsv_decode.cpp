/*
 * Decodes MJPEG on the GPU in two stages. Start-up proves that the device and the Media SDK can
 * take a JPEG of the capture size; the decoder itself opens with the first MJPEG packet, whose
 * header supplies its parameters. From then on a packet is decoded into a free pool surface,
 * waited for, and converted into the shared surface before decode returns. YUYV input goes
 * straight to the device. A failed start and deinitialize share one release path, release_started,
 * and started_ gates decode.
 */
#include "morvane/quicksync/qsv_decode.h"

#include <mfx/mfxjpeg.h>  // after the decoder's header, which brings the Media SDK's types

#include <climits>
#include <cstring>

#include <turbojpeg.h>

#include "common/trace.h"
#include "platform/gpu/adapters.h"

CQSVDecode::CQSVDecode(JUL_LOG log, const void* owner) : CVideoDecode(log, owner), CQSVCodec(log, owner) {}

CQSVDecode::~CQSVDecode() { deinitialize(); }

void CQSVDecode::banner() {
    if (started_)
        JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "<0x%p> Intel QSV Decoder: %s, Version: %d.%d, IMPL: %s", owner_,
                       description_, int(version_.Major), int(version_.Minor), impl_name(impl_));
}

int CQSVDecode::initialize(int actual_width, int actual_height, int target_width, int target_height,
                           decode_callback callback, void* userdata, d3d9_shared_surface** shared) {
    if (started_)
        return CODEC_ERR_ALREADY_STARTED;
    {
        // A temporary device answers whether NV12 can be converted to RGB before any resource is
        // taken. The enclosing block destroys it before start opens the device that is kept.
        CD3D9Device probe(log_, owner_, platform::gpu::sysfs_root());
        if (const int result = probe.is_support_nv12_to_rgb(impl_adapter(impl_)))
            return result;
    }
    if (const int result = start(actual_width, actual_height, target_width, target_height, callback, userdata)) {
        release_started();
        return result;
    }
    if (shared)
        *shared = shared_;
    started_ = true;
    return CODEC_OK;
}

int CQSVDecode::start(int actual_width, int actual_height, int target_width, int target_height,
                      decode_callback callback, void* userdata) {
    int result = init_resource(actual_width, actual_height, target_width, target_height, callback, userdata);
    if (result)
        return result;
    shared_->source_kind = 1;
    if ((result = init_session()))
        return result;
    if (!check_version(version_, 1)) {
        CFTraceVoid(owner_, log_, "CQSVDecode::initialize", LOG_LEVEL_TRACE)
            .error("check_version", "%d.%d", int(version_.Major), int(version_.Minor));
        return CODEC_ERR_UNSUPPORTED;
    }
    // The probe uses the capture size, since that is what the JPEG packets have, while the shared
    // surface gets the target size. The thread is created last, once everything above is in place.
    if ((result = check_decoder_parameter(actual_width, actual_height)) ||
        (result = open_device(target_width, target_height, shared_, description_, sizeof description_)))
        return result;
    return create_thread();
}

// The order matters: the thread ends before its resources go, the decoder closes before its
// surfaces are freed, and the surfaces go back before close_device deletes the allocator. It also
// serves a start that stopped halfway.
void CQSVDecode::release_started() {
    release_thread();
    deinit_decoder();
    free_surfaces(1);
    close_device();
    deinit_resource();
}

void CQSVDecode::deinitialize() {
    if (!started_)
        return;
    started_ = false;
    release_started();
}

void CQSVDecode::set_decoder_params() {
    mfx_params_ = {};
    mfx_params_.AsyncDepth = 1;
    mfx_params_.mfx.CodecId = MFX_CODEC_JPEG;
    mfx_params_.mfx.FrameInfo.FourCC = MFX_FOURCC_NV12;
    mfx_params_.mfx.FrameInfo.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
    mfx_params_.mfx.FrameInfo.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
    mfx_params_.IOPattern = MFX_IOPATTERN_OUT_VIDEO_MEMORY;
}

// The header into the parameters (CODEC_ERR_MFX_DECODE_HEADER), then the
// Media SDK's check of them (CODEC_ERR_MFX_DECODE_QUERY).
int CQSVDecode::query_header(int size, const uint8_t* jpeg, CFTraceVoid& trace) {
    // Starts from fresh parameters, so nothing of the probe's picture or an earlier failed packet
    // is left in them. The picture size stays zero here and is filled in by DecodeHeader.
    set_decoder_params();
    mfxBitstream stream{};
    stream.Data = const_cast<mfxU8*>(jpeg);
    stream.DataLength = mfxU32(size);
    stream.MaxLength = std::max<mfxU32>(kMaxBitstreamBytes, mfxU32(size));
    stream.DataFlag = MFX_BITSTREAM_COMPLETE_FRAME;
    mfxStatus status = mfx_.MFXVideoDECODE_DecodeHeader(session_, &stream, &mfx_params_);
    log_mfx_status(status, "CQSVDecode::check_decoder_parameter", "MFXVideoDECODE_DecodeHeader");
    if (status != MFX_ERR_NONE) {
        trace.error("MFXVideoDECODE_DecodeHeader", "%s", mfx_status_name(status));
        return CODEC_ERR_MFX_DECODE_HEADER;
    }
    // The same structure is input and output, so the Media SDK corrects it in place. A correction
    // reported as a warning is refused as well.
    status = mfx_.MFXVideoDECODE_Query(session_, &mfx_params_, &mfx_params_);
    log_mfx_status(status, "CQSVDecode::check_decoder_parameter", "MFXVideoDECODE_Query");
    if (status != MFX_ERR_NONE) {
        trace.error("MFXVideoDECODE_Query", "%s", mfx_status_name(status));
        return CODEC_ERR_MFX_DECODE_QUERY;
    }
    return CODEC_OK;
}

int CQSVDecode::check_decoder_parameter(int width, int height) {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CQSVDecode::check_decoder_parameter", &result, LOG_LEVEL_TRACE);
    trace.start("width: %d, height: %d", width, height);
    // Rows of 24-bit pixels are rounded up to 4 bytes: a width of 1366 takes 4098 bytes, and
    // (32784 + 31) / 32 * 4 gives 4100. The arithmetic is 64-bit so that the INT_MAX test below
    // sees the true size.
    const long long pitch = ((width * 24LL + 31) / 32) * 4;
    const long long bytes = pitch * height;
    auto* picture = bytes <= INT_MAX ? static_cast<uint8_t*>(JUL_Alloc(size_t(bytes))) : nullptr;
    if (!picture) {
        trace.error("JUL_Alloc", "OUT_OF_MEMORY(%lld)", bytes);
        return result = CODEC_ERR_OUT_OF_MEMORY;
    }
    tjhandle compressor = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long jpeg_size = 0;
    if (!compressor) {
        trace.error("tjInitCompress", "%s", tjGetErrorStr2(nullptr));
        // With jpeg null, TurboJPEG allocates the output buffer itself, which is why it is
        // released with tjFree and not JUL_Free.
        result = CODEC_ERR_JPEG_PROBE;
    } else if (tjCompress2(compressor, picture, width, int(pitch), height, TJPF_RGB, &jpeg, &jpeg_size, TJSAMP_444,
                           50, 0) != 0) {
        trace.error("tjCompress2", "%s", tjGetErrorStr2(compressor));
        result = CODEC_ERR_JPEG_PROBE;
    }
    JUL_Free(picture);
    if (!result)
        result = query_header(int(jpeg_size), jpeg, trace);
    tjFree(jpeg);
    if (compressor)
        tjDestroy(compressor);
    return result;
}

int CQSVDecode::init_decoder_parameter(int size, const uint8_t* jpeg) {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CQSVDecode::init_decoder_parameter", &result, LOG_LEVEL_TRACE);
    trace.start("size: %d, jpeg: 0x%p", size, static_cast<const void*>(jpeg));
    return result = query_header(size, jpeg, trace);
}

int CQSVDecode::init_decoder() {
    return open_component("CQSVDecode::init_decoder", "MFXVideoDECODE", mfx_.MFXVideoDECODE_Init,
                          mfx_.MFXVideoDECODE_GetVideoParam, &mfx_params_, MFX_ERR_NONE, CODEC_ERR_MFX_DECODE_INIT,
                          &decoder_created_);
}

void CQSVDecode::deinit_decoder() {
    close_component("CQSVDecode::deinit_decoder", "bInitDecode", "MFXVideoDECODE", mfx_.MFXVideoDECODE_Close,
                    &decoder_created_);
}

int CQSVDecode::decode(int format, int size, const uint8_t* data, video_frame** frame) {
    if (!started_)
        return CODEC_ERR_NOT_STARTED;
    // Formats other than MJPEG are handled as YUYV, two bytes a pixel: 1280 pixels make a stride
    // of 2560.
    const int result = format == DECODE_INPUT_MJPEG
                           ? decode_jpeg(size, data)
                           : device_->pack_to_argb_surface(frame_->actual_width, frame_->actual_height,
                                                           frame_->actual_width * 2, ARGB_PACK_YUYV422, data);
    if (result == CODEC_OK)
        mark_new_picture(frame);
    return result;
}

int CQSVDecode::decode_jpeg(int size, const uint8_t* data) {
    CFTraceVoid trace(owner_, log_, "CQSVDecode::decode", LOG_LEVEL_TRACE);
    // Runs until the decoder is open. The order is fixed: the header fills mfx_params_, the
    // surface count is asked for those parameters, and Init comes last. Later packets are decoded
    // with the parameters of the first.
    if (!decoder_created_) {
        int result = init_decoder_parameter(size, data);
        if (!result && !(result = alloc_surfaces(1)))
            result = init_decoder();
        if (result) {
            free_surfaces(1);  // the next packet starts over
            return result;
        }
    }
    mfxBitstream stream{};
    stream.Data = const_cast<mfxU8*>(data);
    stream.DataLength = mfxU32(size);
    stream.MaxLength = std::max<mfxU32>(kMaxBitstreamBytes, mfxU32(size));
    stream.DataFlag = MFX_BITSTREAM_COMPLETE_FRAME;
    mfxFrameSurface1* work = find_free_surface(1);
    if (!work) {
        trace.error("find_free_surface", "%s", "NO_FREE_SURFACE");
        return CODEC_ERR_MFX_DECODE_FRAME;
    }
    mfxFrameSurface1* output = nullptr;
    mfxSyncPoint sync = nullptr;
    const mfxStatus status = retry_while_busy(
        [&] { return mfx_.MFXVideoDECODE_DecodeFrameAsync(session_, &stream, work, &output, &sync); });
    // A timeout in retry_while_busy comes back as a positive busy warning, so it needs its own
    // test. Without a sync point or an output surface there is no picture to wait for.
    if (status < MFX_ERR_NONE || !sync || !output || status == MFX_WRN_DEVICE_BUSY) {
        log_mfx_status(status, "CQSVDecode::decode", "MFXVideoDECODE_DecodeFrameAsync");
        return CODEC_ERR_MFX_DECODE_FRAME;
    }
    if (!sync_operation(sync, "CQSVDecode::decode"))
        return CODEC_ERR_MFX_SYNC;
    // The picture is in output, which the decoder chooses and which need not be work. Its MemId,
    // set by alloc_pool, leads to the VA surface, whose contents are complete after the
    // synchronisation.
    return device_->nv12_to_argb_surface(frame_->actual_width, frame_->actual_height,
                                         static_cast<const va_surface*>(output->Data.MemId));
}
