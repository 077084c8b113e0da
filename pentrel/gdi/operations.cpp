// The renderer operations behind the exports, as both renderers open them:
// the scoped trace under "<class name>::<operation>" with its Start line, the
// opening checks (21 before start-up, but for the removal and the switch-off
// of records a clean-up kept; then 18 for a camera number the operation does
// not take), the argument checks both renderers share, and then the
// renderer's own step.
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/auto_lock.h"
#include "common/color_text.h"
#include "common/trace.h"
#include "pentrel/gdi/gdi.h"
#include "pentrel/gdi/renderer_traces.h"
#include "pentrel/labels/label_mgr.h"
#include "pentrel/labels/label_params.h"
#include "pentrel/labels/label_request.h"

namespace {

// Appends the hits to what the caller's list already holds.
int append_hits(const std::vector<label_hit_entry>& hits, label_hit_entry** ids, int* count, CFTraceVoid& trace) {
    // Without hits the caller's list and count stay as they are, so a null list remains null.
    if (hits.empty())
        return JGL_OK;
    // The new block holds old and new entries together: a list of 2 and 3 hits make a block of 5,
    // with the hits copied in from index 2.
    const int total = *count + int(hits.size());
    const size_t bytes = size_t(total) * sizeof(label_hit_entry);
    auto* grown = static_cast<label_hit_entry*>(JUL_Alloc(bytes));
    if (!grown) {
        // On failure the caller's old list is freed as well and both outputs are reset, so the
        // caller is left with an empty list and no pointer to freed memory.
        JUL_Free(*ids);
        *ids = nullptr;
        *count = 0;
        trace.error("JUL_Alloc", "OUT_OF_MEMORY(%d)", int(bytes));
        return JGL_ERR_OUT_OF_MEMORY;
    }
    if (*ids && *count > 0)
        std::memcpy(grown, *ids, size_t(*count) * sizeof(label_hit_entry));
    std::memcpy(grown + *count, hits.data(), hits.size() * sizeof(label_hit_entry));
    // The old block goes only after its entries have been copied. As it is released with JUL_Free,
    // a list passed in by the caller must have come from JUL_Alloc.
    JUL_Free(*ids);
    *ids = grown;
    *count = total;
    return JGL_OK;
}

}  // namespace

int CGdi::initialize() {
    int result = JGL_OK;
    // The trace is given the address of result, which is why the returns here and in the
    // operations below assign to result first. A plain return of a value would leave the trace
    // with an outdated one.
    CFTrace<int> trace(owner_, log_, name_of("initialize"), &result, LOG_LEVEL_TRACE);
    trace.start();
    // A second start is refused before do_initialize runs, so it cannot disturb a renderer that is
    // already working.
    if (is_initialized())
        return result = JGL_ERR_ALREADY_STARTED;
    return result = do_initialize(trace);
}

// There is no opening check: do_deinitialize runs whether or not the renderer was started, and the
// result is JGL_OK either way. The flag is only read for the Start line.
int CGdi::deinitialize() {
    CFTraceVoid trace(owner_, log_, name_of("deinitialize"), LOG_LEVEL_TRACE);
    trace.start("bInitialize: %d", int(InterlockedRead(&initialized_)));
    do_deinitialize(trace);
    return JGL_OK;
}

int CGdi::get_max_supported_resolution(int* width, int* height) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name_of("get_max_supported_resolution"), &result, LOG_LEVEL_TRACE);
    // Both values are read here, ahead of the checks, so the pointers must be valid even for a
    // call that is going to be refused.
    trace.start("width: %d, height: %d", *width, *height);
    if ((result = check_opening(opening::started)) != JGL_OK)
        return result;
    // The sizes are inputs as well as outputs, and one bad side is enough to refuse them: 1920 x 0
    // fails.
    if (*width < 1 || *height < 1)
        return result = JGL_ERR_INVALID_SIZE;
    return result = do_get_max_supported_resolution(width, height);
}

