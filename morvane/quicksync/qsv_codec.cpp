/*
 * Loads the Media SDK, opens a hardware session and supplies it with a video device, a frame
 * allocator and surface pools for the codec and VPP. The session comes first, as its
 * implementation value picks the adapter; the allocator needs both session and device, and the
 * pools need the allocator. On the way down the pools go back first, then session, allocator and
 * device. Media SDK statuses pass through one logger and are turned into CODEC_ results, and calls
 * answered busy are repeated for a bounded time against a replaceable clock.
 */
#include "morvane/quicksync/qsv_codec.h"

#include <cstdio>
#include <new>
#include <string>
#include <thread>

#include "common/locked_setting.h"
#include "common/trace.h"
#include "morvane.h"
#include "platform/gpu/adapters.h"
#include "platform/gpu/driver_names.h"
#include "platform/win/clock.h"

namespace {

struct named_value {
    int value;
    const char* name;
};

// Searched from the top, and the first match wins: 0 is listed twice and is therefore reported as
// SUCCESS, so the order matters where values repeat.
constexpr named_value kStatusNames[] = {
    {0, "SUCCESS"}, {-1, "UNKNOWN"}, {-2, "NULL_PTR"}, {-3, "UNSUPPORTED"}, {-4, "MEMORY_ALLOC"},
    {-5, "NOT_ENOUGH_BUFFER"}, {-6, "INVALID_HANDLE"}, {-7, "LOCK_MEMORY"}, {-8, "NOT_INITIALIZED"},
    {-9, "NOT_FOUND"}, {-10, "MORE_DATA"}, {-11, "MORE_SURFACE"}, {-12, "ABORTED"}, {-13, "DEVICE_LOST"},
    {-14, "INCOMPATIBLE_VIDEO_PARAM"}, {-15, "INVALID_VIDEO_PARAM"}, {-16, "UNDEFINED_BEHAVIOR"},
    {-17, "DEVICE_FAILED"}, {-18, "MORE_BITSTREAM"}, {-19, "INCOMPATIBLE_AUDIO_PARAM"},
    {-20, "INVALID_AUDIO_PARAM"}, {-21, "GPU_HANG"}, {-22, "REALLOC_SURFACE"}, {1, "IN_EXECUTION"},
    {2, "DEVICE_BUSY"}, {3, "VIDEO_PARAM_CHANGED"}, {4, "PARTIAL_ACCELERATION"}, {5, "INCOMPATIBLE_VIDEO_PARAM"},
    {6, "VALUE_NOT_CHANGED"}, {7, "OUT_OF_RANGE"}, {10, "FILTER_SKIPPED"}, {11, "INCOMPATIBLE_AUDIO_PARAM"},
    {0, "TASK_DONE"}, {8, "TASK_WORKING"}, {9, "TASK_BUSY"}, {-10000, "MORE_DATA_SUBMIT_TASK"},
};

// Matched as whole values, not as flags: a combination such as 2 | 512 = 514 has no entry, and
// impl_name gives an empty string for it.
constexpr named_value kImplNames[] = {
    {0, "MFX_IMPL_AUTO"}, {1, "MFX_IMPL_SOFTWARE"}, {2, "MFX_IMPL_HARDWARE"}, {3, "MFX_IMPL_AUTO_ANY"},
    {4, "MFX_IMPL_HARDWARE_ANY"}, {5, "MFX_IMPL_HARDWARE2"}, {6, "MFX_IMPL_HARDWARE3"}, {7, "MFX_IMPL_HARDWARE4"},
    {8, "MFX_IMPL_RUNTIME"}, {256, "MFX_IMPL_VIA_ANY"}, {512, "MFX_IMPL_VIA_D3D9"}, {768, "MFX_IMPL_VIA_D3D11"},
    {1024, "MFX_IMPL_VIA_VAAPI"}, {32768, "MFX_IMPL_AUDIO"},
};

int64_t monotonic_now_ms() { return platform::monotonic_ms(); }
void sleep_for_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

constexpr qsv_clock kSystemClock{monotonic_now_ms, sleep_for_ms};
LockedSetting<qsv_clock> g_clock(kSystemClock);

}  // namespace

