// The renderer's two shared outputs: the sink window showing every camera,
// and the blend target the recording encoder reads.
#pragma once
#include <map>

#include "pentrel/gdi/camera_record.h"

// Reference-counted, so that disable_sink cannot free it under a drawing thread.
struct sink_record : overlay_record {
    int client_width = 0;  // the sink window's client size at the last composition
    int client_height = 0;
    volatile LONG references = 1;
};

struct blend_target {
    d3d9_shared_surface* shared = nullptr;
    video_frame* frame = nullptr;
    COLORREF background = 0;
    dib_surface surface{};  // 32-bit, the blend frame's size
    // Each camera's picture before it is laid on `surface`, by camera number:
    // kept per camera, so cameras of different sizes do not remake one
    // surface for each other on every blend.
    std::map<int, dib_surface> scratches;
};
