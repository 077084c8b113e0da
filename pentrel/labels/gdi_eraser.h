// Eraser labels: a stroke that writes fully transparent pixels into a 32-bit
// label layer, rubbing out what was drawn before it.
#pragma once
#include "pentrel/labels/gdi_shape.h"

class CGdiEraser : public CGdiShape {
public:
    explicit CGdiEraser(JUL_LOG log) : CGdiShape(log) { own_path_ = &params_.eraser.path; }

    bool update(const label_params& params) override;

protected:
    void draw(Gdiplus::Graphics& graphics, const RECT& area, float scale, bool mask) override;
};

class COpenGLEraser : public CGdiEraser {
public:
    using CGdiEraser::CGdiEraser;
};