void set_qsv_clock(const qsv_clock* clock) { g_clock.set(clock ? *clock : kSystemClock); }

CQSVCodec::CQSVCodec(JUL_LOG log, const void* owner) : qsv_log_(log), qsv_owner_(owner) {}

// The pools go first because free_surfaces returns their frames through allocator_. Released
// members are null or zeroed, so running this after close_device releases nothing twice.
CQSVCodec::~CQSVCodec() {
    free_surfaces(2);
    free_surfaces(1);
    deinit_session();
    release_allocator();
    deinit_d3d9();
}

const char* CQSVCodec::impl_name(mfxIMPL impl) {
    for (const named_value& entry : kImplNames)
        if (entry.value == int(impl))
            return entry.name;
    return "";
}

unsigned CQSVCodec::impl_adapter(mfxIMPL impl) {
    switch (impl) {
    case MFX_IMPL_HARDWARE2: return 1;
    case MFX_IMPL_HARDWARE3: return 2;
    case MFX_IMPL_HARDWARE4: return 3;
    default: return 0;
    }
}

const char* CQSVCodec::mfx_status_name(mfxStatus status) {
    for (const named_value& entry : kStatusNames)
        if (entry.value == int(status))
            return entry.name;
    // An unlisted status is written as a number into a buffer of the object, so the returned text
    // holds just until the next unlisted status is named.
    std::snprintf(status_name_, sizeof status_name_, "%d", int(status));
    return status_name_;
}

// Warnings are positive and errors negative. Success writes nothing, so callers can pass a status
// on without testing it first.
void CQSVCodec::log_mfx_status(mfxStatus status, const char* function, const char* call) {
    if (status > 0)
        JUL_Log_PrintA(qsv_log_, LOG_LEVEL_WARNING, "<0x%p> %s::%s(): %s", qsv_owner_, function, call,
                       mfx_status_name(status));
    else if (status < 0)
        JUL_Log_PrintA(qsv_log_, LOG_LEVEL_ERROR, "<0x%p> %s::%s: %s", qsv_owner_, function, call,
                       mfx_status_name(status));
}

bool CQSVCodec::check_version(mfxVersion version, int feature) {
    // Indexed by feature, giving the lowest minor version that has it: feature 1 needs 1.3 and
    // feature 4 needs 1.6, so version 1.4 passes the first and fails the second.
    static constexpr int kMinimumMinor[] = {3, 3, 3, 4, 6, 7, 8};
    if (version.Major != 1 || feature < 0 || feature > 6)
        return false;
    return version.Minor >= kMinimumMinor[feature];
}

int CQSVCodec::init_session() {
    int result = CODEC_OK;
    // The trace holds the address of result, so the exits below assign it within the return; a
    // bare return of a code would leave the traced variable at CODEC_OK.
    CFTrace<int> trace(qsv_owner_, qsv_log_, "CQSVCodec::init_session", &result, LOG_LEVEL_TRACE);
    trace.start();
    if (!mfx_library_.load(platform::gpu::driver_file("libmfx.so.1").c_str())) {
        trace.error("LoadLibrary", "%s", mfx_library_.error().c_str());
        return result = CODEC_ERR_LOAD_LIBRARY;
    }
// Stores one pointer and tests it, as a link in an && chain that ends in true. The first name that
// does not resolve stops the chain, and deinit_session then clears the partly filled table.
#define MFX_RESOLVE(name) (mfx_.name = reinterpret_cast<decltype(mfx_.name)>(mfx_library_.entry(#name))) &&
    if (!(MFX_ENTRIES(MFX_RESOLVE) true)) {
        trace.error("GetProcAddress", "%s", mfx_library_.error().c_str());
        deinit_session();
        return result = CODEC_ERR_GET_PROC_ADDRESS;
    }
#undef MFX_RESOLVE
    mfxInitParam init{};
    init.Implementation = MFX_IMPL_HARDWARE_ANY;
    init.Version.Major = 1;
    init.Version.Minor = 0;
    init.GPUCopy = MFX_GPUCOPY_ON;
    const mfxStatus status = mfx_.MFXInitEx(init, &session_);
    log_mfx_status(status, "CQSVCodec::init_session", "MFXInitEx");
    // Warnings carry on, since the session is open. After an error the handle is nulled first,
    // because deinit_session would call MFXClose on a non-null one.
    if (status < 0) {
        session_ = nullptr;
        deinit_session();
        return result = status == MFX_ERR_UNSUPPORTED ? CODEC_ERR_UNSUPPORTED : CODEC_ERR_MFX_INIT;
    }
    // Keeps the value asked for, not one reported by the session. init_d3d9 derives the adapter
    // from it, so it has to be set before the device is made.
    impl_ = MFX_IMPL_HARDWARE_ANY;
    log_mfx_status(mfx_.MFXQueryVersion(session_, &version_), "CQSVCodec::init_session", "MFXQueryVersion");
    return result;
}

