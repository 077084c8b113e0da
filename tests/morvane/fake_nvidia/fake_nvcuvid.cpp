// A test double of the NVDEC library: a decoded picture is whatever NV12
// picture the test scripted. Built a second time without the 64-bit frame
// map, as a library that lacks an entry point.
#include <cstring>

#include "tests/morvane/fake_nvidia/fake_driver_state.h"

#define FAKE_API extern "C" FAKE_NVIDIA_EXPORT
// Logs the call, then leaves the enclosing function at once on a scripted failure, so a failed
// call is still on record but has written no output and changed no other state.
#define FAKE_STEP(name)                            \
    if (const int status = fake_nvidia_call(name)) \
        return CUresult(status);

namespace {
// Only its address is used, as a decoder handle that is not null.
int g_decoder_tag;
}  // namespace

FAKE_API CUresult cuvidGetDecoderCaps(CUVIDDECODECAPS* caps) {
    FAKE_STEP("cuvidGetDecoderCaps");
    caps->bIsSupported = 1;
    caps->nOutputFormatMask = 1;
    caps->nMaxWidth = unsigned(fake_nvidia().max_width);
    caps->nMaxHeight = unsigned(fake_nvidia().max_height);
    // Counted in macroblocks of 16x16 pixels: the default 4096 x 4096 gives 65536.
    caps->nMaxMBCount = caps->nMaxWidth * caps->nMaxHeight / 256;
    caps->nMinWidth = caps->nMinHeight = 64;
    return CUDA_SUCCESS;
}

FAKE_API CUresult cuvidCreateDecoder(CUvideodecoder* decoder, CUVIDDECODECREATEINFO* info) {
    FAKE_STEP("cuvidCreateDecoder");
    fake_nvidia().decoder_info = *info;
    *decoder = reinterpret_cast<CUvideodecoder>(&g_decoder_tag);
    return CUDA_SUCCESS;
}

FAKE_API CUresult cuvidDestroyDecoder(CUvideodecoder) {
    FAKE_STEP("cuvidDestroyDecoder");
    return CUDA_SUCCESS;
}

FAKE_API CUresult cuvidDecodePicture(CUvideodecoder, CUVIDPICPARAMS* picture) {
    FAKE_STEP("cuvidDecodePicture");
    // A picture without data is refused after it was logged, so the call list can be longer than
    // bitstream_lengths.
    if (!picture->pBitstreamData)
        return kFakeInvalidValue;
    fake_nvidia().bitstream_lengths.push_back(picture->nBitstreamDataLen);
    return CUDA_SUCCESS;
}

#ifndef FAKE_NVCUVID_WITHOUT_MAP64
// The frame handed out is the storage of decoded_nv12 itself, not a copy, so a test must not
// resize that vector while the frame is mapped.
FAKE_API CUresult cuvidMapVideoFrame64(CUvideodecoder, int, unsigned long long* pointer, unsigned int* pitch,
                                       CUVIDPROCPARAMS* processing) {
    // Logged without the 64 of the entry point; a test has to put this shorter name in fail_call.
    FAKE_STEP("cuvidMapVideoFrame");
    if (!processing)
        return kFakeInvalidValue;
    *pointer = reinterpret_cast<unsigned long long>(fake_nvidia().decoded_nv12.data());
    *pitch = fake_nvidia().decoded_pitch;
    return CUDA_SUCCESS;
}
#endif

FAKE_API CUresult cuvidUnmapVideoFrame64(CUvideodecoder, unsigned long long) {
    FAKE_STEP("cuvidUnmapVideoFrame");
    return CUDA_SUCCESS;
}

FAKE_API CUresult cuvidCtxLockCreate(CUvideoctxlock*, CUcontext) { return CUDA_SUCCESS; }
FAKE_API CUresult cuvidCtxLockDestroy(CUvideoctxlock) { return CUDA_SUCCESS; }
