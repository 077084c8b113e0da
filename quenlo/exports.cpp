// Exports: each checks its handle, then its arguments (a null output included),
// then forwards to one CDevice method. No exception leaves an export.
#include "common/export_guard.h"
#include "harnet.h"
#include "quenlo.h"
#include "quenlo/device.h"

namespace {

// Looks the address up before it is used as a CDevice. The cast is valid because JDL_Create
// returns a CDevice pointer converted to void*.
CDevice* as_device(void* handle) { return is_device_handle(handle) ? static_cast<CDevice*>(handle) : nullptr; }

// Holds the two codes common to the guarded exports: one for a handle that as_device turns down,
// one for an exception.
constexpr ExportGuard<PlainRef<CDevice, as_device>> guarded(JDL_ERR_INVALID_HANDLE, JDL_ERR_EXCEPTION);

}  // namespace

// Has no handle to check, so it does its own catching: anything thrown by the allocation or the
// constructor is logged and becomes a null handle. The new device has started_ at 0, so list and
// control calls return JDL_ERR_NOT_STARTED at first.
QUENLO_API device_handle JDL_Create(void* log) {
    try {
        return new CDevice(log);
    } catch (...) {
        JUL_Log_PrintW(log, LOG_LEVEL_ERROR, u"JDL_Create::new(CDevice): out of memory");
        return nullptr;
    }
}

// Takes the address of the handle so that it can clear the caller's variable after the delete.
// Copies of the handle kept elsewhere are not cleared.
QUENLO_API int32_t JDL_Delete(device_handle* handle) {
    if (!handle || !is_device_handle(*handle))
        return JDL_ERR_INVALID_HANDLE;
    delete static_cast<CDevice*>(*handle);
    *handle = nullptr;
    return JDL_OK;
}

QUENLO_API int32_t JDL_Startup(device_handle handle) {
    return guarded(handle, [](CDevice& d) { return d.initialize(); });
}

QUENLO_API int32_t JDL_Cleanup(device_handle handle) {
    // deinitialize returns nothing, so the lambda supplies the success code.
    return guarded(handle, [](CDevice& d) {
        d.deinitialize();
        return 0;
    });
}

// The outputs are reset only after the checks pass, and the method depends on it because it
// appends at *count. A list still held in *list is overwritten, not freed. After an error *list
// may hold some devices; the caller frees each entry's two size lists and then the array.
QUENLO_API int32_t JDL_GetVideoDeviceList(device_handle handle, int32_t* count, video_device** list) {
    return guarded(handle, {{count && list, JDL_ERR_NULL_POINTER}}, [&](CDevice& d) {
        *count = 0;
        *list = nullptr;
        return d.get_video_device_list(count, list);
    });
}

// Resets the outputs for the same reason as the video list, and an array returned with an error is
// likewise the caller's to free.
QUENLO_API int32_t JDL_GetAudioDeviceList(device_handle handle, int32_t* count, audio_device** list) {
    return guarded(handle, {{count && list, JDL_ERR_NULL_POINTER}}, [&](CDevice& d) {
        *count = 0;
        *list = nullptr;
        return d.get_audio_device_list(count, list);
    });
}

// Only format and callback are required; userdata may be null, as it is just handed back to the
// callback.
QUENLO_API int32_t JDL_Open(device_handle handle, device_format* format, device_callback callback, void* userdata,
                            uint32_t secTimeout) {
    return guarded(handle, {{format && callback, JDL_ERR_NULL_POINTER}},
                   [&](CDevice& d) { return d.open(format, callback, userdata, secTimeout); });
}

QUENLO_API int32_t JDL_Close(device_handle handle) {
    return guarded(handle, [](CDevice& d) { return d.close(); });
}

QUENLO_API int32_t JDL_Run(device_handle handle) {
    return guarded(handle, [](CDevice& d) { return d.run(); });
}

QUENLO_API int32_t JDL_Pause(device_handle handle, int32_t pause) {
    return guarded(handle, [&](CDevice& d) { return d.pause(pause); });
}

QUENLO_API int32_t JDL_Stop(device_handle handle) {
    return guarded(handle, [](CDevice& d) { return d.stop(); });
}

QUENLO_API int32_t JDL_GetDeviceStatus(device_handle handle, device_status* status) {
    return guarded(handle, {{status != nullptr, JDL_ERR_NULL_POINTER}}, [&](CDevice& d) {
        *status = d.get_device_status();
        return 0;
    });
}

QUENLO_API int32_t JDL_GetControlPropertyRange(device_handle handle, control_id id, control_property* prop) {
    return guarded(handle, {{prop != nullptr, JDL_ERR_NULL_POINTER}},
                   [&](CDevice& d) { return d.get_control_property_range(id, prop); });
}

// The null check also protects the method's start line, which reads *value before anything else.
QUENLO_API int32_t JDL_GetControlPropertyValue(device_handle handle, control_id id, int32_t* value) {
    return guarded(handle, {{value != nullptr, JDL_ERR_NULL_POINTER}},
                   [&](CDevice& d) { return d.get_control_property_value(id, value); });
}

// There is no pointer to check here. An unknown id is refused later by map_control, so a device
// that is not started or not open reports that first.
QUENLO_API int32_t JDL_SetControlPropertyAuto(device_handle handle, control_id id) {
    return guarded(handle, [&](CDevice& d) { return d.set_control_property_auto(id); });
}

QUENLO_API int32_t JDL_SetControlPropertyManual(device_handle handle, control_id id, int32_t value) {
    return guarded(handle, [&](CDevice& d) { return d.set_control_property_manual(id, value); });
}

// A null property set is refused with the null-pointer code as a null data is.
QUENLO_API int32_t JDL_SendInstruct(device_handle handle, const GUID* set, uint32_t id, void* data, int32_t len) {
    // instruct reads *set for its start line and passes len on as it is, so null pointers and zero
    // or negative lengths have to be stopped here.
    return guarded(handle, {{data && set, JDL_ERR_NULL_POINTER}, {len > 0, JDL_ERR_INVALID_LENGTH}},
                   [&](CDevice& d) { return d.send_instruct(set, id, data, len); });
}

QUENLO_API int32_t JDL_RecvInstruct(device_handle handle, const GUID* set, uint32_t id, void* data, int32_t len) {
    return guarded(handle, {{data && set, JDL_ERR_NULL_POINTER}, {len > 0, JDL_ERR_INVALID_LENGTH}},
                   [&](CDevice& d) { return d.recv_instruct(set, id, data, len); });
}
