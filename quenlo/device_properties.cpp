// Camera-control and proc-amp properties, and extension-unit commands.
#include <cstring>

#include "common/auto_lock.h"
#include "quenlo/device.h"
#include "quenlo/func_call.h"
#include "quenlo/names.h"

namespace {

// control_id 0-6 are the camera-control properties 0-6, 7-16 the proc-amp
// properties 0-9.
bool map_control(control_id id, capture::ControlSet* set, int* property) {
    // Relies on the enumerators being contiguous from 0 to 16 with the camera controls first.
    // AMP_Gamma, 12, becomes proc-amp property 12 - 7 = 5. An id outside the range leaves both
    // outputs unset.
    if (id < CTRL_Pan || id > AMP_Gain)
        return false;
    *set = id <= CTRL_Focus ? capture::ControlSet::camera : capture::ControlSet::amp;
    *property = id <= CTRL_Focus ? id : id - AMP_Brightness;
    return true;
}

}  // namespace

// Runs the operation while the lock is held and returns its code unchanged. Callers store that
// code in the result their trace points to, so the End line is written after the lock has been
// released.
template <typename Operation>
int CDevice::control_operation(CFuncCall& trace, control_id id, Operation operation) {
    // Read through an interlocked call, so the lock is not needed yet.
    if (!started())
        return JDL_ERR_NOT_STARTED;
    // Held until the operation returns, so code that changes status_ or capture_filter_ under this
    // lock cannot come between the checks and the device call.
    CAutoLock lock(&lock_);
    if (status_ == STATUS_CLOSE)
        return JDL_ERR_NOT_OPEN;
    capture::ControlSet set;
    int property;
    if (!map_control(id, &set, &property))
        return JDL_ERR_INVALID_CONTROL;
    if (!capture_filter_->has_controls()) {
        trace.error("QueryInterface", "0x%0x", unsigned(ENOTTY));
        return JDL_ERR_QUERY_INTERFACE;
    }
    return operation(*capture_filter_, set, property);
}

// Reads the range first and then the current value. If the range fails, *prop is left untouched,
// since it is cleared only after that read succeeds.
int CDevice::get_control_property_range(control_id id, control_property* prop) {
    int result = 0;
    CFuncCall trace(self_, "CDevice::get_control_property_range", log_, LOG_LEVEL_TRACE);
    trace.start_result_w(&result, u"ctrl: %s, prop: 0x%p", control_name(id), prop);
    // The assignment matters: trace holds a pointer to result and logs it when it is destroyed, so
    // a plain return would log 0. Declaring result before trace keeps it alive for that read.
    return result = control_operation(trace, id, [&](capture::Device& device, capture::ControlSet set, int property) {
        capture::ControlRange range;
        if (const int error = device.control_range(set, property, &range)) {
            trace.error("GetRange", "0x%0x", unsigned(error));
            return JDL_ERR_GET_PROPERTY;
        }
        *prop = {};
        prop->min = int32_t(range.min);
        prop->max = int32_t(range.max);
        prop->step = int32_t(range.step);
        prop->default_value = int32_t(range.default_value);
        prop->caps = int32_t(range.caps);
        long current = 0, flags = 0;
        // The current value is optional. If it cannot be read, value and flags stay 0, which is
        // neither automatic nor manual, and the call still succeeds with the range.
        if (device.control_get(set, property, &current, &flags) == 0) {
            prop->value = int32_t(current);
            prop->flags = int32_t(flags);
        }
        return JDL_OK;
    });
}

// The value passed in is written to the start line, so the pointer must be valid on entry; the
// export refuses null. On failure *value keeps what the caller had in it.
int CDevice::get_control_property_value(control_id id, int* value) {
    int result = 0;
    CFuncCall trace(self_, "CDevice::get_control_property_value", log_, LOG_LEVEL_TRACE);
    trace.start_result_w(&result, u"ctrl: %s, value: %d", control_name(id), *value);
    return result = control_operation(trace, id, [&](capture::Device& device, capture::ControlSet set, int property) {
        long current = 0, flags = 0;
        if (const int error = device.control_get(set, property, &current, &flags)) {
            trace.error("Get", "0x%0x", unsigned(error));
            return JDL_ERR_GET_PROPERTY;
        }
        *value = int32_t(current);
        return JDL_OK;
    });
}

