#include "pentrel/handle_object.h"

#include "common/live_registry.h"

namespace {

LiveRegistry& live_objects() {
    static LiveRegistry registry;
    return registry;
}

bool is_handle_of(const void* handle, const char* const* accepted) {
    if (!live_objects().contains(handle))
        return false;
    return class_name_accepted(static_cast<const CHandleObject*>(handle)->class_name(), accepted);
}

const char* const kRendererNames[] = {"CGdi", "COpenGL", nullptr};
const char* const kLabelNames[] = {"CLabelMgr", nullptr};
const char* const kPathNames[] = {"CPath", nullptr};

}  // namespace

CHandleObject::CHandleObject() { live_objects().add(this); }

CHandleObject::~CHandleObject() { live_objects().remove(this); }

bool is_renderer_handle(const void* handle) { return is_handle_of(handle, kRendererNames); }
bool is_label_handle(const void* handle) { return is_handle_of(handle, kLabelNames); }
bool is_path_handle(const void* handle) { return is_handle_of(handle, kPathNames); }
