// Label and path exports: each checks its handle, then its arguments, then
// forwards to one method. Every call on a label manager holds a registry
// reference, so a Label_Delete on another thread cannot free it mid-call.
#include <new>

#include "common/export_guard.h"
#include "pentrel.h"
#include "pentrel/labels/label_mgr.h"
#include "pentrel/path.h"

namespace {

// Exceptions are memory, in practice; the counting exports answer negated codes.
constexpr ExportGuard<LabelMgrRef> label_call(JGL_ERR_INVALID_HANDLE, JGL_ERR_OUT_OF_MEMORY);
// Negated so that an error cannot be taken for a count: 17 means seventeen labels, -17 a bad
// handle.
constexpr ExportGuard<LabelMgrRef> label_count(-JGL_ERR_INVALID_HANDLE, -JGL_ERR_OUT_OF_MEMORY);
constexpr ExportGuard<HeldPath> path_call(JGL_ERR_INVALID_HANDLE, JGL_ERR_OUT_OF_MEMORY);
constexpr ExportGuard<HeldPath> path_count(-JGL_ERR_INVALID_HANDLE, -JGL_ERR_OUT_OF_MEMORY);

}  // namespace

PENTREL_API label_handle Label_Create(render_mode mode, bool fixed_size, void* log) {
    // The nothrow form gives null when the object's memory cannot be had, which is logged here and
    // reported as a null handle.
    auto* manager = new (std::nothrow) CLabelMgr(fixed_size, log);
    if (!manager) {
        JUL_Log_PrintW(log, LOG_LEVEL_ERROR, u"Label_Create::new(CLabelMgr): out of memory");
        return nullptr;
    }
    // Set before registration, so the manager already has its mode when its handle starts to pass
    // the registry check.
    manager->set_render_mode(mode);
    if (!label_registry_add(manager)) {
        // A manager that was not registered still belongs to this function, so it is deleted
        // directly; a registered one is given up through label_registry_release.
        delete manager;
        return nullptr;
    }
    return manager;
}

PENTREL_API int32_t Label_Delete(label_handle* labels) {
    // The caller's variable is tested first because the registry check reads the handle through
    // it.
    if (!labels || !label_registry_check(*labels))
        return JGL_ERR_INVALID_HANDLE;
    // Released rather than deleted: a call running on another thread may still hold its own
    // reference.
    label_registry_release(*labels);
    *labels = nullptr;
    return JGL_OK;
}

PENTREL_API bool Label_IsExists(label_handle labels, int id) {
    const LabelMgrRef manager(labels);
    // A bad handle and an absent id both answer false, so the caller cannot tell them apart.
    return manager && manager->is_exists(id);
}

PENTREL_API int32_t Label_Set_Order(label_handle labels, const int* ids) {
    return label_call(labels, [&](CLabelMgr& manager) {
        manager.set_order(ids);  // an empty manager's 40 is not the caller's concern
        return JGL_OK;
    });
}

PENTREL_API int32_t Label_Add(label_handle labels, int id, const label_params* params, bool reset_order,
                              const int* order_ids) {
    // Each pair holds a condition and the code answered when it fails. The null check must stay,
    // since the lambda dereferences params.
    return label_call(labels, {{id >= 1, JGL_ERR_INVALID_LABEL_ID}, {params != nullptr, JGL_ERR_NULL_POINTER}},
                      [&](CLabelMgr& manager) { return manager.add(id, *params, reset_order, order_ids); });
}

PENTREL_API int32_t Label_Add_Set(label_handle labels, label_set_item** items) {
    // Uses the counting guard, so its own argument error is negated as well: a null list answers
    // -2.
    return label_count(labels, {{items != nullptr, -JGL_ERR_NULL_POINTER}},
                       [&](CLabelMgr& manager) { return manager.add_set(items); });
}

PENTREL_API int32_t Label_GetParams(label_handle labels, int id, label_params* out) {
    return label_call(labels, {{id >= 1, JGL_ERR_INVALID_LABEL_ID}, {out != nullptr, JGL_ERR_NULL_POINTER}},
                      [&](CLabelMgr& manager) { return manager.get_params(id, out, true); });
}

PENTREL_API int32_t Label_Count(label_handle labels) {
    return label_count(labels, [](CLabelMgr& manager) { return int32_t(manager.count()); });
}

PENTREL_API int32_t Label_Remove(label_handle labels, int id) {
    // Besides ids from 1 up, -1 is let through to remove; 0 and anything below -1 answer 43.
    return label_call(labels, {{id == -1 || id >= 1, JGL_ERR_INVALID_LABEL_ID}},
                      [&](CLabelMgr& manager) { return manager.remove(id); });
}

PENTREL_API int32_t Label_Update(label_handle labels, int id, const label_params* params) {
    return label_call(labels, {{id >= 1, JGL_ERR_INVALID_LABEL_ID}, {params != nullptr, JGL_ERR_NULL_POINTER}},
                      [&](CLabelMgr& manager) { return manager.update(id, *params); });
}

PENTREL_API path_handle Path_Create(int limit) {
    // -1 and limits from 1 up are accepted; 0 or -2 gives a null handle before anything is
    // allocated.
    if (limit != -1 && limit < 1)
        return nullptr;
    auto* path = new (std::nothrow) CPath(limit);
    // A failed allocation skips registration and falls through to return null, so callers see one
    // result for every failure.
    if (path && !path_registry_add(path)) {
        delete path;
        return nullptr;
    }
    return path;
}

PENTREL_API int32_t Path_Delete(path_handle* path) {
    if (!path || !is_path_handle(*path))
        return JGL_ERR_INVALID_HANDLE;
    // The cast relies on is_path_handle having matched the class name above; a label manager's
    // handle is turned away there.
    path_registry_release(static_cast<CPath*>(*path));
    *path = nullptr;
    return JGL_OK;
}

PENTREL_API int32_t Path_Add(path_handle handle, float x, float y, const path_marker* marker) {
    // Success is answered once add returns; an exception from it becomes JGL_ERR_OUT_OF_MEMORY in
    // the guard.
    return path_call(handle, [&](CPath& path) {
        path.add(x, y, marker);
        return JGL_OK;
    });
}

PENTREL_API int32_t Path_Replace(path_handle handle, float x, float y, const path_marker* marker) {
    return path_call(handle, [&](CPath& path) {
        path.replace(x, y, marker);
        return JGL_OK;
    });
}

PENTREL_API int32_t Path_Increase(path_handle handle, float dx, float dy) {
    return path_call(handle, [&](CPath& path) {
        path.increase(dx, dy);
        return JGL_OK;
    });
}

PENTREL_API int32_t Path_Count(path_handle handle) {
    // Goes through the guard with negated codes, so results below zero from the guard are errors.
    return path_count(handle, [](CPath& path) { return path.count(); });
}

PENTREL_API int32_t Path_Clear(path_handle handle) {
    return path_call(handle, [&](CPath& path) {
        path.clear();
        return JGL_OK;
    });
}

// Passes the handle straight on, without path_call, because the answer is a handle and has no room
// for an error code.
PENTREL_API path_handle Path_Clone(path_handle handle) { return clone_registered_path(handle); }