// The 0 only fills the value argument that both modes share.
int CDevice::set_control_property_auto(control_id id) {
    int result = 0;
    CFuncCall trace(self_, "CDevice::set_control_property_auto", log_, LOG_LEVEL_TRACE);
    trace.start_result_w(&result, u"ctrl: %s", control_name(id));
    return result = set_control_mode(trace, id, capture::kControlAuto, 0);
}

int CDevice::set_control_property_manual(control_id id, int value) {
    int result = 0;
    CFuncCall trace(self_, "CDevice::set_control_property_manual", log_, LOG_LEVEL_TRACE);
    trace.start_result_w(&result, u"ctrl: %s, value: %d", control_name(id), value);
    return result = set_control_mode(trace, id, capture::kControlManual, value);
}

// Reads the range only to learn which modes the control supports, then sets value and mode in one
// device call.
int CDevice::set_control_mode(CFuncCall& trace, control_id id, long mode, int value) {
    return control_operation(trace, id, [&](capture::Device& device, capture::ControlSet set, int property) {
        capture::ControlRange range;
        if (const int error = device.control_range(set, property, &range)) {
            trace.error("GetRange", "0x%0x", unsigned(error));
            // The code tells the two sets apart: a camera control gives JDL_ERR_CONTROL_RANGE, a
            // proc-amp one JDL_ERR_EXCEPTION.
            return set == capture::ControlSet::camera ? JDL_ERR_CONTROL_RANGE : JDL_ERR_EXCEPTION;
        }
        // caps is a bit mask, so a control with only the manual bit fails an automatic request
        // with JDL_ERR_NO_AUTO_MODE before anything is written to the device.
        if (!(range.caps & mode))
            return mode == capture::kControlAuto ? JDL_ERR_NO_AUTO_MODE : JDL_ERR_NO_MANUAL_MODE;
        if (const int error = device.control_set(set, property, value, mode)) {
            trace.error("Set", "0x%0x", unsigned(error));
            return JDL_ERR_SET_PROPERTY;
        }
        return JDL_OK;
    });
}

// Shared body of send_instruct and recv_instruct, which differ only in the traced name and the
// direction flag. It makes the started and open checks itself because no control_id is involved.
// The start line reads *set before any check, so set must not be null.
int CDevice::instruct(const char* name, uint32_t flags, const GUID* set, unsigned id, void* data, int len) {
    int result = 0;
    CFuncCall trace(self_, name, log_, LOG_LEVEL_TRACE);
    trace.start_result(&result,
                       "set: {%08x-%04x-%04x-%02x%02x%02x%02x%02x%02x%02x%02x}, id: %0x, data: 0x%p, len: %d",
                       set->Data1, set->Data2, set->Data3, set->Data4[0], set->Data4[1], set->Data4[2],
                       set->Data4[3], set->Data4[4], set->Data4[5], set->Data4[6], set->Data4[7], id, data, len);
    if (!started())
        return result = JDL_ERR_NOT_STARTED;
    CAutoLock lock(&lock_);
    if (status_ == STATUS_CLOSE)
        return result = JDL_ERR_NOT_OPEN;
    capture::NodeProperty request{};
    // Copies the GUID as it lies in memory, fields in host byte order.
    std::memcpy(request.set, set, sizeof request.set);
    request.id = id;
    request.flags = flags;
    request.node = 2;
    const int error = capture_filter_->node_property(request, data, len);
    // ENOTTY gets the same code that control_operation returns for a device without controls,
    // which separates an unsupported command from one that failed.
    if (error == ENOTTY) {
        trace.error("QueryInterface", "0x%0x", unsigned(error));
        return result = JDL_ERR_QUERY_INTERFACE;
    }
    if (error) {
        trace.error("KsProperty", "0x%0x", unsigned(error));
        return result = JDL_ERR_KS_PROPERTY;
    }
    return result;
}

int CDevice::send_instruct(const GUID* set, unsigned id, void* data, int len) {
    return instruct("CDevice::send_instruct", capture::kNodePropertySet, set, id, data, len);
}

int CDevice::recv_instruct(const GUID* set, unsigned id, void* data, int len) {
    return instruct("CDevice::recv_instruct", capture::kNodePropertyGet, set, id, data, len);
}
