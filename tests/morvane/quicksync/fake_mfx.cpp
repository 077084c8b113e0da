// A fake Media SDK dispatcher: one session whose JPEG decoder decodes with
// TurboJPEG into the allocator's NV12 surfaces, whose VPP converts the ARGB
// input to NV12, and whose H.264 encoder encodes the NV12 surface with x264,
// so that pixels pass through it for real. Every call is recorded and can be
// answered with a scripted status.
#include <cstdint>
#include <cstring>

#include <mfx/mfxvideo.h>
#include <mfx/mfxjpeg.h>
#include <turbojpeg.h>
#include <x264.h>

#include "tests/morvane/quicksync/fake_color.h"
#include "tests/morvane/quicksync/fake_drivers.h"

// Exports the Media SDK entry points over file-wide globals, so session arguments are ignored and
// one allocator and one x264 encoder serve all callers. The MFX calls hold the state mutex and
// take their status from the shared script, and the three frame calls do pixel work only when that
// status is success. That work reaches surfaces through the allocator set by
// MFXVideoCORE_SetFrameAllocator, and encoding also needs MFXVideoENCODE_Init to have stored the
// picture size and opened x264. Pixels are finished before a frame call returns, so the sync point
// is a dummy token and MFXVideoCORE_SyncOperation has nothing to wait for.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

fake::MfxState g_state_object;
fake::MfxState* const g_state = &g_state_object;
// Only the addresses of the two tokens matter: they go out as opaque, non-null session and sync
// handles and are not read back.
int g_session_token;
int g_sync_token;
// Borrowed from the caller, which must keep it alive until MFXClose or the next
// MFXVideoCORE_SetFrameAllocator.
mfxFrameAllocator* g_allocator = nullptr;
// A shallow copy made by MFXVideoENCODE_Init. Later calls read just the crop size; its ExtParam
// still points into the caller's memory and must not be followed after Init.
mfxVideoParam g_encode_params{};
x264_t* g_x264 = nullptr;

// Records the call and uses up one queued answer, so an entry point must ask once per call or the
// tests' queues and counts shift.
mfxStatus scripted(const char* call) { return mfxStatus(g_state->script.answer(call)); }

mfxSyncPoint sync_point() { return reinterpret_cast<mfxSyncPoint>(&g_sync_token); }

// Locks a surface through the session's allocator for `use`, then unlocks it.
template <typename Use>
mfxStatus with_locked(mfxFrameSurface1* surface, Use use) {
    // Without an allocator a MemId cannot be turned into pixel pointers.
    if (!g_allocator)
        return MFX_ERR_NOT_INITIALIZED;
    mfxFrameData data{};
    // Any nonzero status, warnings included, returns before `use` runs and without an Unlock,
    // since nothing was locked.
    if (const mfxStatus status = g_allocator->Lock(g_allocator->pthis, surface->Data.MemId, &data))
        return status;
    // The pitch comes in two 16-bit halves: PitchHigh 1 with PitchLow 256 gives 65536 + 256 =
    // 65792 bytes per row.
    use(data, mfxU32(data.PitchHigh) << 16 | data.PitchLow);
    g_allocator->Unlock(g_allocator->pthis, surface->Data.MemId, &data);
    return MFX_ERR_NONE;
}

// Decodes the whole JPEG to packed RGB in memory, then converts it into the surface as NV12. The
// picture size comes from the JPEG header, not from the surface's Info, so the surface must have
// been allocated for that size.
mfxStatus decode_jpeg(const mfxBitstream& stream, mfxFrameSurface1* surface) {
    tjhandle decompressor = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    const uint8_t* jpeg = stream.Data + stream.DataOffset;
    // Stays the answer if TurboJPEG rejects the header or the pixel data; otherwise with_locked's
    // status replaces it.
    mfxStatus status = MFX_ERR_UNDEFINED_BEHAVIOR;
    if (!tjDecompressHeader3(decompressor, jpeg, stream.DataLength, &width, &height, &subsampling, &colorspace)) {
        std::vector<uint8_t> rgb(size_t(width) * height * 3);
        if (!tjDecompress2(decompressor, jpeg, stream.DataLength, rgb.data(), width, width * 3, height, TJPF_RGB, 0))
            status = with_locked(surface, [&](mfxFrameData& data, mfxU32 pitch) {
                fake::fill_nv12(data.Y, data.U, int(pitch), width, height, [&](int x, int y, int* r, int* g, int* b) {
                    // Rows are packed with no padding: in a picture 4 pixels wide, pixel (2, 1)
                    // starts at byte (1 * 4 + 2) * 3 = 18.
                    const uint8_t* p = rgb.data() + (size_t(y) * width + x) * 3;
                    *r = p[0], *g = p[1], *b = p[2];
                });
            });
    }
    tjDestroy(decompressor);
    return status;
}

