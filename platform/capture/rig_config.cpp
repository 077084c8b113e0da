/*
 * Turns a JSON rig file into a Rig of cameras and microphones. load() parses the text and the
 * read_* helpers build each entry through member() and the typed getters below it. A member that
 * is missing or of the wrong type takes a default instead of failing the load. assign_identities()
 * runs last, because device paths and ids are made from the finished names and id numbers.
 * default_rig() fills the same structures without a file.
 */
#include "platform/capture/rig_config.h"

#include <rapidjson/document.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace capture::rig {
namespace {

using Value = rapidjson::Value;

// The position of a name is its property number: entry i fills camera_controls[i] or
// amp_controls[i], and the rig camera looks controls up by that index. Order and count must
// therefore match the arrays of 7 and 10 in Camera.
const char* const kCameraControls[] = {"pan", "tilt", "roll", "zoom", "exposure", "iris", "focus"};
const char* const kAmpControls[] = {"brightness", "contrast", "hue", "saturation", "sharpness",
                                    "gamma", "color_enable", "white_balance",
                                    "backlight_compensation", "gain"};

// Gives null for a missing name and also when the parent is not an object, on which FindMember
// must not be called. The getters rely on this and check only the value's own type.
const Value* member(const Value& object, const char* name) {
    if (!object.IsObject())
        return nullptr;
    const auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

std::string text(const Value& object, const char* name, const char* fallback = "") {
    const Value* v = member(object, name);
    return v && v->IsString() ? v->GetString() : fallback;
}

// A number written with a fraction ("640.0") is read as a double, whose bits
// GetInt64 would hand back as they are.
int64_t number(const Value& object, const char* name, int64_t fallback = 0) {
    const Value* v = member(object, name);
    if (v && v->IsInt64())
        return v->GetInt64();
    // The bound lies just under 2^63 (about 9.22e18), so the cast cannot overflow. The fraction is
    // cut off, 640.9 giving 640, and larger values take the fallback.
    if (v && v->IsDouble() && std::abs(v->GetDouble()) < 9e18)
        return int64_t(v->GetDouble());
    return fallback;
}

double real(const Value& object, const char* name, double fallback = 0) {
    const Value* v = member(object, name);
    return v && v->IsNumber() ? v->GetDouble() : fallback;
}

bool flag(const Value& object, const char* name, bool fallback = false) {
    const Value* v = member(object, name);
    return v && v->IsBool() ? v->GetBool() : fallback;
}

// Ids are written as JSON numbers or as hexadecimal text ("046d").
int id_number(const Value& object, const char* name) {
    // The JSON type picks the base: the text "046d" gives 1133, while the number 1133 is taken as
    // it stands. Text that does not start with a hexadecimal number gives 0.
    const Value* v = member(object, name);
    if (v && v->IsString())
        return int(std::strtol(v->GetString(), nullptr, 16));
    return v && v->IsInt() ? v->GetInt() : 0;
}

std::array<uint8_t, 3> color(const Value& v) {
    std::array<uint8_t, 3> rgb{};
    // Anything but an array of three leaves black, and an element that is not an integer counts as
    // 0.
    if (v.IsArray() && v.Size() == 3)
        for (unsigned i = 0; i < 3; ++i)
            rgb[i] = uint8_t(v[i].IsInt() ? v[i].GetInt() : 0);
    return rgb;
}

std::vector<uint8_t> hex_bytes(const std::string& hex) {
    std::vector<uint8_t> bytes;
    // Stopping at i + 1 drops an odd last digit: "0a1" gives the single byte 10.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(uint8_t(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    return bytes;
}

Format read_format(const Value& v) {
    Format f;
    // Any text other than "YUY2", or none at all, selects kMjpg.
    f.format = text(v, "format") == "YUY2" ? kYuy2 : kMjpg;
    f.width = int(number(v, "width"));
    f.height = int(number(v, "height"));
    // Each interval is a pair of numerator and denominator in seconds: [1, 30] gives 1 * 10000000
    // / 30 = 333333. Malformed pairs and those with a denominator of zero or less are left out, so
    // the list may end up empty.
    if (const Value* list = member(v, "intervals"); list && list->IsArray())
        for (const Value& i : list->GetArray())
            if (i.IsArray() && i.Size() == 2 && i[0].IsInt64() && i[1].IsInt64() && i[1].GetInt64() > 0) {
                // Worked out wide: a large numerator must not overflow.
                const __int128 interval = __int128(i[0].GetInt64()) * 10000000 / i[1].GetInt64();
                // A result too large for 64 bits is dropped, not truncated to some unrelated
                // interval.
                if (interval >= INT64_MIN && interval <= INT64_MAX)
                    f.intervals.push_back(int64_t(interval));
            }
    return f;
}

Picture read_picture(const Value* v) {
    Picture p;
    // Set before the kind is known, so that a solid picture without a color is red and quadrants
    // without a list of exactly four keep these defaults.
    p.colors = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}};
    if (!v)
        return p;
    const std::string kind = text(*v, "kind", "pattern");
    if (kind == "solid") {
        p.kind = Picture::solid;
        if (const Value* c = member(*v, "color"))
            p.colors[0] = color(*c);
    } else if (kind == "quadrants") {
        p.kind = Picture::quadrants;
        if (const Value* c = member(*v, "colors"); c && c->IsArray() && c->Size() == 4)
            for (unsigned i = 0; i < 4; ++i)
                p.colors[i] = color((*c)[i]);
    } else if (kind == "file") {
        p.kind = Picture::file_frames;
        p.path = text(*v, "path");
    }
    return p;
}

