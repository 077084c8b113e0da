/*
 * Turns a numeric CUDA or NVENC status into short text for a log message. The two name sets are
 * stored differently: CUDA codes have wide gaps, so they sit in code and name pairs that are
 * searched, while NVENC codes run on from zero, so the code itself is the index. A code without a
 * name is printed as a decimal number. Both outcomes go into the caller's buffer, so the code
 * keeps no state between calls.
 */
#include "morvane/nvidia/driver_error_names.h"

#include <cstdio>
#include <iterator>

namespace {

// One CUDA code with its name. The pairs allow jumps such as 8 to 34, or 911 to 999, without
// filler entries.
struct error_name {
    int code;
    const char* name;
};

// CUresult values by their enumerator names without the CUDA_ERROR_ prefix.
constexpr error_name kCudaErrors[] = {
    {0, "SUCCESS"},
    {1, "INVALID_VALUE"},
    {2, "OUT_OF_MEMORY"},
    {3, "NOT_INITIALIZED"},
    {4, "DEINITIALIZED"},
    {5, "PROFILER_DISABLED"},
    {6, "PROFILER_NOT_INITIALIZED"},
    {7, "PROFILER_ALREADY_STARTED"},
    {8, "PROFILER_ALREADY_STOPPED"},
    {34, "STUB_LIBRARY"},
    {36, "CALL_REQUIRES_NEWER_DRIVER"},
    {46, "DEVICE_UNAVAILABLE"},
    {100, "NO_DEVICE"},
    {101, "INVALID_DEVICE"},
    {102, "DEVICE_NOT_LICENSED"},
    {200, "INVALID_IMAGE"},
    {201, "INVALID_CONTEXT"},
    {202, "CONTEXT_ALREADY_CURRENT"},
    {205, "MAP_FAILED"},
    {206, "UNMAP_FAILED"},
    {207, "ARRAY_IS_MAPPED"},
    {208, "ALREADY_MAPPED"},
    {209, "NO_BINARY_FOR_GPU"},
    {210, "ALREADY_ACQUIRED"},
    {211, "NOT_MAPPED"},
    {212, "NOT_MAPPED_AS_ARRAY"},
    {213, "NOT_MAPPED_AS_POINTER"},
    {214, "ECC_UNCORRECTABLE"},
    {215, "UNSUPPORTED_LIMIT"},
    {216, "CONTEXT_ALREADY_IN_USE"},
    {217, "PEER_ACCESS_UNSUPPORTED"},
    {218, "INVALID_PTX"},
    {219, "INVALID_GRAPHICS_CONTEXT"},
    {220, "NVLINK_UNCORRECTABLE"},
    {221, "JIT_COMPILER_NOT_FOUND"},
    {222, "UNSUPPORTED_PTX_VERSION"},
    {223, "JIT_COMPILATION_DISABLED"},
    {224, "UNSUPPORTED_EXEC_AFFINITY"},
    {225, "UNSUPPORTED_DEVSIDE_SYNC"},
    {226, "CONTAINED"},
    {300, "INVALID_SOURCE"},
    {301, "FILE_NOT_FOUND"},
    {302, "SHARED_OBJECT_SYMBOL_NOT_FOUND"},
    {303, "SHARED_OBJECT_INIT_FAILED"},
    {304, "OPERATING_SYSTEM"},
    {400, "INVALID_HANDLE"},
    {401, "ILLEGAL_STATE"},
    {402, "LOSSY_QUERY"},
    {500, "NOT_FOUND"},
    {600, "NOT_READY"},
    {700, "ILLEGAL_ADDRESS"},
    {701, "LAUNCH_OUT_OF_RESOURCES"},
    {702, "LAUNCH_TIMEOUT"},
    {703, "LAUNCH_INCOMPATIBLE_TEXTURING"},
    {704, "PEER_ACCESS_ALREADY_ENABLED"},
    {705, "PEER_ACCESS_NOT_ENABLED"},
    {708, "PRIMARY_CONTEXT_ACTIVE"},
    {709, "CONTEXT_IS_DESTROYED"},
    {710, "ASSERT"},
    {711, "TOO_MANY_PEERS"},
    {712, "HOST_MEMORY_ALREADY_REGISTERED"},
    {713, "HOST_MEMORY_NOT_REGISTERED"},
    {714, "HARDWARE_STACK_ERROR"},
    {715, "ILLEGAL_INSTRUCTION"},
    {716, "MISALIGNED_ADDRESS"},
    {717, "INVALID_ADDRESS_SPACE"},
    {718, "INVALID_PC"},
    {719, "LAUNCH_FAILED"},
    {720, "COOPERATIVE_LAUNCH_TOO_LARGE"},
    {721, "TENSOR_MEMORY_LEAK"},
    {800, "NOT_PERMITTED"},
    {801, "NOT_SUPPORTED"},
    {802, "SYSTEM_NOT_READY"},
    {803, "SYSTEM_DRIVER_MISMATCH"},
    {804, "COMPAT_NOT_SUPPORTED_ON_DEVICE"},
    {805, "MPS_CONNECTION_FAILED"},
    {806, "MPS_RPC_FAILURE"},
    {807, "MPS_SERVER_NOT_READY"},
    {808, "MPS_MAX_CLIENTS_REACHED"},
    {809, "MPS_MAX_CONNECTIONS_REACHED"},
    {810, "MPS_CLIENT_TERMINATED"},
    {811, "CDP_NOT_SUPPORTED"},
    {812, "CDP_VERSION_MISMATCH"},
    {900, "STREAM_CAPTURE_UNSUPPORTED"},
    {901, "STREAM_CAPTURE_INVALIDATED"},
    {902, "STREAM_CAPTURE_MERGE"},
    {903, "STREAM_CAPTURE_UNMATCHED"},
    {904, "STREAM_CAPTURE_UNJOINED"},
    {905, "STREAM_CAPTURE_ISOLATION"},
    {906, "STREAM_CAPTURE_IMPLICIT"},
    {907, "CAPTURED_EVENT"},
    {908, "STREAM_CAPTURE_WRONG_THREAD"},
    {909, "TIMEOUT"},
    {910, "GRAPH_EXEC_UPDATE_FAILURE"},
    {999, "UNKNOWN"},
};

// NVENCSTATUS values without the NV_ENC_ERR_ prefix.
constexpr const char* kNvencErrors[] = {
    "SUCCESS",
    "NO_ENCODE_DEVICE",
    "UNSUPPORTED_DEVICE",
    "INVALID_ENCODERDEVICE",
    "INVALID_DEVICE",
    "DEVICE_NOT_EXIST",
    "INVALID_PTR",
    "INVALID_EVENT",
    "INVALID_PARAM",
    "INVALID_CALL",
    "OUT_OF_MEMORY",
    "ENCODER_NOT_INITIALIZED",
    "UNSUPPORTED_PARAM",
    "LOCK_BUSY",
    "NOT_ENOUGH_BUFFER",
    "INVALID_VERSION",
    "MAP_FAILED",
    "NEED_MORE_INPUT",
    "ENCODER_BUSY",
    "EVENT_NOT_REGISTERD",
    "GENERIC",
    "INCOMPATIBLE_CLIENT_KEY",
    "UNIMPLEMENTED",
    "RESOURCE_REGISTER_FAILED",
    "RESOURCE_NOT_REGISTERED",
    "RESOURCE_NOT_MAPPED",
};

}  // namespace

// Picks the table first and looks the code up in it, leaving the name null when nothing fits. The
// text is cut to fit and still terminated when size is at least 1, and a size of 0 writes nothing.
// The same number can mean different things: 10 is OUT_OF_MEMORY in the NVENC table but has no
// CUDA entry and comes out as "10".
void driver_error_name(int code, int table, char* buffer, size_t size) {
    const char* name = nullptr;
    if (table == kCudaTable) {
        // The scan runs to the end without stopping at a match, so a code entered twice would take
        // the name of its last entry. Order therefore does not matter while the codes stay unique.
        for (const error_name& entry : kCudaErrors)
            if (entry.code == code)
                name = entry.name;
    } else if (table == kNvencTable && code >= 0 && size_t(code) < std::size(kNvencErrors)) {
        // The condition above tests for a negative code before the cast to size_t, which would
        // turn it into a huge index. The 26 names cover codes 0 to 25, so 26 falls through to the
        // number. A name added or removed in the middle would shift the ones after it.
        name = kNvencErrors[code];
    }
    // Names are printed through "%s" and not used as the format, so their text is not interpreted.
    if (name)
        std::snprintf(buffer, size, "%s", name);
    else
        std::snprintf(buffer, size, "%d", code);
}
