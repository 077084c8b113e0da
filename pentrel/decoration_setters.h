// The camera decoration setters both renderers offer: one Start line, one
// order of checks and one record update each, whatever records a renderer
// keeps. A renderer passes its trace name and the way to its records.
#pragma once
#include "common/color_text.h"
#include "common/trace.h"
#include "pentrel/gdi/camera_record.h"
#include "pentrel/gdi/gdi.h"
#include "pentrel/renderer_traces.h"
#include "pentrel/view_math.h"

// The way to a renderer's records, each under the locks that renderer keeps
// them under. An update takes a camera or sink record of either renderer.
template <class Cameras, class Sink, class CamerasAndSink>
struct setting_records {
    // (number, update): the matching cameras, every one for -1; the result code.
    Cameras cameras;
    // (update): the sink; false when there is none.
    Sink sink;
    // (number, update): as `cameras`, with update(camera, a sink is shown).
    CamerasAndSink cameras_and_sink;
};

template <class Records, class Start, class Update>
int CGdi::store_camera_setting(const char* name, Records&& records, int number, Start&& start, Update&& update) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name, &result, LOG_LEVEL_TRACE);
    start(trace);
    if (const int code = check_camera_or_all(number))
        return result = code;
    return result = records.cameras(number, update);
}

template <class Records>
int CGdi::store_position(const char* name, Records&& records, int number, camera_position position) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name, &result, LOG_LEVEL_TRACE);
    const float rect[4] = {position.left, position.top, position.right, position.bottom};
    trace.start("number: %d, position: [%.6f, %.6f, %.6f, %.6f]", number, double(rect[0]), double(rect[1]),
                double(rect[2]), double(rect[3]));
    if (const int code = check_camera_number(number))
        return result = code;
    // An empty or out-of-range rectangle would give the camera no pixels.
    if (!valid_percent_rect(rect))
        return result = JGL_ERR_INVALID_POSITION;
    // With a sink the cameras share its window, so they move in their own too.
    return result = records.cameras_and_sink(number, [&](auto& c, bool sink) {
        c.composition_position = position;
        if (sink)
            c.window_position = position;
    });
}

template <class Records>
int CGdi::store_border(const char* name, Records&& records, int number, unsigned width, COLORREF clrBorder) {
    const auto start = [&](CFTraceVoid& trace) {
        char color[128];
        trace.start("number: %d, width: %u, clrBorder: %s", number, width, color_to_text_rgb(color, clrBorder));
    };
    return store_camera_setting(name, records, number, start, [&](auto& c) {
        c.border_width = number == -1 ? 0 : width;
        if (number != -1)
            c.border_color = clrBorder;
    });
}

template <class Records>
int CGdi::store_gridlines(const char* name, Records&& records, int number, unsigned hlines, unsigned vlines,
                          unsigned width, rgba_color clrLine) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name, &result, LOG_LEVEL_TRACE);
    char color[128];
    trace.start("number: %d, hlines: %u, vlines: %u, width: %u, clrLine: %s", number, hlines, vlines, width,
                color_to_text(color, clrLine));
    if (!is_initialized())
        return result = JGL_ERR_NOT_STARTED;
    if ((hlines || vlines) && width == 0)
        return result = JGL_ERR_INVALID_LINE_WIDTH;
    const gridline_settings grid{hlines, vlines, width, clrLine};
    // With a sink the lines are the sink's, whatever the number.
    if (records.sink([&](auto& sink) { sink.gridlines = grid; }))
        return result;
    return result = records.cameras(number, [&](auto& c) {
        if (number == -1)
            c.gridlines.hlines = c.gridlines.vlines = 0;
        else
            c.gridlines = grid;
    });
}

template <class Records>
int CGdi::store_scanbox(const char* name, Records&& records, int number, const float slider[4],
                        const rgba_color clrGradient[2], const float box[4], unsigned width, rgba_color clrBox) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name, &result, LOG_LEVEL_TRACE);
    start_scanbox_trace(trace, number, slider, clrGradient, box, width, clrBox);
    if (!is_initialized())
        return result = JGL_ERR_NOT_STARTED;
    if (width && !valid_percent_rect(box))
        return result = JGL_ERR_INVALID_POSITION;
    const scanbox_settings scanbox{width, position_of(box), clrBox, position_of(slider),
                                   {clrGradient[0], clrGradient[1]}};
    if (records.sink([&](auto& sink) { sink.scanbox = scanbox; }))
        return result;
    return result = records.cameras(number, [&](auto& c) {
        if (number == -1)
            c.scanbox.width = 0;
        else
            c.scanbox = scanbox;
    });
}

template <class Records>
int CGdi::store_glassmask(const char* name, Records&& records, int number, const float position[4], bool negate,
                          rgba_color clrGlass) {
    const auto start = [&](CFTraceVoid& trace) { start_glassmask_trace(trace, number, position, negate, clrGlass); };
    return store_camera_setting(name, records, number, start, [&](auto& c) {
        if (clears_glassmask(number, position))
            c.glassmask.enabled = false;
        else
            c.glassmask = glassmask_settings{true, position_of(position), negate, clrGlass};
    });
}

template <class Records>
int CGdi::store_blur(const char* name, Records&& records, int number, const float position[4], unsigned radius,
                     bool negate) {
    const auto start = [&](CFTraceVoid& trace) { start_blur_trace(trace, number, position, radius, negate); };
    return store_camera_setting(name, records, number, start, [&](auto& c) {
        c.blur = blur_settings{number == -1 ? 0u : radius, position_of(position), negate};
    });
}
