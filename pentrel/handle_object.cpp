/*
 * Answers each handle check by giving CHandleObject::accepts a null-ended list of class names; a
 * renderer may be either of two classes.
 */
#include "pentrel/handle_object.h"

namespace {

const char* const kRendererNames[] = {"CGdi", "COpenGL", nullptr};
const char* const kLabelNames[] = {"CLabelMgr", nullptr};
const char* const kPathNames[] = {"CPath", nullptr};

}  // namespace

bool is_renderer_handle(const void* handle) { return CHandleObject::accepts(handle, kRendererNames); }
bool is_label_handle(const void* handle) { return CHandleObject::accepts(handle, kLabelNames); }
bool is_path_handle(const void* handle) { return CHandleObject::accepts(handle, kPathNames); }
