// Text and time-stamp labels: measured line by line from per-character
// advances, drawn character by character, rotated about their anchor, once
// per placement.
#pragma once
#include <string>
#include <unordered_map>

#include "pentrel/labels/label.h"

class CGdiText : public CLabel {
public:
    using CLabel::CLabel;

    int32_t measure(int32_t* width, int32_t* height, float scale, HDC dc) override;
    bool update(const label_params& params) override;
    void render(int32_t left, int32_t top, int32_t right, int32_t bottom, HDC dc, float scale,
                bool slot) override;

    float line_height() const { return line_height_; }

private:
    struct GlyphSize {
        float width, height;
    };

    // The text to draw: the record's, or for a time stamp the clock's time.
    std::u16string current_text() const;
    void measure_text(const std::u16string& text, float scale, int32_t* width, int32_t* height);
    float advance(char32_t ch) const;

    float line_height_ = 0;
    std::unordered_map<char32_t, GlyphSize> glyphs_;
};

// Made for label managers of the OpenGL renderer; draws as CGdiText.
class COpenGLText : public CGdiText {
public:
    using CGdiText::CGdiText;
};
