/*
 * Carries out the label part of a draw call and writes the call's trace lines. An id of 1 or more
 * sends the record to the label manager, a lower id keeps it as the target's single temporary
 * label, and a null record only clears that label.
 */
#include "pentrel/labels/label_request.h"

#include <iterator>

#include "pentrel/labels/label_mgr.h"
#include "pentrel/labels/label_params.h"

int apply_label_request(const label_request_target& target, bool constant, const label_params* params, int id,
                        render_mode mode, JUL_LOG log, bool* added) {
    *added = false;
    // A reference to the target's own pointer, so deleting or creating the label here is seen by
    // the target.
    CLabel*& temp = *target.temp_label;
    // Runs before the manager is tried, so the temporary label is gone even when the add fails.
    if (!params || id >= 1) {
        delete temp;
        temp = nullptr;
    }
    if (!params)
        return JGL_OK;
    if (id >= 1) {
        // The reference is held until return, so the manager cannot be deleted during add. A
        // handle that is not listed gives JGL_OK with added still false.
        LabelMgrRef manager(target.labels);
        if (!manager)
            return JGL_OK;
        const int code = manager->add(id, *params, false, nullptr);
        *added = code == JGL_OK;
        return code;
    }
    // A record of another kind makes a new label rather than reshaping this one.
    if (temp && temp->kind() != params->kind) {
        delete temp;
        temp = nullptr;
    }
    if (!temp) {
        const int code = create_label(log, *params, mode, &temp);
        if (code != JGL_OK)
            return code;
    }
    *target.temp_constant = constant;
    temp->update(*params);
    return JGL_OK;
}

void log_draw_start(JUL_LOG log, const void* owner, const char* ascii_name, int number, bool constant,
                    const label_params* params, int id) {
    char16_t name[64] = {};
    // Widens the name for the wide format, keeping at most 63 characters; the zeroed array
    // supplies the terminator.
    for (size_t i = 0; i + 1 < std::size(name) && ascii_name[i]; ++i)
        name[i] = char16_t(ascii_name[i]);
    const char16_t* flag = constant ? u"true" : u"false";
    if (params) {
        char16_t prefix[256], suffix[32];
        format_w(prefix, 256, u"<0x%p> %s() Start, number: %d, constant: %s", owner, name, number, flag);
        format_w(suffix, 32, u"id: %d", id);
        label_params_to_string(log, prefix, *params, suffix);
        return;
    }
    JUL_Log_PrintW(log, LOG_LEVEL_TRACE, u"<0x%p> %s() Start, number: %d, constant: %s, label_params: 0x%p, id: %d",
                   owner, name, number, flag, static_cast<const void*>(params), id);
}

void log_draw_end(JUL_LOG log, const void* owner, const char* name, int result) {
    JUL_Log_PrintA(log, LOG_LEVEL_TRACE, "<0x%p> %s() End, return: %d", owner, name, result);
}