Control read_control(const Value& v) {
    Control c;
    c.present = true;
    c.range.min = long(number(v, "min"));
    c.range.max = long(number(v, "max"));
    c.range.step = long(number(v, "step", 1));
    c.range.default_value = long(number(v, "default"));
    // Needs default_value read first: a control without a "value" starts at its default.
    c.value = long(number(v, "value", c.range.default_value));
    // A caps array adds a bit for each string in it, anything but "auto" counting as manual.
    // Without an array the control is manual only.
    if (const Value* caps = member(v, "caps"); caps && caps->IsArray()) {
        for (const Value& cap : caps->GetArray())
            if (cap.IsString())
                c.range.caps |= std::strcmp(cap.GetString(), "auto") == 0 ? kControlAuto : kControlManual;
    } else {
        c.range.caps = kControlManual;
    }
    c.flags = flag(v, "auto") ? kControlAuto : kControlManual;
    return c;
}

void read_controls(const Value* v, Camera* camera) {
    if (!v)
        return;
    for (size_t i = 0; i < std::size(kCameraControls); ++i)
        if (const Value* c = member(*v, kCameraControls[i]))
            camera->camera_controls[i] = read_control(*c);
    for (size_t i = 0; i < std::size(kAmpControls); ++i)
        if (const Value* c = member(*v, kAmpControls[i]))
            camera->amp_controls[i] = read_control(*c);
}

ExtensionUnit read_unit(const Value& v) {
    ExtensionUnit unit;
    parse_guid(text(v, "guid"), &unit.guid);
    unit.unit = int(number(v, "unit"));
    // The decoded data sets the selector's length as well as its content, and node_property()
    // accepts only requests of exactly that length.
    if (const Value* list = member(v, "selectors"); list && list->IsArray())
        for (const Value& s : list->GetArray())
            unit.selectors.push_back({unsigned(number(s, "id")), hex_bytes(text(s, "data"))});
    return unit;
}

Lateness read_lateness(const Value& faults) {
    return {int(number(faults, "late_every")), int(number(faults, "late_ms")), int(number(faults, "lag_ms"))};
}

Camera read_camera(const Value& v) {
    Camera c;
    c.name = text(v, "name", "Virtual Camera");
    c.vendor_id = id_number(v, "vid");
    c.product_id = id_number(v, "pid");
    if (const Value* list = member(v, "formats"); list && list->IsArray())
        for (const Value& f : list->GetArray())
            c.formats.push_back(read_format(f));
    c.picture = read_picture(member(v, "picture"));
    c.paced = flag(v, "paced", true);
    read_controls(member(v, "controls"), &c);
    if (const Value* list = member(v, "extension_units"); list && list->IsArray())
        for (const Value& u : list->GetArray())
            c.units.push_back(read_unit(u));
    // Without this object the fault fields keep their false and zero defaults, which switch the
    // faults off.
    if (const Value* faults = member(v, "faults")) {
        c.busy = flag(*faults, "busy");
        c.stop_after_frames = int(number(*faults, "stop_after_frames"));
        c.lost_after_ms = int(number(*faults, "lost_after_ms"));
        c.corrupt_every = int(number(*faults, "corrupt_every"));
        c.late = read_lateness(*faults);
    }
    return c;
}

Microphone read_microphone(const Value& v) {
    Microphone m;
    m.name = text(v, "name", "Virtual Microphone");
    m.rate = int(number(v, "rate", 48000));
    m.channels = int(number(v, "channels", 2));
    m.tone = real(v, "tone");
    if (const Value* faults = member(v, "faults")) {
        m.busy = flag(*faults, "busy");
        m.lost_after_ms = int(number(*faults, "lost_after_ms"));
        m.late = read_lateness(*faults);
    }
    return m;
}