void CQSVCodec::deinit_session() {
    CFTraceVoid trace(qsv_owner_, qsv_log_, "CQSVCodec::deinit_session", LOG_LEVEL_TRACE);
    trace.start("mfxSession: 0x%p", static_cast<void*>(session_));
    // MFXClose is called through a pointer into the loaded library, so it must come before mfx_ is
    // cleared and the library unloaded. After a failed load there is no session to close.
    if (session_)
        log_mfx_status(mfx_.MFXClose(session_), "CQSVCodec::deinit_session", "MFXClose");
    session_ = nullptr;
    mfx_ = {};
    mfx_library_.unload();
}

int CQSVCodec::init_d3d9() {
    int result = CODEC_OK;
    CFTrace<int> trace(qsv_owner_, qsv_log_, "CQSVCodec::init_d3d9", &result, LOG_LEVEL_TRACE);
    trace.start();
    device_ = new (std::nothrow) CD3D9Device(qsv_log_, qsv_owner_, platform::gpu::sysfs_root());
    if (!device_) {
        trace.error("new", "OUT_OF_MEMORY");
        return result = CODEC_ERR_OUT_OF_MEMORY;
    }
    // The first nonzero code stops the chain and stays in result; the partly set up device is
    // deleted, leaving device_ null.
    if ((result = device_->load_d3d9()) || (result = device_->load_dxva2()) ||
        (result = device_->create_device(impl_adapter(impl_))))
        deinit_d3d9();
    return result;
}

void CQSVCodec::deinit_d3d9() {
    CFTraceVoid trace(qsv_owner_, qsv_log_, "CQSVCodec::deinit_d3d9", LOG_LEVEL_TRACE);
    trace.start("implDevice: 0x%p", static_cast<void*>(device_));
    delete device_;  // releases the device and unloads the libraries
    device_ = nullptr;
}

int CQSVCodec::create_allocator() {
    int result = CODEC_OK;
    CFTrace<int> trace(qsv_owner_, qsv_log_, "CQSVCodec::create_allocator", &result, LOG_LEVEL_TRACE);
    trace.start();
    if (!device_ || !(allocator_ = new (std::nothrow) d3d9_frame_allocator(&device_->va(), device_->device()))) {
        trace.error("new", "OUT_OF_MEMORY");
        return result = CODEC_ERR_OUT_OF_MEMORY;
    }
    mfxStatus status = mfx_.MFXVideoCORE_SetHandle(session_, MFX_HANDLE_VA_DISPLAY, device_->device());
    log_mfx_status(status, "CQSVCodec::create_allocator", "MFXVideoCORE_SetHandle");
    if (status != MFX_ERR_NONE)
        result = CODEC_ERR_MFX_SET_HANDLE;
    if (!result) {
        status = mfx_.MFXVideoCORE_SetFrameAllocator(session_, allocator_);
        log_mfx_status(status, "CQSVCodec::create_allocator", "MFXVideoCORE_SetFrameAllocator");
        if (status != MFX_ERR_NONE)
            result = CODEC_ERR_MFX_SET_ALLOCATOR;
    }
    if (result)
        release_allocator();
    return result;
}

int CQSVCodec::open_device(int width, int height, d3d9_shared_surface* shared, char* description, size_t size) {
    int result = CODEC_OK;
    if ((result = init_d3d9()) || (result = device_->create_argb_surface(width, height)))
        return result;
    JUL_Strcopy(description, size, device_->description());
    d3d9_argb_surface* surface = device_->argb_surface();
    shared->device = device_->device();
    shared->share = uintptr_t(surface->share);
    shared->surface = surface;
    return create_allocator();
}

