// The Media SDK side shared by the Quick Sync decoder and encoder: the session
// on the hardware implementation, the video device and frame allocator it is
// given, the surface pools of the codec and the video pre-processor, and
// status codes written to the log by name.
#pragma once
#include <cstdint>
#include <functional>

#include <mfx/mfxvideo.h>

#include "harnet.h"
#include "morvane.h"
#include "morvane/d3d9_device.h"
#include "morvane/quicksync/d3d9_frame_allocator.h"
#include "morvane/quicksync/mfx_functions.h"
#include "platform/gpu/driver_library.h"

// How long waits on the device take; tests give a clock of their own.
struct qsv_clock {
    int64_t (*now_ms)();
    void (*sleep_ms)(int ms);
};
// Null restores the monotonic clock.
void set_qsv_clock(const qsv_clock* clock);

class CQSVCodec {
public:
    // A device that stays busy (or a synchronisation that does not end) for
    // this long counts as failed, so that a hung GPU cannot hold Cleanup.
    static constexpr int kDeviceWaitMs = 1000;
    static constexpr int kBusyRetryMs = 10;

    CQSVCodec(JUL_LOG log, const void* owner);
    // Releases whatever start-up left behind.
    virtual ~CQSVCodec();
    CQSVCodec(const CQSVCodec&) = delete;
    CQSVCodec& operator=(const CQSVCodec&) = delete;

    int init_session();
    void deinit_session();
    // Whether API 1.x of `version` has the feature (0-6).
    static bool check_version(mfxVersion version, int feature);
    int init_d3d9();
    void deinit_d3d9();
    int create_allocator();
    void release_allocator();
    // The start-up steps the decoder and encoder share, after the session:
    // the video device with its shared ARGB surface of width x height, named
    // in `shared` and its description copied to `description`, and the frame
    // allocator over it; the first failing code.
    int open_device(int width, int height, d3d9_shared_surface* shared, char* description, size_t size);
    // The session, then what open_device made: the Media SDK goes before the
    // allocator and the device it was given, as it may still call them while
    // it closes.
    void close_device();
    // 1: the decoder's pool, 2: the encoder's.
    int alloc_surfaces(int dec_or_enc);
    int alloc_vpp_surfaces();
    // 1: the codec's pool, 2: the VPP's.
    void free_surfaces(int codec_or_vpp);
    mfxFrameSurface1* find_free_surface(int codec_or_vpp);
    void log_mfx_status(mfxStatus status, const char* function, const char* call);
    const char* mfx_status_name(mfxStatus status);

    static const char* impl_name(mfxIMPL impl);
    // The adapter an implementation runs on.
    static unsigned impl_adapter(mfxIMPL impl);
    const char* adapter_description() const { return device_ ? device_->description() : ""; }
    mfxVersion version() const { return version_; }
    mfxSession session() const { return session_; }
    CD3D9Device* device() const { return device_; }
    d3d9_frame_allocator* allocator() const { return allocator_; }
    const mfxVideoParam& video_params() const { return mfx_params_; }
    const mfxVideoParam& vpp_params() const { return vpp_params_; }

protected:
    struct surface_pool {
        mfxFrameAllocResponse response;
        bool allocated;
        int count;
        mfxFrameSurface1** surfaces;
    };

    // Calls `call` again every 10 ms while the device answers busy, for at
    // most about a second; the last answer is returned.
    mfxStatus retry_while_busy(const std::function<mfxStatus()>& call);
    // Waits (at most about a second) for an asynchronous operation; true when it ended well.
    bool sync_operation(mfxSyncPoint sync, const char* function);
    using component_call = mfxStatus (*)(mfxSession, mfxVideoParam*);
    using component_close = mfxStatus (*)(mfxSession);
    // Opens a Media SDK component (decoder, encoder, VPP) with `params` and
    // reads them back, under the scoped trace `function`: `failure` unless
    // Init answers success or `accepted`.
    int open_component(const char* function, const char* prefix, component_call init, component_call get,
                       mfxVideoParam* params, mfxStatus accepted, int failure, bool* opened);
    // Closes it under the scoped trace `function`, whose Start line says by
    // `flag_name` whether it was open.
    void close_component(const char* function, const char* flag_name, const char* prefix, component_close close,
                         bool* opened);
    surface_pool& pool(int codec_or_vpp) { return codec_or_vpp == 2 ? vpp_pool_ : codec_pool_; }
    int alloc_pool(surface_pool& pool, mfxFrameAllocRequest& request, const mfxFrameInfo& info, CFTraceVoid& trace);

    char status_name_[128] = {};
    JUL_LOG qsv_log_;
    const void* qsv_owner_;
    CD3D9Device* device_ = nullptr;
    d3d9_frame_allocator* allocator_ = nullptr;
    mfxSession session_ = nullptr;
    mfxVersion version_{};
    mfxIMPL impl_ = 0;
    mfxVideoParam mfx_params_{};
    surface_pool codec_pool_{};
    bool vpp_initialized_ = false;
    mfxVideoParam vpp_params_{};
    surface_pool vpp_pool_{};
    platform::gpu::DriverLibrary mfx_library_;
    mfx_functions mfx_{};
};