// FNV-1a: a short fixed-width tag for a name.
uint32_t name_tag(const std::string& name) {
    uint32_t hash = 2166136261u;
    // Read as unsigned char so that bytes above 127 give the same tag whether or not plain char is
    // signed. The product wraps modulo 2^32, as the hash requires.
    for (unsigned char c : name)
        hash = (hash ^ c) * 16777619u;
    return hash;
}

// Each entry's identity depends on the entry alone (its ids and name, and its
// place among entries just like it), never on its place in the file: as a real
// device's path stays when another device goes, so does a rig device's.
void assign_identities(Rig* rig) {
    for (size_t i = 0; i < rig->cameras.size(); ++i) {
        Camera& c = rig->cameras[i];
        // Counts only the earlier entries that look the same: the first of two alike gets 0 and
        // the second 1. Removing an unlike entry changes neither, but removing the first gives the
        // second its path.
        size_t twins = 0;
        for (size_t j = 0; j < i; ++j) {
            const Camera& o = rig->cameras[j];
            twins += o.vendor_id == c.vendor_id && o.product_id == c.product_id && o.name == c.name;
        }
        char path[80];
        // The masks hold each id to four hexadecimal digits, so even with a 20-digit count the
        // path has 59 characters and fits the buffer.
        std::snprintf(path, sizeof path, "virtual#vid_%04x&pid_%04x#%08x&%zu#rig", c.vendor_id & 0xFFFF,
                      c.product_id & 0xFFFF, name_tag(c.name), twins);
        c.path = path;
    }
    for (size_t i = 0; i < rig->microphones.size(); ++i) {
        Microphone& m = rig->microphones[i];
        size_t twins = 0;
        for (size_t j = 0; j < i; ++j)
            twins += rig->microphones[j].name == m.name;
        char id[48];
        // At most 41 characters, with a 20-digit count.
        std::snprintf(id, sizeof id, "virtual#mic#%08x&%zu", name_tag(m.name), twins);
        m.id = id;
    }
}

}  // namespace

bool load(const std::string& file, Rig* rig) {
    *rig = Rig{};
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::stringstream content;
    content << in.rdbuf();
    rapidjson::Document doc;
    // Iterative parsing keeps the stack flat however deeply the file nests.
    const std::string text = content.str();
    doc.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    // The rig was cleared on entry and is filled only below this check, which is why a failed load
    // leaves it empty.
    if (doc.HasParseError() || !doc.IsObject())
        return false;
    if (const Value* list = member(doc, "cameras"); list && list->IsArray())
        for (const Value& c : list->GetArray())
            rig->cameras.push_back(read_camera(c));
    if (const Value* list = member(doc, "microphones"); list && list->IsArray())
        for (const Value& m : list->GetArray())
            rig->microphones.push_back(read_microphone(m));
    assign_identities(rig);
    return true;
}

Rig default_rig() {
    Rig rig;
    Camera camera;
    camera.name = "Virtual Camera";
    // Gives six formats, the kMjpg sizes first, each with one interval of 333333, about 30 frames
    // a second. The order matters: a rig camera opens in its first format, here 640x480.
    for (int format : {kMjpg, kYuy2})
        for (auto [w, h] : {std::pair{640, 480}, {1280, 720}, {1920, 1080}})
            camera.formats.push_back({format, w, h, {333333}});
    camera.picture = read_picture(nullptr);
    rig.cameras.push_back(camera);
    Microphone microphone;
    microphone.name = "Virtual Microphone";
    rig.microphones.push_back(microphone);
    assign_identities(&rig);
    return rig;
}

bool parse_guid(const std::string& text, std::array<uint8_t, 16>* guid) {
    unsigned d1 = 0, d2 = 0, d3 = 0, b[8] = {};
    const int n = std::sscanf(text.c_str(), "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &d1, &d2, &d3, &b[0],
                              &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]);
    // sscanf stops at the first group that does not match, so fewer than eleven fields means
    // malformed text, and guid is left untouched.
    if (n != 11)
        return false;
    // The shifts store the low byte of the first three groups first on any host:
    // 63610682-5070-49AB becomes 82 06 61 63, 70 50, AB 49. The last eight bytes keep their
    // written order.
    const uint8_t bytes[16] = {uint8_t(d1), uint8_t(d1 >> 8), uint8_t(d1 >> 16), uint8_t(d1 >> 24),
                               uint8_t(d2), uint8_t(d2 >> 8), uint8_t(d3), uint8_t(d3 >> 8),
                               uint8_t(b[0]), uint8_t(b[1]), uint8_t(b[2]), uint8_t(b[3]),
                               uint8_t(b[4]), uint8_t(b[5]), uint8_t(b[6]), uint8_t(b[7])};
    std::memcpy(guid->data(), bytes, 16);
    return true;
}

}  // namespace capture::rig