// Opens the encoder for the crop size rather than the aligned surface size, so padding rows and
// columns stay out of the stream. It reads the signal info from g_state, which MFXVideoENCODE_Init
// must therefore fill first.
void open_x264(const mfxVideoParam& params) {
    x264_param_t p;
    // The zerolatency tune turns off lookahead and B-frames, so a picture's output comes back from
    // the same encode call, which encode_surface relies on.
    x264_param_default_preset(&p, "ultrafast", "zerolatency");
    p.i_csp = X264_CSP_NV12;
    p.i_width = params.mfx.FrameInfo.CropW;
    p.i_height = params.mfx.FrameInfo.CropH;
    p.i_fps_num = params.mfx.FrameInfo.FrameRateExtN;
    // With the denominator fixed at 1, FrameRateExtN alone sets the rate: 30 means 30 frames per
    // second.
    p.i_fps_den = 1;
    // Start codes plus SPS and PPS repeated at each keyframe let the stream be decoded from any
    // IDR without separate headers.
    p.b_annexb = 1;
    p.b_repeat_headers = 1;
    // A constant quantiser keeps quality independent of the bitrate settings in the caller's
    // parameters, which are not passed on.
    p.rc.i_rc_method = X264_RC_CQP;
    p.rc.i_qp_constant = 20;
    p.i_log_level = X264_LOG_NONE;
    // A zero BufferId marks a value-initialised struct, meaning Init got no signal buffer; x264's
    // own VUI defaults then stay.
    if (const mfxExtVideoSignalInfo& signal = g_state->encode_signal; signal.Header.BufferId) {
        p.vui.i_vidformat = signal.VideoFormat;
        p.vui.b_fullrange = signal.VideoFullRange;
        if (signal.ColourDescriptionPresent) {
            p.vui.i_colorprim = signal.ColourPrimaries;
            p.vui.i_transfer = signal.TransferCharacteristics;
            p.vui.i_colmatrix = signal.MatrixCoefficients;
        }
    }
    x264_param_apply_profile(&p, "high");
    g_x264 = x264_encoder_open(&p);
}

mfxU16 mfx_frame_type(int x264_type) {
    switch (x264_type) {
    case X264_TYPE_IDR: return MFX_FRAMETYPE_IDR | MFX_FRAMETYPE_I | MFX_FRAMETYPE_REF;
    case X264_TYPE_I: return MFX_FRAMETYPE_I | MFX_FRAMETYPE_REF;
    case X264_TYPE_P: return MFX_FRAMETYPE_P | MFX_FRAMETYPE_REF;
    default: return MFX_FRAMETYPE_B;
    }
}