int CGdi::enable_sink(HWND hWnd, COLORREF clrBkg) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name_of("enable_sink"), &result, LOG_LEVEL_TRACE);
    // color_to_text_rgb writes its text here, so the buffer has to outlive the trace call that
    // prints it.
    char background[128];
    trace.start("hWnd: 0x%p, clrBkg: %s", static_cast<void*>(hWnd), color_to_text_rgb(background, clrBkg));
    // Start-up is checked before the window, so a bad window passed to a stopped renderer reports
    // the opening's error and not JGL_ERR_INVALID_WINDOW.
    if ((result = check_opening(opening::started)) != JGL_OK)
        return result;
    if (!IsWindow(hWnd))
        return result = JGL_ERR_INVALID_WINDOW;
    // Taken only after the checks, and held for the whole of the renderer's step. do_enable_sink
    // therefore runs with the sink lock already owned by this thread.
    CAutoLock lock(&sink_lock_);
    return result = do_enable_sink(hWnd, clrBkg, trace);
}

// Works whether or not the renderer is started.
int CGdi::disable_sink() {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name_of("disable_sink"), &result, LOG_LEVEL_TRACE);
    trace.start();
    return result = do_disable_sink();
}

int CGdi::sink(label_handle hLabel, bool force) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name_of("sink"), &result, LOG_LEVEL_TRACE);
    trace.start("hLabel: 0x%p, force: %s", hLabel, yes_no(force));
    if ((result = check_opening(opening::started)) != JGL_OK)
        return result;
    return result = do_sink(hLabel, force);
}

int CGdi::add_camera(int number, bool bInside, HWND hWnd, d3d9_shared_surface* shared, COLORREF clrBkg) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name_of("add_camera"), &result, LOG_LEVEL_TRACE);
    start_add_camera_trace(trace, number, bInside, hWnd, shared, clrBkg);
    // The order of the checks decides which error a call with several bad arguments gets:
    // start-up, then the number, then the window, then the shared record.
    if ((result = check_opening(opening::camera, number)) != JGL_OK)
        return result;
    if (!IsWindow(hWnd))
        return result = JGL_ERR_INVALID_WINDOW;
    // The camera's sizes come from the decoder's frame, and its pictures too.
    if (!shared || !shared->frame)
        return result = JGL_ERR_NULL_POINTER;
    return result = do_add_camera(number, bInside, hWnd, shared, clrBkg, trace);
}

int CGdi::clone_camera(int srcNumber, int dstNumber, bool bInside, HWND hWnd, COLORREF clrBkg) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name_of("clone_camera"), &result, LOG_LEVEL_TRACE);
    start_clone_camera_trace(trace, srcNumber, dstNumber, bInside, hWnd, clrBkg);
    // Only start-up is checked at this point, as there are two numbers to look at. With both a bad
    // window and a bad number, the caller is told about the window.
    if ((result = check_opening(opening::started)) != JGL_OK)
        return result;
    if (!IsWindow(hWnd))
        return result = JGL_ERR_INVALID_WINDOW;
    // Either number below 1 is the one to refuse.
    if ((result = check_camera_number(std::min(srcNumber, dstNumber))) != JGL_OK)
        return result;
    return result = do_clone_camera(srcNumber, dstNumber, bInside, hWnd, clrBkg, trace);
}

int CGdi::set_camera_logo(int number, camera_logo_params* params) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name_of("set_camera_logo"), &result, LOG_LEVEL_TRACE);
    // Filled by start_logo_trace, so the trace call is more than logging here: without it the
    // renderer would get an empty logo.
    camera_logo_params safe{};
    start_logo_trace(trace, number, params, &safe);
    if ((result = check_opening(opening::camera, number)) != JGL_OK)
        return result;
    // The step gets the copy with terminated texts in place of the caller's record, and a null
    // stays null so that the two cases can be told apart. The copy is a local, so its address must
    // not be kept after the call.
    return result = do_set_camera_logo(number, params ? &safe : nullptr, trace);
}

int CGdi::set_main_camera(int number) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name_of("set_main_camera"), &result, LOG_LEVEL_TRACE);
    trace.start("number: %d", number);
    if ((result = check_opening(opening::camera_or_all, number)) != JGL_OK)
        return result;
    return result = do_set_main_camera(number);
}

int CGdi::remove_camera(int number) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name_of("remove_camera"), &result, LOG_LEVEL_TRACE);
    trace.start("number: %d", number);
    // A camera kept through a clean-up may go before the next start-up, so
    // that its caller may free the decoder record the camera names.
    const bool kept = !is_initialized() && check_camera_or_all(number) == JGL_OK && holds_camera(number);
    if (!kept && (result = check_opening(opening::camera_or_all, number)) != JGL_OK)
        return result;
    return result = do_remove_camera(number);
}

