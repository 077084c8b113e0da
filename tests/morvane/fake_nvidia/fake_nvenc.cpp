// A test double of the NVENC library: it keeps the parameters it was given,
// copies the NV12 input of every picture, and answers each picture with a
// small access unit whose picture type follows the request.
#include <cstring>

#include "tests/morvane/fake_nvidia/fake_driver_state.h"

#define FAKE_API extern "C" FAKE_NVIDIA_EXPORT
// As the first statement of an entry point, this puts the scripted failure ahead of the double's
// own parameter checks and leaves the outputs untouched.
#define FAKE_STEP(name)                            \
    if (const int status = fake_nvidia_call(name)) \
        return NVENCSTATUS(status);

namespace {

constexpr GUID kCodecH264 = {0x6bc82762, 0x4e63, 0x4ca4, {0xaa, 0x85, 0x1e, 0x50, 0xf3, 0x21, 0xf6, 0xbf}};
constexpr GUID kOtherCodec = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

// What the codec registered as its input. The address of this record doubles as the registered,
// mapped and input handle, which is how encode_picture finds the pixels again.
struct Registered {
    void* pointer;
    uint32_t pitch;
    uint32_t height;
};

int g_session_tag;
int g_bitstream_tag;
// There is one slot, so a new registration replaces the previous one.
Registered g_input;
// Carries the type from encode_picture to lock_bitstream, which reports it with the access unit.
NV_ENC_PIC_TYPE g_last_type;
uint8_t g_access_unit[8];

NVENCSTATUS NVENCAPI open_session_ex(NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS* params, void** session) {
    FAKE_STEP("NvEncOpenEncodeSessionEx");
    // The codec has to fill in both version fields, choose CUDA as the device type and pass a
    // context; a miss in one of them fails the open and leaves the session unset.
    if (params->version != NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS_VER || params->deviceType != NV_ENC_DEVICE_TYPE_CUDA ||
        !params->device || params->apiVersion != NVENCAPI_VERSION)
        return NV_ENC_ERR_INVALID_PARAM;
    *session = &g_session_tag;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI guid_count(void*, uint32_t* count) {
    FAKE_STEP("NvEncGetEncodeGUIDCount");
    *count = 2;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI guids(void*, GUID* list, uint32_t size, uint32_t* count) {
    FAKE_STEP("NvEncGetEncodeGUIDs");
    // The list must have room for both entries that guid_count announces.
    if (size < 2)
        return NV_ENC_ERR_INVALID_PARAM;
    // H.264 comes second, so a codec that looks only at the first entry does not find it. Without
    // offers_h264 the count stays 2 and both entries are the other codec.
    list[0] = kOtherCodec;
    list[1] = fake_nvidia().offers_h264 ? kCodecH264 : kOtherCodec;
    *count = 2;
    return NV_ENC_SUCCESS;
}

// Only the maximum width is told apart; a query for any other capability is answered with
// max_height.
NVENCSTATUS NVENCAPI caps(void*, GUID, NV_ENC_CAPS_PARAM* param, int* value) {
    FAKE_STEP("NvEncGetEncodeCaps");
    if (param->version != NV_ENC_CAPS_PARAM_VER)
        return NV_ENC_ERR_INVALID_VERSION;
    *value = param->capsToQuery == NV_ENC_CAPS_WIDTH_MAX ? fake_nvidia().max_width : fake_nvidia().max_height;
    return NV_ENC_SUCCESS;
}

// A preset whose maximum bit rate and GOP the codec must overwrite or keep.
NVENCSTATUS NVENCAPI preset_config(void*, GUID, GUID, NV_ENC_PRESET_CONFIG* preset) {
    FAKE_STEP("NvEncGetEncodePresetConfig");
    if (preset->version != NV_ENC_PRESET_CONFIG_VER || preset->presetCfg.version != NV_ENC_CONFIG_VER)
        return NV_ENC_ERR_INVALID_VERSION;
    // These values are distinctive so that a test can tell in the recorded config what came from
    // the preset and what the codec set itself.
    preset->presetCfg.gopLength = 250;
    preset->presetCfg.frameIntervalP = 3;
    preset->presetCfg.rcParams.maxBitRate = 7777777;
    preset->presetCfg.rcParams.enableLookahead = 1;
    preset->presetCfg.rcParams.lookaheadDepth = 16;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI initialize(void*, NV_ENC_INITIALIZE_PARAMS* params) {
    FAKE_STEP("NvEncInitializeEncoder");
    // A missing encodeConfig is answered with the same status as a wrong version.
    if (params->version != NV_ENC_INITIALIZE_PARAMS_VER || !params->encodeConfig)
        return NV_ENC_ERR_INVALID_VERSION;
    fake_nvidia().init_params = *params;
    // Copied on its own because init_params keeps only the caller's pointer to the config, which
    // may be gone when the test looks.
    fake_nvidia().config = *params->encodeConfig;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI register_resource(void*, NV_ENC_REGISTER_RESOURCE* resource) {
    FAKE_STEP("NvEncRegisterResource");
    g_input = {resource->resourceToRegister, resource->pitch, resource->height};
    resource->registeredResource = &g_input;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI unregister_resource(void*, NV_ENC_REGISTERED_PTR) {
    FAKE_STEP("NvEncUnregisterResource");
    return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI create_bitstream(void*, NV_ENC_CREATE_BITSTREAM_BUFFER* buffer) {
    FAKE_STEP("NvEncCreateBitstreamBuffer");
    buffer->bitstreamBuffer = &g_bitstream_tag;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI destroy_bitstream(void*, NV_ENC_OUTPUT_PTR) {
    FAKE_STEP("NvEncDestroyBitstreamBuffer");
    return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI map_input(void*, NV_ENC_MAP_INPUT_RESOURCE* map) {
    FAKE_STEP("NvEncMapInputResource");
    // Passes the registered handle on as the mapped one, so the codec's inputBuffer leads back to
    // g_input.
    map->mappedResource = map->registeredResource;
    // Counted only when the map succeeds, and taken back by unmap_input; a codec that pairs its
    // calls ends at 0.
    ++fake_nvidia().live_mappings;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI unmap_input(void*, NV_ENC_INPUT_PTR) {
    FAKE_STEP("NvEncUnmapInputResource");
    --fake_nvidia().live_mappings;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI encode_picture(void*, NV_ENC_PIC_PARAMS* picture) {
    FAKE_STEP("NvEncEncodePicture");
    const auto* input = static_cast<const Registered*>(picture->inputBuffer);
    const auto* bytes = static_cast<const uint8_t*>(input->pointer);
    // NV12 is a full luma plane and a chroma plane of half the height: a pitch of 64 and a height
    // of 32 give 2048 + 1024 = 3072 bytes. The pointer is read as ordinary host memory, and the
    // copy keeps each picture's input even if the codec reuses its buffer. The cast to size_t
    // comes first so that the product is not computed in 32 bits.
    fake_nvidia().encoded_nv12.emplace_back(bytes, bytes + size_t(input->pitch) * input->height * 3 / 2);
    fake_nvidia().pictures.push_back(*picture);
    // The picture is already in the list here, so a size of 1 means the first since the last
    // reset. That one is an IDR picture whatever was asked; later ones get the requested type.
    g_last_type = fake_nvidia().pictures.size() == 1 ? NV_ENC_PIC_TYPE_IDR : picture->pictureType;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI lock_bitstream(void*, NV_ENC_LOCK_BITSTREAM* lock) {
    FAKE_STEP("NvEncLockBitstream");
    // The sixth byte is the number of pictures so far, modulo 256, which lets a test match output
    // to input. The other bytes do not change with the picture type; that is told by pictureType
    // alone.
    const uint8_t unit[] = {0, 0, 0, 1, 0x65, uint8_t(fake_nvidia().pictures.size()), 0x80};
    // Each lock writes to the same buffer, so the codec has to copy the unit before it locks
    // again.
    std::memcpy(g_access_unit, unit, sizeof unit);
    lock->bitstreamBufferPtr = g_access_unit;
    lock->bitstreamSizeInBytes = sizeof unit;
    lock->pictureType = g_last_type;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI unlock_bitstream(void*, NV_ENC_OUTPUT_PTR) {
    FAKE_STEP("NvEncUnlockBitstream");
    return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI destroy_encoder(void*) {
    FAKE_STEP("NvEncDestroyEncoder");
    return NV_ENC_SUCCESS;
}

// Runs when the library is unloaded or the process ends. The entry goes to the separate state
// library, so a test can see where the unload falls among the other calls.
__attribute__((destructor)) void record_unload() { fake_nvidia_call("unload libnvidia-encode"); }

}  // namespace

// The default answer is 177, which is major version 11 shifted left by four bits, plus minor
// version 1.
FAKE_API NVENCSTATUS NvEncodeAPIGetMaxSupportedVersion(uint32_t* version) {
    FAKE_STEP("NvEncodeAPIGetMaxSupportedVersion");
    *version = fake_nvidia().nvenc_version;
    return NV_ENC_SUCCESS;
}

FAKE_API NVENCSTATUS NvEncodeAPICreateInstance(NV_ENCODE_API_FUNCTION_LIST* list) {
    FAKE_STEP("NvEncodeAPICreateInstance");
    if (list->version != NV_ENCODE_API_FUNCTION_LIST_VER)
        return NV_ENC_ERR_INVALID_VERSION;
    // The functions above have internal linkage and are reached only through this table. A wrong
    // list version returns before it is filled.
    list->nvEncOpenEncodeSessionEx = open_session_ex;
    list->nvEncGetEncodeGUIDCount = guid_count;
    list->nvEncGetEncodeGUIDs = guids;
    list->nvEncGetEncodeCaps = caps;
    list->nvEncGetEncodePresetConfig = preset_config;
    list->nvEncInitializeEncoder = initialize;
    list->nvEncRegisterResource = register_resource;
    list->nvEncUnregisterResource = unregister_resource;
    list->nvEncCreateBitstreamBuffer = create_bitstream;
    list->nvEncDestroyBitstreamBuffer = destroy_bitstream;
    list->nvEncMapInputResource = map_input;
    list->nvEncUnmapInputResource = unmap_input;
    list->nvEncEncodePicture = encode_picture;
    list->nvEncLockBitstream = lock_bitstream;
    list->nvEncUnlockBitstream = unlock_bitstream;
    list->nvEncDestroyEncoder = destroy_encoder;
    return NV_ENC_SUCCESS;
}