// The pools must be freed before this, as free_surfaces can give frames back just while allocator_
// exists.
void CQSVCodec::close_device() {
    deinit_session();
    release_allocator();
    if (device_)
        device_->release_argb_surface();
    deinit_d3d9();
}

void CQSVCodec::release_allocator() {
    CFTraceVoid trace(qsv_owner_, qsv_log_, "CQSVCodec::release_allocator", LOG_LEVEL_TRACE);
    trace.start("implAllocator: 0x%p", static_cast<void*>(allocator_));
    delete allocator_;
    allocator_ = nullptr;
}

int CQSVCodec::alloc_surfaces(int dec_or_enc) {
    int result = CODEC_OK;
    CFTrace<int> trace(qsv_owner_, qsv_log_, "CQSVCodec::alloc_surfaces", &result, LOG_LEVEL_TRACE);
    trace.start("dec_or_enc: %d", dec_or_enc);
    mfxFrameAllocRequest request{};
    const bool decoder = dec_or_enc == 1;
    const mfxStatus status = decoder ? mfx_.MFXVideoDECODE_QueryIOSurf(session_, &mfx_params_, &request)
                                     : mfx_.MFXVideoENCODE_QueryIOSurf(session_, &mfx_params_, &request);
    log_mfx_status(status, "CQSVCodec::alloc_surfaces",
                   decoder ? "MFXVideoDECODE_QueryIOSurf" : "MFXVideoENCODE_QueryIOSurf");
    if (status < 0)
        return result = CODEC_ERR_MFX_QUERY_IOSURF;
    return result = alloc_pool(codec_pool_, request, mfx_params_.mfx.FrameInfo, trace);
}

int CQSVCodec::alloc_vpp_surfaces() {
    int result = CODEC_OK;
    CFTrace<int> trace(qsv_owner_, qsv_log_, "CQSVCodec::alloc_vpp_surfaces", &result, LOG_LEVEL_TRACE);
    trace.start();
    // VPP answers with two requests, input at [0] and output at [1]. A pool is made for the input
    // alone; the output goes into codec pool surfaces, which the encoder then reads.
    mfxFrameAllocRequest requests[2] = {};
    const mfxStatus status = mfx_.MFXVideoVPP_QueryIOSurf(session_, &vpp_params_, requests);
    log_mfx_status(status, "CQSVCodec::alloc_vpp_surfaces", "MFXVideoVPP_QueryIOSurf");
    if (status < 0)
        return result = CODEC_ERR_MFX_VPP_QUERY_IOSURF;
    return result = alloc_pool(vpp_pool_, requests[0], vpp_params_.vpp.In, trace);
}

int CQSVCodec::alloc_pool(surface_pool& pool, mfxFrameAllocRequest& request, const mfxFrameInfo& info,
                          CFTraceVoid& trace) {
    const int which = &pool == &vpp_pool_ ? 2 : 1;
    free_surfaces(which);  // a pool made again replaces the old one
    const mfxStatus status = allocator_ ? allocator_->Alloc(allocator_->pthis, &request, &pool.response)
                                        : MFX_ERR_NOT_INITIALIZED;
    log_mfx_status(status, which == 2 ? "CQSVCodec::alloc_vpp_surfaces" : "CQSVCodec::alloc_surfaces", "Alloc");
    if (status != MFX_ERR_NONE)
        return CODEC_ERR_MFX_ALLOC;
    // Set before the arrays are made, so that free_surfaces gives the frames back if one of the
    // allocations below fails.
    pool.allocated = true;
    const int count = pool.response.NumFrameActual;
    pool.surfaces = static_cast<mfxFrameSurface1**>(JUL_Alloc(sizeof(mfxFrameSurface1*) * size_t(count ? count : 1)));
    if (!pool.surfaces) {
        trace.error("JUL_Alloc", "OUT_OF_MEMORY(%d)", count);
        free_surfaces(which);
        return CODEC_ERR_OUT_OF_MEMORY;
    }
    // pool.count rises after the surface is stored, so it covers just the filled entries: if the
    // third of five allocations fails it is 2, and free_surfaces frees two surfaces.
    for (; pool.count < count; ++pool.count) {
        auto* surface = static_cast<mfxFrameSurface1*>(JUL_Alloc(sizeof(mfxFrameSurface1)));
        if (!surface) {
            trace.error("JUL_Alloc", "OUT_OF_MEMORY(mfxFrameSurface1)");
            free_surfaces(which);
            return CODEC_ERR_OUT_OF_MEMORY;
        }
        surface->Info = info;
        surface->Data.MemId = pool.response.mids[pool.count];
        pool.surfaces[pool.count] = surface;
    }
    return CODEC_OK;
}

