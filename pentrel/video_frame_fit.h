// Whether a decoder's frame really holds the picture a renderer expects.
#pragma once
#include "common/trace.h"
#include "morvane.h"

// 24 for RGB24 and BGR24, 32 for BGRA, 0 for any other format.
int frame_bits_per_pixel(int pixel_format);
// Bytes of one row padded to 4 bytes.
int frame_row_bytes(int width, int bits);
// A w x h picture of a known format in rows that a reader of `stride` bytes
// per row stays inside.
bool frame_fits(const video_frame& frame, int w, int h);

// Takes the decoder's busy flag when the frame holds a picture not taken yet,
// and marks it taken; else warns and leaves the flag. The caller releases it.
bool take_new_frame(video_frame* frame, int number, CFTraceVoid& trace);
// frame_fits, with a warning naming the camera when it does not.
bool frame_fits_camera(const video_frame& frame, int w, int h, int number, CFTraceVoid& trace);
// Takes the encoder's busy flag on the frame a blend composes into: JGL_OK
// with the flag held; else the code, and the flag as it was.
int take_blend_frame(video_frame* frame);