// Copies the surface into an x264 picture, encodes it and appends the NAL units to the caller's
// bitstream. It needs g_x264 open and g_encode_params set, both done by MFXVideoENCODE_Init.
mfxStatus encode_surface(mfxEncodeCtrl* control, mfxFrameSurface1* surface, mfxBitstream* stream) {
    const int width = g_encode_params.mfx.FrameInfo.CropW, height = g_encode_params.mfx.FrameInfo.CropH;
    x264_picture_t picture, output;
    x264_picture_alloc(&picture, X264_CSP_NV12, width, height);
    with_locked(surface, [&](mfxFrameData& data, mfxU32 pitch) {
        // Copied row by row because the surface pitch and x264's stride can differ.
        for (int y = 0; y < height; ++y)
            std::memcpy(picture.img.plane[0] + y * picture.img.i_stride[0], data.Y + size_t(y) * pitch, width);
        // NV12 chroma has half the rows, but each row holds interleaved U and V pairs and so is
        // still `width` bytes long.
        for (int y = 0; y < height / 2; ++y)
            std::memcpy(picture.img.plane[1] + y * picture.img.i_stride[1], data.U + size_t(y) * pitch, width);
    });
    picture.i_type = control && (control->FrameType & MFX_FRAMETYPE_I) ? X264_TYPE_IDR : X264_TYPE_AUTO;
    x264_nal_t* nals = nullptr;
    int count = 0;
    const int bytes = x264_encoder_encode(g_x264, &nals, &count, &picture, &output);
    x264_picture_clean(&picture);
    // Zero means x264 gave no output for this picture and a negative value means it failed; both
    // are answered as needing more input.
    if (bytes <= 0)
        return MFX_ERR_MORE_DATA;
    // Checked for the whole frame before any copying, so a short buffer never receives part of
    // one. With offset 0, 100 bytes already held and 50 new ones, MaxLength must be at least 150.
    if (stream->DataOffset + stream->DataLength + mfxU32(bytes) > stream->MaxLength)
        return MFX_ERR_NOT_ENOUGH_BUFFER;
    // DataLength grows with each unit, so the next lands right behind it and data already in the
    // bitstream is kept.
    for (int i = 0; i < count; ++i) {
        std::memcpy(stream->Data + stream->DataOffset + stream->DataLength, nals[i].p_payload, nals[i].i_payload);
        stream->DataLength += mfxU32(nals[i].i_payload);
    }
    stream->FrameType = mfx_frame_type(output.i_type);
    return MFX_ERR_NONE;
}

// Converts at the input's crop size with both surfaces locked at once, since each output pixel is
// computed straight from the input bytes.
void vpp_convert(mfxFrameSurface1* input, mfxFrameSurface1* output) {
    const int width = input->Info.CropW, height = input->Info.CropH;
    with_locked(input, [&](mfxFrameData& argb, mfxU32 argb_pitch) {
        with_locked(output, [&](mfxFrameData& nv12, mfxU32 pitch) {
            fake::fill_nv12(nv12.Y, nv12.U, int(pitch), width, height, [&](int x, int y, int* r, int* g, int* b) {
                const uint8_t* p = argb.B + size_t(y) * argb_pitch + x * 4;
                *b = p[0], *g = p[1], *r = p[2];
            }, g_state->vpp_matrix == MFX_TRANSFERMATRIX_BT709);
        });
    });
}

// Copies the parameters but keeps the output's own extension buffer list. A plain assignment would
// leave `out` pointing at the input's buffers. The contents of the extension buffers are not
// copied.
void copy_params(const mfxVideoParam* in, mfxVideoParam* out) {
    // Callers may pass one struct as both input and output.
    if (in == out)
        return;
    mfxExtBuffer** ext = out->ExtParam;
    const mfxU16 count = out->NumExtParam;
    *out = *in;
    out->ExtParam = ext;
    out->NumExtParam = count;
}

// Returns the first attached buffer with this id, or nullptr when there is none. The cast relies
// on Media SDK extension structs beginning with an mfxExtBuffer header, and `Buffer` must be the
// type that belongs to `id`.
template <typename Buffer>
const Buffer* ext_buffer(const mfxVideoParam* params, mfxU32 id) {
    for (int i = 0; i < params->NumExtParam; ++i)
        if (params->ExtParam[i]->BufferId == id)
            return reinterpret_cast<const Buffer*>(params->ExtParam[i]);
    return nullptr;
}

const mfxExtCodingOption2* coding_option2(const mfxVideoParam* params) {
    return ext_buffer<mfxExtCodingOption2>(params, MFX_EXTBUFF_CODING_OPTION2);
}

// Overwrites the whole request and gives the same count, from the shared state, as both minimum
// and suggestion, so tests can steer the pool size.
void suggest_surfaces(const mfxFrameInfo& info, mfxU16 type, mfxFrameAllocRequest* request) {
    *request = {};
    request->Info = info;
    request->Type = type;
    request->NumFrameMin = request->NumFrameSuggested = g_state->suggested_surfaces;
}

}  // namespace

