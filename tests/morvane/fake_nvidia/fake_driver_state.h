// Shared state of the test doubles of the NVIDIA driver libraries (CUDA,
// NVDEC, NVENC). The doubles are loaded by name like the real libraries; the
// tests link this state library to script failures and read what was called.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "morvane/nvidia/cuda_driver.h"

#define FAKE_NVIDIA_EXPORT __attribute__((visibility("default")))

// Driver statuses the codec headers leave out, by the driver's own numbers.
constexpr CUresult kFakeInvalidValue = CUresult(1);
constexpr CUresult kFakeNotMapped = CUresult(211);
constexpr CUresult kFakeInvalidPtx = CUresult(218);
constexpr CUresult kFakeInvalidGraphicsContext = CUresult(219);
constexpr CUresult kFakeNotFound = CUresult(500);

struct FakeNvidia {
    // Scripted by the test.
    std::string fail_call;  // the call (as the codecs name it) that answers fail_status
    int fail_status = 1;
    int fail_skip = 0;  // calls of it that still succeed first
    int device_count = 1;
    int driver_version = 11020;
    int caps_major = 8;
    int caps_minor = 6;
    uint32_t nvenc_version = (11 << 4) | 1;
    bool offers_h264 = true;
    int max_width = 4096;
    int max_height = 4096;
    std::vector<uint8_t> decoded_nv12;  // what the decoder's frame map hands out
    uint32_t decoded_pitch = 0;

    // Recorded by the doubles.
    std::string module_text;
    CUVIDDECODECREATEINFO decoder_info{};
    std::vector<uint32_t> bitstream_lengths;
    NV_ENC_INITIALIZE_PARAMS init_params{};
    NV_ENC_CONFIG config{};
    std::vector<NV_ENC_PIC_PARAMS> pictures;
    std::vector<std::vector<uint8_t>> encoded_nv12;  // the encoder's input at each picture
    int live_allocations = 0;
    int live_mappings = 0;
    int context_depth = 0;  // contexts made current (by creation or push) and not yet popped  // GL buffers and NVENC
                            // inputs mapped and not yet unmapped
    bool gl_buffer_visible = false;  // the registered buffer was a buffer of the current GL context
};

FAKE_NVIDIA_EXPORT FakeNvidia& fake_nvidia();
// Forgets the script and the record.
FAKE_NVIDIA_EXPORT void fake_nvidia_reset();
// Records a call; its scripted failure status, or 0.
FAKE_NVIDIA_EXPORT int fake_nvidia_call(const char* name);
FAKE_NVIDIA_EXPORT std::vector<std::string> fake_nvidia_calls();
