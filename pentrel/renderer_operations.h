// How both renderers' operations open: the scoped trace under the
// operation's name, its Start line, the opening checks in their order, and
// for the operations whose opening both renderers share whole, the argument
// checks that follow, before the renderer's own step.
#pragma once
#include <algorithm>
#include <new>
#include <utility>

#include "common/auto_lock.h"
#include "common/color_text.h"
#include "common/trace.h"
#include "pentrel/gdi/gdi.h"
#include "pentrel/renderer_traces.h"

// Runs one operation in a fixed order: trace, Start line, opening checks, body. The Start line
// comes before the checks, so a refused call is logged with its arguments too, and `start`
// therefore sees arguments that nothing has checked yet. The body runs only when check_opening
// gives JGL_OK.
template <class Start, class Body>
int CGdi::operation(const char* name, opening checks, int number, Start&& start, Body&& body) {
    // Declared before the trace, which is given its address, so it outlives the trace. Each
    // outcome is stored here and not just returned, so that the trace's pointer leads to the real
    // code.
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name, &result, LOG_LEVEL_TRACE);
    start(static_cast<CFTraceVoid&>(trace));
    if ((result = check_opening(checks, number)) != JGL_OK)
        return result;
    return result = body(static_cast<CFTraceVoid&>(trace));
}

// A record of a renderer's own, or null after an error line.
template <class Record, class... Args>
Record* new_record(CFTraceVoid& trace, Args&&... args) {
    // The nothrow form turns a failed allocation into null, which the caller can answer with an
    // error code. The caller owns the record.
    auto* record = new (std::nothrow) Record(std::forward<Args>(args)...);
    if (!record)
        trace.error("JUL_Alloc", "OUT_OF_MEMORY");
    return record;
}

// The camera number is checked by the opening, the window after it, so a bad number is reported
// ahead of a bad window.
template <class Add>
int CGdi::add_camera_op(const char* name, int number, bool bInside, HWND hWnd, d3d9_shared_surface* shared,
                        COLORREF clrBkg, Add&& add) {
    const auto start = [&](CFTraceVoid& trace) {
        start_add_camera_trace(trace, number, bInside, hWnd, shared, clrBkg);
    };
    return operation(name, opening::camera, number, start, [&](CFTraceVoid& trace) -> int {
        return IsWindow(hWnd) ? add(trace) : JGL_ERR_INVALID_WINDOW;
    });
}

template <class Clone>
int CGdi::clone_camera_op(const char* name, int srcNumber, int dstNumber, bool bInside, HWND hWnd, COLORREF clrBkg,
                          Clone&& clone) {
    const auto start = [&](CFTraceVoid& trace) {
        start_clone_camera_trace(trace, srcNumber, dstNumber, bInside, hWnd, clrBkg);
    };
    // Two numbers are involved, so the opening gets 0 and the body checks them itself, after the
    // window. Only the smaller is passed on: for 3 and -1 that is -1, for 3 and 5 it is 3. An
    // upper bound on the larger one is not tested by this step.
    return operation(name, opening::started, 0, start, [&](CFTraceVoid& trace) -> int {
        if (!IsWindow(hWnd))
            return JGL_ERR_INVALID_WINDOW;
        // Either number below 1 is the one to refuse.
        if (const int code = check_camera_number(std::min(srcNumber, dstNumber)))
            return code;
        return clone(trace);
    });
}

// `apply` gets a copy of the params whose texts end within their fields.
template <class Apply>
int CGdi::camera_logo_op(const char* name, int number, const camera_logo_params* params, Apply&& apply) {
    // Filled by start_logo_trace while the Start line is written, and read by the body later. It
    // sits outside both lambdas because they share it by reference; `apply` depends on `start`
    // having run first.
    camera_logo_params safe{};
    const auto start = [&](CFTraceVoid& trace) { start_logo_trace(trace, number, params, &safe); };
    return operation(name, opening::camera, number, start, [&](CFTraceVoid& trace) -> int {
        return apply(static_cast<const camera_logo_params&>(safe), trace);
    });
}