FAKE_EXPORT fake::MfxState* fake_mfx_state() { return g_state; }

// Puts scripted answers, recordings and colour settings back to their defaults between tests. The
// allocator and the x264 encoder are not touched here; MFXClose lets go of both.
FAKE_EXPORT void fake_mfx_reset() {
    std::lock_guard lock(g_state->mutex);
    g_state->script = {};
    g_state->version = {{35, 1}};
    g_state->suggested_surfaces = 5;
    g_state->refuse_b_pyramid = false;
    g_state->encode_queries.clear();
    g_state->encode_query_options.clear();
    g_state->vpp_matrix = 0;
    g_state->encode_signal = {};
}

// Declares a guard named `lock` that lasts until the function returns, so it can appear once per
// scope.
#define LOCKED std::lock_guard lock(g_state->mutex)

FAKE_EXPORT mfxStatus MFXInitEx(mfxInitParam, mfxSession* session) {
    LOCKED;
    *session = reinterpret_cast<mfxSession>(&g_session_token);
    return scripted("MFXInitEx");
}

// Frees the encoder even if MFXVideoENCODE_Close was skipped; clearing the pointer keeps a later
// close from freeing it twice.
FAKE_EXPORT mfxStatus MFXClose(mfxSession) {
    LOCKED;
    if (g_x264)
        x264_encoder_close(g_x264);
    g_x264 = nullptr;
    g_allocator = nullptr;
    return scripted("MFXClose");
}

FAKE_EXPORT mfxStatus MFXQueryVersion(mfxSession, mfxVersion* version) {
    LOCKED;
    *version = g_state->version;
    return scripted("MFXQueryVersion");
}

FAKE_EXPORT mfxStatus MFXVideoCORE_SetHandle(mfxSession, mfxHandleType type, mfxHDL handle) {
    LOCKED;
    g_state->handle_type = type;
    g_state->handle = handle;
    return scripted("MFXVideoCORE_SetHandle");
}

FAKE_EXPORT mfxStatus MFXVideoCORE_SetFrameAllocator(mfxSession, mfxFrameAllocator* allocator) {
    LOCKED;
    g_allocator = allocator;
    return scripted("MFXVideoCORE_SetFrameAllocator");
}

FAKE_EXPORT mfxStatus MFXVideoCORE_SyncOperation(mfxSession, mfxSyncPoint, mfxU32) {
    LOCKED;
    return scripted("MFXVideoCORE_SyncOperation");
}

// Reads just the JPEG header and leaves the bitstream position alone, so the same data can go on
// to MFXVideoDECODE_DecodeFrameAsync.
FAKE_EXPORT mfxStatus MFXVideoDECODE_DecodeHeader(mfxSession, mfxBitstream* stream, mfxVideoParam* params) {
    LOCKED;
    if (const mfxStatus status = scripted("MFXVideoDECODE_DecodeHeader"))
        return status;
    tjhandle decompressor = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    const int failed = tjDecompressHeader3(decompressor, stream->Data + stream->DataOffset, stream->DataLength, &width,
                                           &height, &subsampling, &colorspace);
    tjDestroy(decompressor);
    if (failed)
        return MFX_ERR_MORE_DATA;
    mfxFrameInfo& info = params->mfx.FrameInfo;
    // Surface sizes are rounded up to a multiple of 16 while the crop keeps the true size: a
    // height of 1080 gives Height 1088 and CropH 1080.
    info.Width = mfxU16((width + 15) & ~15);
    info.Height = mfxU16((height + 15) & ~15);
    info.CropW = mfxU16(width);
    info.CropH = mfxU16(height);
    return MFX_ERR_NONE;
}

// The output is filled before the script is asked, so it holds the parameters even when the answer
// is a failure.
FAKE_EXPORT mfxStatus MFXVideoDECODE_Query(mfxSession, mfxVideoParam* in, mfxVideoParam* out) {
    LOCKED;
    copy_params(in, out);
    return scripted("MFXVideoDECODE_Query");
}

