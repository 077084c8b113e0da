// The longer Start lines of the renderer operations, written alike for both
// renderers under each one's class and operation name.
#pragma once
#include "common/color_text.h"
#include "common/trace.h"
#include "morvane.h"
#include "pentrel.h"
#include "platform/win/types.h"

const char* yes_no(bool value);

void start_add_camera_trace(CFTraceVoid& trace, int number, bool bInside, HWND hWnd, const d3d9_shared_surface* shared,
                            COLORREF clrBkg);
void start_clone_camera_trace(CFTraceVoid& trace, int srcNumber, int dstNumber, bool bInside, HWND hWnd,
                              COLORREF clrBkg);
// Also gives a copy of the params whose texts end within their fields.
void start_logo_trace(CFTraceVoid& trace, int number, const camera_logo_params* params, camera_logo_params* safe);
void start_render_trace(CFTraceVoid& trace, int number, const render_params* params, const video_frame* frame);
void start_scanbox_trace(CFTraceVoid& trace, int number, const float slider[4], const rgba_color clrGradient[2],
                         const float box[4], unsigned width, rgba_color clrBox);
void start_glassmask_trace(CFTraceVoid& trace, int number, const float position[4], bool negate, rgba_color clrGlass);
void start_blur_trace(CFTraceVoid& trace, int number, const float position[4], unsigned radius, bool negate);
void start_magnifier_trace(CFTraceVoid& trace, int number, int xCap, int yCap, int xShow, int yShow, unsigned width,
                           rgba_color clrBorder);

// A glass-mask call clears the mask for -1 or a position of all zeros (to two decimals).
bool clears_glassmask(int number, const float position[4]);