int CGdi::enable_blend(d3d9_shared_surface* shared, COLORREF clrBkg) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name_of("enable_blend"), &result, LOG_LEVEL_TRACE);
    char background[128];
    trace.start("shared: 0x%p, clrBkg: %s", static_cast<void*>(shared), color_to_text_rgb(background, clrBkg));
    if ((result = check_opening(opening::started)) != JGL_OK)
        return result;
    if (!shared || !shared->frame)
        return result = JGL_ERR_NULL_POINTER;
    // An encoder frame without pixels can take no picture.
    if (shared->frame->width < 1 || shared->frame->height < 1)
        return result = JGL_ERR_INVALID_SIZE;
    return result = do_enable_blend(shared, clrBkg, trace);
}

int CGdi::disable_blend() {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name_of("disable_blend"), &result, LOG_LEVEL_TRACE);
    trace.start();
    // So may the blend output, so that its caller may free the encoder's record.
    const bool kept = !is_initialized() && holds_blend();
    if (!kept && (result = check_opening(opening::started)) != JGL_OK)
        return result;
    return result = do_disable_blend();
}

int CGdi::blend(video_frame** out) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name_of("blend"), &result, LOG_LEVEL_TRACE);
    trace.start();
    if ((result = check_opening(opening::started)) != JGL_OK)
        return result;
    return result = do_blend(out, trace);
}

int CGdi::render(int number, render_params* params, video_frame* frame) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name_of("render"), &result, LOG_LEVEL_TRACE);
    start_render_trace(trace, number, params, frame);
    if ((result = check_opening(opening::camera, number)) != JGL_OK)
        return result;
    // The parameters are checked here for both renderers, after the camera number, so do_render is
    // reached only with parameters that passed.
    if ((result = check_render_params(params)) != JGL_OK)
        return result;
    return result = do_render(number, params, frame);
}

int CGdi::update(int number, bool force) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name_of("update"), &result, LOG_LEVEL_TRACE);
    trace.start("number: %d, force: %s", number, yes_no(force));
    if ((result = check_opening(opening::camera, number)) != JGL_OK)
        return result;
    return result = do_update(number, force);
}

// The 2 in the signature is not enforced by the language: out is a plain pointer and must lead to
// room for two ints.
int CGdi::get_max_transfer(int number, int out[2]) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name_of("get_max_transfer"), &result, LOG_LEVEL_TRACE);
    trace.start("number: %d", number);
    if ((result = check_opening(opening::camera, number)) != JGL_OK)
        return result;
    return result = do_get_max_transfer(number, out);
}

int CGdi::get_min_scale(int number, int* out) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name_of("get_min_scale"), &result, LOG_LEVEL_TRACE);
    trace.start("number: %d", number);
    if ((result = check_opening(opening::camera, number)) != JGL_OK)
        return result;
    return result = do_get_min_scale(number, out);
}

// The number is checked by each renderer's step, after the sink: with a
// sink the lens is the sink's, whatever the number.
int CGdi::disable_magnifier(int number) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name_of("disable_magnifier"), &result, LOG_LEVEL_TRACE);
    trace.start("number: %d", number);
    if ((result = check_opening(opening::started)) != JGL_OK)
        return result;
    return result = do_disable_magnifier(number);
}

int CGdi::magnifier(int number, int x, int y) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name_of("magnifier"), &result, LOG_LEVEL_TRACE);
    trace.start("number: %d, center: {%d, %d}", number, x, y);
    if ((result = check_opening(opening::started)) != JGL_OK)
        return result;
    return result = do_magnifier(number, x, y, trace);
}

// Traced apart from the other operations: its Start line spells out the
// label's parameters.
int CGdi::draw(int number, bool constant, label_params* params, int id) {
    // Kept in a variable so that the Start and the end line carry the same operation name.
    const operation_name name = name_of("draw");
    log_draw_start(log_, owner_, name, number, constant, params, id);
    int result = check_opening(opening::started);
    // The steps are chained on result instead of returning early, so that log_draw_end is reached
    // on a refusal too. Null params are no error here: they skip the check and go on to do_draw.
    if (result == JGL_OK && params)
        result = check_label_params(*params);
    if (result == JGL_OK)
        result = do_draw(number, constant, params, id);
    log_draw_end(log_, owner_, name, result);
    return result;
}