// `current` is a reference to the pointer, not a copy, so the test below sees its value once the
// lock is held and not the one from the time of the call.
template <class Sink, class Attach>
int CGdi::enable_sink_op(const char* name, HWND hWnd, COLORREF clrBkg, Sink* const& current, Attach&& attach) {
    const auto start = [&](CFTraceVoid& trace) {
        char background[128];
        trace.start("hWnd: 0x%p, clrBkg: %s", static_cast<void*>(hWnd), color_to_text_rgb(background, clrBkg));
    };
    return operation(name, opening::started, 0, start, [&](CFTraceVoid& trace) -> int {
        if (!IsWindow(hWnd))
            return JGL_ERR_INVALID_WINDOW;
        // Held from the test of `current` until `attach` returns, so two threads enabling the same
        // sink cannot both find it null. `attach` runs under this lock.
        CAutoLock lock(&sink_lock_);
        if (current)
            return JGL_ERR_SINK_ENABLED;
        Sink* sink = new_record<Sink>(trace);
        return sink ? attach(sink, trace) : JGL_ERR_OUT_OF_MEMORY;
    });
}

template <class Enable>
int CGdi::enable_blend_op(const char* name, d3d9_shared_surface* shared, COLORREF clrBkg, Enable&& enable) {
    const auto start = [&](CFTraceVoid& trace) {
        char background[128];
        trace.start("shared: 0x%p, clrBkg: %s", static_cast<void*>(shared), color_to_text_rgb(background, clrBkg));
    };
    return operation(name, opening::started, 0, start, [&](CFTraceVoid& trace) -> int {
        // `shared` is tested before its frame is read; either being null gives the same code, and
        // `enable` can rely on both.
        return shared && shared->frame ? enable(trace) : JGL_ERR_NULL_POINTER;
    });
}

// `fit` lowers a size both of whose sides are at least 1 to what the renderer can draw.
template <class Fit>
int CGdi::resolution_op(const char* name, int* width, int* height, Fit&& fit) {
    // Both sizes are read for the Start line before any check, so neither pointer may be null.
    const auto start = [&](CFTraceVoid& trace) { trace.start("width: %d, height: %d", *width, *height); };
    return operation(name, opening::started, 0, start, [&](CFTraceVoid&) -> int {
        if (*width < 1 || *height < 1)
            return JGL_ERR_INVALID_SIZE;
        // `fit` takes no arguments and returns nothing: it has to change the sizes through what it
        // captured.
        fit();
        return JGL_OK;
    });
}

// The params reach the Start line unchecked; `draw` runs only after check_render_params has
// accepted them.
template <class Draw>
int CGdi::render_op(const char* name, int number, const render_params* params, const video_frame* frame,
                    Draw&& draw) {
    const auto start = [&](CFTraceVoid& trace) { start_render_trace(trace, number, params, frame); };
    return operation(name, opening::camera, number, start, [&](CFTraceVoid& trace) -> int {
        const int code = check_render_params(params);
        return code != JGL_OK ? code : draw(trace);
    });
}

template <class Capture>
int CGdi::capture_op(const char* name, int number, COLORREF clrBkg, int* width, int* height, uint8_t** rgb,
                     Capture&& capture) {
    const auto start = [&](CFTraceVoid& trace) {
        char background[128];
        trace.start("number: %d, clrBkg: %s, width: %d, height: %d, rgb: 0x%p", number,
                    color_to_text_rgb(background, clrBkg), *width, *height, static_cast<void*>(*rgb));
    };
    // `capture` is the whole body. The number is only logged here and the opening gets 0, so
    // checking the camera is left to `capture`.
    return operation(name, opening::started, 0, start, capture);
}

template <class Capture>
int CGdi::capture2_op(const char* name, COLORREF clrBkg, int* width, int* height, uint8_t** rgb, Capture&& capture) {
    const auto start = [&](CFTraceVoid& trace) {
        char background[128];
        trace.start("clrBkg: %s, width: %d, height: %d, rgb: 0x%p", color_to_text_rgb(background, clrBkg), *width,
                    *height, static_cast<void*>(*rgb));
    };
    return operation(name, opening::started, 0, start, capture);
}

// A camera's picture for a photo: 35 (and an error line) before its first
// frame; a size of 0 x 0 asks for the camera's natural one.
inline int ready_camera_picture(bool has_frame, int number, int natural_width, int natural_height, int* width,
                                int* height, CFTraceVoid& trace) {
    if (!has_frame) {
        trace.error(nullptr, "%dth camera frame is not updated", number);
        return JGL_ERR_NO_FRAME;
    }
    // Only both sides at zero ask for the natural size: with a natural 1920 x 1080, 0 x 0 becomes
    // 1920 x 1080, while 640 x 0 is left as it is.
    if (*width == 0 && *height == 0) {
        *width = natural_width;
        *height = natural_height;
    }
    return JGL_OK;
}
