// What a renderer's draw call does to a target's labels, the same for every
// renderer and target: a permanent label goes to the target's label manager,
// a temporary one replaces or reshapes the target's own, no label removes it.
#pragma once
#include "harnet.h"
#include "pentrel.h"

class CLabel;

struct label_request_target {
    CLabel** temp_label;
    bool* temp_constant;
    label_handle labels;
};

// `added` tells whether a permanent label went into the manager, so the
// caller redraws the labels under the picture.
int apply_label_request(const label_request_target& target, bool constant, const label_params* params, int id,
                        render_mode mode, JUL_LOG log, bool* added);
// The start and end lines of a draw call under the renderer's name.
void log_draw_start(JUL_LOG log, const void* owner, const char* name, int number, bool constant,
                    const label_params* params, int id);
void log_draw_end(JUL_LOG log, const void* owner, const char* name, int result);