void CQSVCodec::free_surfaces(int codec_or_vpp) {
    CFTraceVoid trace(qsv_owner_, qsv_log_, "CQSVCodec::free_surfaces", LOG_LEVEL_TRACE);
    trace.start("codec_or_vpp: %d", codec_or_vpp);
    surface_pool& freed = pool(codec_or_vpp);
    if (freed.allocated && allocator_)
        allocator_->Free(allocator_->pthis, &freed.response);
    for (int i = 0; i < freed.count; ++i)
        JUL_Free(freed.surfaces[i]);
    JUL_Free(freed.surfaces);
    freed = {};
}

// Locked is a use count kept by the Media SDK. Nothing is reserved here: a second call returns the
// same surface until the SDK locks it. Null means an empty pool or one fully in use.
mfxFrameSurface1* CQSVCodec::find_free_surface(int codec_or_vpp) {
    const surface_pool& searched = pool(codec_or_vpp);
    for (int i = 0; i < searched.count; ++i)
        if (searched.surfaces[i]->Data.Locked == 0)
            return searched.surfaces[i];
    return nullptr;
}

// One copy of the clock serves the whole wait, so deadline and sleeps agree. The call is made at
// least once, and with 1000 ms in steps of 10 ms there are at most about 100 pauses. When time
// runs out the result is still MFX_WRN_DEVICE_BUSY, a positive value, so callers must test for it
// besides the errors.
mfxStatus CQSVCodec::retry_while_busy(const std::function<mfxStatus()>& call) {
    const qsv_clock clock = g_clock.get();
    const int64_t deadline = clock.now_ms() + kDeviceWaitMs;
    mfxStatus status;
    while ((status = call()) == MFX_WRN_DEVICE_BUSY && clock.now_ms() < deadline)
        clock.sleep_ms(kBusyRetryMs);
    return status;
}

bool CQSVCodec::sync_operation(mfxSyncPoint sync, const char* function) {
    const mfxStatus status = mfx_.MFXVideoCORE_SyncOperation(session_, sync, kDeviceWaitMs);
    log_mfx_status(status, function, "MFXVideoCORE_SyncOperation");
    return status == MFX_ERR_NONE;
}

// After Init, params is overwritten with the values the component really uses; CQSVEncode::start
// sizes its bitstream buffer from them. A failed read-back is logged and does not change the
// result.
int CQSVCodec::open_component(const char* function, const char* prefix, component_call init, component_call get,
                              mfxVideoParam* params, mfxStatus accepted, int failure, bool* opened) {
    int result = CODEC_OK;
    CFTrace<int> trace(qsv_owner_, qsv_log_, function, &result, LOG_LEVEL_TRACE);
    trace.start();
    const std::string name = prefix;
    const mfxStatus status = init(session_, params);
    log_mfx_status(status, function, (name + "_Init").c_str());
    if (status != MFX_ERR_NONE && status != accepted)
        return result = failure;
    *opened = true;
    log_mfx_status(get(session_, params), function, (name + "_GetVideoParam").c_str());
    return result;
}

// Needs the session still open. The flag is cleared whatever Close answers, so a second call just
// writes the trace.
void CQSVCodec::close_component(const char* function, const char* flag_name, const char* prefix,
                                component_close close, bool* opened) {
    CFTraceVoid trace(qsv_owner_, qsv_log_, function, LOG_LEVEL_TRACE);
    trace.start("%s: %s", flag_name, *opened ? "true" : "false");
    if (*opened)
        log_mfx_status(close(session_), function, (std::string(prefix) + "_Close").c_str());
    *opened = false;
}