// The camera number (at least 1, or -1 for all) is checked by the export.
int CGdi::capture(int number, COLORREF clrBkg, int* width, int* height, uint8_t** rgb) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name_of("capture"), &result, LOG_LEVEL_TRACE);
    char background[128];
    // The trace reads through width, height and rgb before any check, so all three must be valid
    // pointers, and the values they lead to should be set.
    trace.start("number: %d, clrBkg: %s, width: %d, height: %d, rgb: 0x%p", number,
                color_to_text_rgb(background, clrBkg), *width, *height, static_cast<void*>(*rgb));
    if ((result = check_opening(opening::started)) != JGL_OK)
        return result;
    return result = do_capture(number, clrBkg, width, height, rgb, trace);
}

int CGdi::capture2(COLORREF clrBkg, int* width, int* height, uint8_t** rgb) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name_of("capture2"), &result, LOG_LEVEL_TRACE);
    char background[128];
    // As in capture, the three output pointers are read for the Start line, ahead of the start-up
    // check.
    trace.start("clrBkg: %s, width: %d, height: %d, rgb: 0x%p", color_to_text_rgb(background, clrBkg), *width,
                *height, static_cast<void*>(*rgb));
    if ((result = check_opening(opening::started)) != JGL_OK)
        return result;
    return result = do_capture2(clrBkg, width, height, rgb, trace);
}

// Both label queries answer before start-up too, so they check only the
// number; they read the label manager the renderer shows over the camera or
// the sink.
int CGdi::get_label_bound(int number, int id, int out[6]) {
    int result = JGL_OK;
    // The name is fixed here and not built by name_of, so the line reads the same whichever
    // renderer answers.
    CFTrace<int> trace(owner_, log_, "CGdi::get_label_bound", &result, LOG_LEVEL_TRACE);
    trace.start("number: %d, id: %d", number, id);
    if ((result = check_camera_or_all(number)) != JGL_OK)
        return result;
    // Label ids start at 1, so 0 and negative ids are refused before any manager is looked up.
    if (id < 1)
        return result = JGL_ERR_INVALID_LABEL_ID;
    label_handle labels = nullptr;
    if ((result = do_query_labels(number, &labels)) != JGL_OK)
        return result;
    // do_query_labels can succeed and still give a handle that names no manager, which is a
    // different error from a label that is not found.
    LabelMgrRef manager(labels);
    if (!manager)
        return result = JGL_ERR_INVALID_HANDLE;
    // Held from the search to the read of the bound: find returns a bare pointer, and without the
    // lock another thread could remove the label between the two calls. The reference is declared
    // earlier, so it outlasts the lock.
    CAutoLock lock(manager->lock());
    CLabel* label = manager->find(id);
    if (!label)
        return result = JGL_ERR_LABEL_NOT_FOUND;
    label->get_bound(out, false);
    return result;
}

int CGdi::get_labels_covered_by_region(int number, int left, int top, int right, int bottom, int flag,
                                       label_hit_entry** ids, int* count) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, "CGdi::get_labels_covered_by_region", &result, LOG_LEVEL_TRACE);
    trace.start("number: %d, region: {%d, %d, %d, %d}, flag: %d", number, left, top, right, bottom, flag);
    if ((result = check_camera_or_all(number)) != JGL_OK)
        return result;
    // Equal edges pass, so a region from 10 to 10 is accepted, while one from 20 to 10 is refused
    // and not swapped.
    if (left > right || top > bottom)
        return result = JGL_ERR_INVALID_REGION;
    // The hits are appended to the caller's list: a negative length without a
    // list is an empty one, with a list it cannot be trusted.
    if (*count < 0) {
        if (*ids)
            return result = JGL_ERR_NULL_POINTER;
        *count = 0;
    }
    label_handle labels = nullptr;
    if ((result = do_query_labels(number, &labels)) != JGL_OK)
        return result;
    LabelMgrRef manager(labels);
    if (!manager)
        return result = JGL_ERR_INVALID_HANDLE;
    // The hits are gathered apart from the caller's list, so a failing query leaves the entries
    // already in that list alone.
    std::vector<label_hit_entry> hits;
    if ((result = manager->covered_by_region(left, top, right, bottom, flag, false, &hits)) != JGL_OK)
        return result;
    return result = append_hits(hits, ids, count, trace);
}
