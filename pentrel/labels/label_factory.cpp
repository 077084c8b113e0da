// create_label: the label object for a record's kind and a renderer's mode.
#include <new>

#include "pentrel/labels/gdi_eraser.h"
#include "pentrel/labels/gdi_picture.h"
#include "pentrel/labels/gdi_text.h"
#include "pentrel/labels/label_mgr.h"
#include "pentrel/labels/label_params.h"

namespace {

// Picks the class for the renderer. Null stands for a failed allocation as well as for a mode
// other than 0 and 1.
template <typename Gdi, typename OpenGL>
CLabel* make(JUL_LOG log, render_mode mode) {
    if (mode == 0)
        return new (std::nothrow) Gdi(log);
    if (mode == 1)
        return new (std::nothrow) OpenGL(log);
    return nullptr;
}

int32_t load_picture(CGdiPicture* picture, const picture_parameter& p) {
    // Source 1 names a file; other values take the pixels from the record's image fields.
    if (p.source == 1) {
        char16_t file[1055];
        copy_field(file, p.file);
        return picture->load_image_from_file(file);
    }
    return picture->load_image_from_dib(p.image_width, p.image_height, p.image_format, p.image_data);
}

}  // namespace

// On success the caller owns the label in *out; on failure *out stays null. The record is not
// stored in the label here: that takes a later update call.
int32_t create_label(JUL_LOG log, const label_params& params, render_mode mode, CLabel** out) {
    *out = nullptr;
    CLabel* label = nullptr;
    switch (params.kind) {
    case LABEL_TEXT:
    case LABEL_TIMESTAMP: label = make<CGdiText, COpenGLText>(log, mode); break;
    case LABEL_PICTURE: label = make<CGdiPicture, COpenGLPicture>(log, mode); break;
    case LABEL_SHAPE: label = make<CGdiShape, COpenGLShape>(log, mode); break;
    case LABEL_ERASER: label = make<CGdiEraser, COpenGLEraser>(log, mode); break;
    }
    if (!label)
        return JGL_ERR_OUT_OF_MEMORY;
    if (params.kind == LABEL_PICTURE) {
        // A non-zero code is a failed load. The label is deleted before the code is passed on, as
        // the caller gets no pointer to free. The cast needs both picture classes to derive from
        // CGdiPicture.
        if (const int32_t code = load_picture(static_cast<CGdiPicture*>(label), params.picture)) {
            delete label;
            return code;
        }
    }
    *out = label;
    return JGL_OK;
}