FAKE_EXPORT mfxStatus MFXVideoDECODE_QueryIOSurf(mfxSession, mfxVideoParam* params, mfxFrameAllocRequest* request) {
    LOCKED;
    suggest_surfaces(params->mfx.FrameInfo,
                     MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_DECODE | MFX_MEMTYPE_DXVA2_DECODER_TARGET, request);
    return scripted("MFXVideoDECODE_QueryIOSurf");
}

FAKE_EXPORT mfxStatus MFXVideoDECODE_Init(mfxSession, mfxVideoParam*) {
    LOCKED;
    return scripted("MFXVideoDECODE_Init");
}

FAKE_EXPORT mfxStatus MFXVideoDECODE_Close(mfxSession) {
    LOCKED;
    return scripted("MFXVideoDECODE_Close");
}

FAKE_EXPORT mfxStatus MFXVideoDECODE_GetVideoParam(mfxSession, mfxVideoParam*) {
    LOCKED;
    return scripted("MFXVideoDECODE_GetVideoParam");
}

// Decodes into the caller's work surface and hands that same surface back as the output.
FAKE_EXPORT mfxStatus MFXVideoDECODE_DecodeFrameAsync(mfxSession, mfxBitstream* stream, mfxFrameSurface1* work,
                                                      mfxFrameSurface1** output, mfxSyncPoint* sync) {
    LOCKED;
    mfxStatus status = scripted("MFXVideoDECODE_DecodeFrameAsync");
    if (status == MFX_ERR_NONE)
        status = decode_jpeg(*stream, work);
    if (status != MFX_ERR_NONE)
        return status;
    // The whole input counts as one picture and is marked as consumed only on success, so after a
    // scripted failure the caller can retry with the same data.
    stream->DataOffset += stream->DataLength;
    stream->DataLength = 0;
    *output = work;
    *sync = sync_point();
    return MFX_ERR_NONE;
}

FAKE_EXPORT mfxStatus MFXVideoENCODE_Query(mfxSession, mfxVideoParam* in, mfxVideoParam* out) {
    LOCKED;
    // Recorded before any answer, so refused queries show up too. The option buffer is saved by
    // value because the stored parameters hold just pointers to the caller's buffers.
    g_state->encode_queries.push_back(*in);
    const mfxExtCodingOption2* option2 = coding_option2(in);
    // An empty entry is stored when the option buffer is absent, which keeps both lists the same
    // length and matched by index.
    g_state->encode_query_options.push_back(option2 ? *option2 : mfxExtCodingOption2{});
    if (g_state->refuse_b_pyramid && option2 && option2->BRefType == MFX_B_REF_PYRAMID) {
        // Records the call by hand instead of through scripted(), so a refusal does not use up a
        // queued answer.
        g_state->script.calls.push_back("MFXVideoENCODE_Query");
        return MFX_ERR_UNSUPPORTED;
    }
    const mfxStatus status = scripted("MFXVideoENCODE_Query");
    // Warnings are positive and errors negative, so a warning still fills the output.
    if (status >= MFX_ERR_NONE)
        copy_params(in, out);
    return status;
}

FAKE_EXPORT mfxStatus MFXVideoENCODE_QueryIOSurf(mfxSession, mfxVideoParam* params, mfxFrameAllocRequest* request) {
    LOCKED;
    suggest_surfaces(params->mfx.FrameInfo,
                     MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_ENCODE | MFX_MEMTYPE_DXVA2_DECODER_TARGET, request);
    return scripted("MFXVideoENCODE_QueryIOSurf");
}

FAKE_EXPORT mfxStatus MFXVideoENCODE_Init(mfxSession, mfxVideoParam* params) {
    LOCKED;
    // Only errors stop here; a scripted warning still opens the encoder.
    if (const mfxStatus status = scripted("MFXVideoENCODE_Init"); status < MFX_ERR_NONE)
        return status;
    g_encode_params = *params;
    const auto* signal = ext_buffer<mfxExtVideoSignalInfo>(params, MFX_EXTBUFF_VIDEO_SIGNAL_INFO);
    // Must come before open_x264, which reads it. Storing an empty struct when no buffer is
    // attached clears what an earlier Init left.
    g_state->encode_signal = signal ? *signal : mfxExtVideoSignalInfo{};
    open_x264(*params);
    return MFX_ERR_NONE;
}

