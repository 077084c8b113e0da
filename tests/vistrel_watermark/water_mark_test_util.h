// What the watermark tests share: a readable dump of a layout, and file helpers.
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/utf_text.h"
#include "vistrel/watermark/water_mark_item.h"

namespace wmtest {

// Reads up to the terminating zero, so the array must hold one.
inline std::string Text(const char16_t* text) { return to_utf8(std::u16string(text)); }

// Every field a layout keeps, in and out of the file, as one comparable text.
inline std::string Describe(const WaterMarkItem& w) {
    std::ostringstream out;
    auto common = [&](const char* part, const label_params& p) {
        out << part << ": kind " << p.kind << " frame " << p.frame_width << "/" << p.frame_dash << "/" << p.frame_color
            << " pos " << p.position << " at " << p.x << "," << p.y << " spacing " << p.spacing_x << ","
            << p.spacing_y;
    };
    // Text and time stamp share these fields and differ in the last: a time stamp shows its format
    // id, a text its words.
    auto text = [&](const char* part, const label_params& p, bool is_time) {
        common(part, p);
        // The colour is written in hex, and the stream is set back to decimal at once, or the
        // numbers after it would come out in hex too.
        out << " inside " << p.text.keep_inside << " angle " << p.text.rotation << " font '" << Text(p.text.font)
            << "' size " << p.text.size << " spacing " << p.text.char_spacing << " color " << std::hex
            << p.text.color << std::dec;
        if (is_time)
            out << " format " << p.text.format << "\n";
        else
            out << " text '" << Text(p.text.text) << "'\n";
    };
    out << "checks " << w.textCheck << w.picCheck << w.timeCheck << " name '" << Text(w.name) << "' uuid '"
        << Text(w.uuid) << "' index " << w.index << "\n";
    text("text", w.text, false);
    text("time", w.time, true);
    // The common part ends without a line break, so the picture's own fields below continue the
    // same line.
    common("pic", w.pic);
    out << " inside " << w.pic.picture.keep_inside << " trans " << w.pic.picture.transparency << " angle "
        << w.pic.picture.rotation << " size " << w.pic.picture.width << "x" << w.pic.picture.height << " source "
        << w.pic.picture.source << " file '" << Text(w.pic.picture.file) << "'\n";
    return out.str();
}

inline std::string ReadBytes(const std::filesystem::path& path) {
    // Binary mode keeps line ends as they are in the file. A file that can't be opened reads as an
    // empty string, with no error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    // Replaces what the file held. The temporary stream flushes and closes at the end of this
    // statement, so the bytes can be read back on the next line; a failed write isn't reported.
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace wmtest
