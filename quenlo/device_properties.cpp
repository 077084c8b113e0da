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
    if (id < CTRL_Pan || id > AMP_Gain)
        return false;
    *set = id <= CTRL_Focus ? capture::ControlSet::camera : capture::ControlSet::amp;
    *property = id <= CTRL_Focus ? id : id - AMP_Brightness;
    return true;
}

enum class PropertyOp { range, value, automatic, manual };

}  // namespace

int CDevice::property_call(const char* name, control_id id, int value, int mode, control_property* prop,
                           int* out) {
    int result = 0;
    CFuncCall trace(self_, name, log_, LOG_LEVEL_TRACE);
    const auto op = PropertyOp(mode);
    switch (op) {
    case PropertyOp::range:
        trace.start_result_w(&result, u"ctrl: %s, prop: 0x%p", control_name(id), prop);
        break;
    case PropertyOp::value:
        trace.start_result_w(&result, u"ctrl: %s, value: %d", control_name(id), *out);
        break;
    case PropertyOp::automatic:
        trace.start_result_w(&result, u"ctrl: %s", control_name(id));
        break;
    case PropertyOp::manual:
        trace.start_result_w(&result, u"ctrl: %s, value: %d", control_name(id), value);
        break;
    }
    if (!started())
        return result = JDL_ERR_NOT_STARTED;
    CAutoLock lock(&lock_);
    if (status_ == STATUS_CLOSE)
        return result = JDL_ERR_NOT_OPEN;
    capture::ControlSet set;
    int property;
    if (!map_control(id, &set, &property))
        return result = JDL_ERR_INVALID_CONTROL;
    if (!capture_filter_->has_controls()) {
        trace.error("QueryInterface", "0x%0x", unsigned(ENOTTY));
        return result = JDL_ERR_QUERY_INTERFACE;
    }
    capture::Device& device = *capture_filter_;
    capture::ControlRange range;
    long current = 0, flags = 0;
    switch (op) {
    case PropertyOp::range:
        if (const int error = device.control_range(set, property, &range)) {
            trace.error("GetRange", "0x%0x", unsigned(error));
            return result = JDL_ERR_GET_PROPERTY;
        }
        *prop = {};
        prop->min = int32_t(range.min);
        prop->max = int32_t(range.max);
        prop->step = int32_t(range.step);
        prop->default_value = int32_t(range.default_value);
        prop->caps = int32_t(range.caps);
        if (device.control_get(set, property, &current, &flags) == 0) {
            prop->value = int32_t(current);
            prop->flags = int32_t(flags);
        }
        return result;
    case PropertyOp::value:
        if (const int error = device.control_get(set, property, &current, &flags)) {
            trace.error("Get", "0x%0x", unsigned(error));
            return result = JDL_ERR_GET_PROPERTY;
        }
        *out = int32_t(current);
        return result;
    case PropertyOp::automatic:
    case PropertyOp::manual:
        break;
    }
    if (const int error = device.control_range(set, property, &range)) {
        trace.error("GetRange", "0x%0x", unsigned(error));
        return result = set == capture::ControlSet::camera ? JDL_ERR_CONTROL_RANGE : JDL_ERR_EXCEPTION;
    }
    const long wanted = op == PropertyOp::automatic ? capture::kControlAuto : capture::kControlManual;
    if (!(range.caps & wanted))
        return result = op == PropertyOp::automatic ? JDL_ERR_NO_AUTO_MODE : JDL_ERR_NO_MANUAL_MODE;
    if (const int error = device.control_set(set, property, op == PropertyOp::automatic ? 0 : value, wanted)) {
        trace.error("Set", "0x%0x", unsigned(error));
        return result = JDL_ERR_SET_PROPERTY;
    }
    return result;
}

int CDevice::get_control_property_range(control_id id, control_property* prop) {
    return property_call("CDevice::get_control_property_range", id, 0, int(PropertyOp::range), prop, nullptr);
}

int CDevice::get_control_property_value(control_id id, int* value) {
    return property_call("CDevice::get_control_property_value", id, 0, int(PropertyOp::value), nullptr, value);
}

int CDevice::set_control_property_auto(control_id id) {
    return property_call("CDevice::set_control_property_auto", id, 0, int(PropertyOp::automatic), nullptr,
                         nullptr);
}

int CDevice::set_control_property_manual(control_id id, int value) {
    return property_call("CDevice::set_control_property_manual", id, value, int(PropertyOp::manual), nullptr,
                         nullptr);
}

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
    std::memcpy(request.set, set, sizeof request.set);
    request.id = id;
    request.flags = flags;
    request.node = 2;
    const int error = capture_filter_->node_property(request, data, len);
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