FAKE_EXPORT mfxStatus MFXVideoENCODE_Close(mfxSession) {
    LOCKED;
    if (g_x264)
        x264_encoder_close(g_x264);
    g_x264 = nullptr;
    return scripted("MFXVideoENCODE_Close");
}

// Fills in a buffer size only where the caller left zero. For 1920x1088 that is 3133440 bytes of
// NV12, / 1000 + 1 = 3134.
FAKE_EXPORT mfxStatus MFXVideoENCODE_GetVideoParam(mfxSession, mfxVideoParam* params) {
    LOCKED;
    // Like the runtime, a buffer size is reported in every rate-control mode.
    if (!params->mfx.BufferSizeInKB)
        params->mfx.BufferSizeInKB = mfxU16(params->mfx.FrameInfo.Width * params->mfx.FrameInfo.Height * 3 / 2 / 1000 + 1);
    return scripted("MFXVideoENCODE_GetVideoParam");
}

FAKE_EXPORT mfxStatus MFXVideoENCODE_EncodeFrameAsync(mfxSession, mfxEncodeCtrl* control, mfxFrameSurface1* surface,
                                                      mfxBitstream* stream, mfxSyncPoint* sync) {
    LOCKED;
    mfxStatus status = scripted("MFXVideoENCODE_EncodeFrameAsync");
    if (status == MFX_ERR_NONE)
        status = encode_surface(control, surface, stream);
    // The sync point is written on success only, so callers must check the status before using it.
    if (status == MFX_ERR_NONE)
        *sync = sync_point();
    return status;
}

FAKE_EXPORT mfxStatus MFXVideoVPP_Query(mfxSession, mfxVideoParam* in, mfxVideoParam* out) {
    LOCKED;
    copy_params(in, out);
    return scripted("MFXVideoVPP_Query");
}

// By Media SDK convention, entry 0 describes the input pool and entry 1 the output pool.
FAKE_EXPORT mfxStatus MFXVideoVPP_QueryIOSurf(mfxSession, mfxVideoParam* params, mfxFrameAllocRequest requests[2]) {
    LOCKED;
    suggest_surfaces(params->vpp.In,
                     MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_VPPIN | MFX_MEMTYPE_DXVA2_PROCESSOR_TARGET,
                     &requests[0]);
    suggest_surfaces(params->vpp.Out, MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_VPPOUT, &requests[1]);
    return scripted("MFXVideoVPP_QueryIOSurf");
}

FAKE_EXPORT mfxStatus MFXVideoVPP_Init(mfxSession, mfxVideoParam* params) {
    LOCKED;
    const auto* signal = ext_buffer<mfxExtVPPVideoSignalInfo>(params, MFX_EXTBUFF_VPP_VIDEO_SIGNAL_INFO);
    // Kept for vpp_convert, which picks BT.709 on an exact match and BT.601 for any other value.
    // It is set even if the scripted answer is a failure.
    g_state->vpp_matrix = signal ? signal->Out.TransferMatrix : 0;
    return scripted("MFXVideoVPP_Init");
}

FAKE_EXPORT mfxStatus MFXVideoVPP_Close(mfxSession) {
    LOCKED;
    return scripted("MFXVideoVPP_Close");
}

FAKE_EXPORT mfxStatus MFXVideoVPP_GetVideoParam(mfxSession, mfxVideoParam*) {
    LOCKED;
    return scripted("MFXVideoVPP_GetVideoParam");
}

// Any nonzero scripted status, warnings included, skips the conversion and leaves `sync` unset.
FAKE_EXPORT mfxStatus MFXVideoVPP_RunFrameVPPAsync(mfxSession, mfxFrameSurface1* input, mfxFrameSurface1* output,
                                                   mfxExtVppAuxData*, mfxSyncPoint* sync) {
    LOCKED;
    const mfxStatus status = scripted("MFXVideoVPP_RunFrameVPPAsync");
    if (status != MFX_ERR_NONE)
        return status;
    vpp_convert(input, output);
    *sync = sync_point();
    return MFX_ERR_NONE;
}
