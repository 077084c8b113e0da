#include "pentrel/gdi/gdi.h"

#include <cstdio>

#include "common/auto_lock.h"
#include "common/trace.h"
#include "pentrel/gdi/camera_record.h"
#include "pentrel/gdi/sink_record.h"
#include "platform/gdi/gui_application.h"

namespace {

constexpr unsigned kDrawingInterfaceVersion = 1;

}  // namespace

CGdi::CGdi(JUL_LOG log) : CGdi(nullptr, log) {}

CGdi::CGdi(const void* owner, JUL_LOG log) : log_(log), owner_(owner ? owner : this) {
    InitializeCriticalSection(&blend_lock_);
    InitializeCriticalSection(&sink_lock_);
    InitializeCriticalSection(&camera_lock_);
    // Decoder threads paint as soon as cameras exist; the application that
    // Qt's painters need must be there before them, not made by a first font.
    platform::ensure_gui_application();
}

// Callers are asked to remove cameras, disable the outputs and clean up first;
// whatever they left is freed here, quietly, rather than leaked.
CGdi::~CGdi() {
    {
        CAutoLock lock(&camera_lock_);
        for (camera_record* camera : cameras_)
            pentrel::gdi::release_camera(camera);
        cameras_.clear();
    }
    free_blend_target();
    release_sink(detach_sink());
    DeleteCriticalSection(&camera_lock_);
    DeleteCriticalSection(&sink_lock_);
    DeleteCriticalSection(&blend_lock_);
}

const char* CGdi::class_name() const { return "CGdi"; }

render_mode CGdi::get_render_mode() const { return 0; }

int CGdi::check_camera_number(int number) { return number < 1 ? JGL_ERR_INVALID_CAMERA : JGL_OK; }

int CGdi::check_camera_or_all(int number) { return number == -1 ? JGL_OK : check_camera_number(number); }

int CGdi::check_opening(opening checks, int number) const {
    if (!is_initialized())
        return JGL_ERR_NOT_STARTED;
    switch (checks) {
    case opening::camera: return check_camera_number(number);
    case opening::camera_or_all: return check_camera_or_all(number);
    default: return JGL_OK;
    }
}

CGdi::operation_name CGdi::name_of(const char* operation) const {
    operation_name name;
    std::snprintf(name.text, sizeof name.text, "%s::%s", class_name(), operation);
    return name;
}

// QPainter over QImage needs no start-up of its own, so there is no failure
// to report as 39 here.
int CGdi::do_initialize(CFTraceVoid& trace) {
    if (InterlockedCompareExchange(&initialized_, 1, 0) != 0)
        return JGL_ERR_ALREADY_STARTED;
    trace.info("Renderer Name: GDI+, Version: %d", kDrawingInterfaceVersion);
    return JGL_OK;
}

void CGdi::do_deinitialize(CFTraceVoid&) { InterlockedCompareExchange(&initialized_, 0, 1); }

// GDI drawing sets no limit of its own.
int CGdi::do_get_max_supported_resolution(int*, int*) { return JGL_OK; }
