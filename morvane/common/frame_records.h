// The frame and shared-surface records a video codec lends its callers.
#pragma once
#include "common/trace.h"
#include "morvane.h"
#include "platform/win/types.h"

// Allocates both records with JUL_Alloc: the shared record of kind 0 points
// at the frame, the frame's first word at `frame_flag`. On failure
// (CODEC_ERR_OUT_OF_MEMORY) the trace names the record that was missing: "OUT_OF_MEMORY(<name>)".
int alloc_frame_records(CFTraceVoid& trace, const char* frame_name, const char* shared_name, volatile LONG* frame_flag,
                        video_frame** frame, d3d9_shared_surface** shared);
// Frees the frame's pixels and both records, and clears the pointers.
void free_frame_records(video_frame** frame, d3d9_shared_surface** shared);
// Allocates the frame's pixels and sets its layout (format, stride, size =
// stride x height); CODEC_ERR_OUT_OF_MEMORY when they could not be had or do
// not fit the record.
int alloc_frame_pixels(CFTraceVoid& trace, video_frame* frame, int format, long long stride);
