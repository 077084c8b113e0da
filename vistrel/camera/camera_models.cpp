/*
 * Decides from a device's path and name which capture modes survive and which one to open.
 * Constant tables of substrings feed two matchers, one for ids and one for codes, and the public
 * predicates combine them. The copying functions build lists in the device's own order, the form
 * ChooseMode searches. No state changes between calls, so results depend only on the arguments.
 */
#include "vistrel/camera/camera_models.h"

#include <initializer_list>

#include "vistrel/shared/os_name.h"

namespace {

// A path matches when it holds the vendor and at least one product. An empty codes list matches no
// name, so such a rule works by ids alone.
struct ModelRule {
    const char16_t* vendor;
    std::initializer_list<const char16_t*> products;
    std::initializer_list<const char16_t*> codes;  // model codes in the friendly name
};

const ModelRule kLargeMjpegModels = {u"vid_2e7e", {u"pid_0c10", u"pid_0c11"}, {}};

const ModelRule kYuy2Models[] = {
    {u"vid_2e7e", {u"pid_0a01", u"pid_0a02", u"pid_0a03", u"pid_0a04"}, {u"VX-800", u"VX-810", u"VX-820"}},
    {u"vid_2e7e", {u"pid_0b01"}, {u"VX-900"}},
    {u"vid_2e7e", {u"pid_0b02"}, {u"VX-910"}},
    {u"vid_1e45", {u"pid_8022"}, {u"DC-12"}},
};

const ModelRule kQuestionnaireModels = {u"vid_2e7e", {u"pid_0d01", u"pid_0d02"}, {}};

bool Contains(const std::u16string& text, const char16_t* part) { return text.find(part) != std::u16string::npos; }

bool MatchesIds(const ModelRule& rule, const std::u16string& path) {
    if (!Contains(path, rule.vendor))
        return false;
    for (const char16_t* product : rule.products)
        if (Contains(path, product))
            return true;
    return false;
}

bool MatchesCode(const ModelRule& rule, const std::u16string& name) {
    for (const char16_t* code : rule.codes)
        if (Contains(name, code))
            return true;
    return false;
}

bool IsOldestSystem(int os_type) { return os_type == OS_TYPE_OLDEST || os_type == OS_TYPE_OLDER; }

bool IsLargeMjpegMode(const device_resolution& mode) {
    return mode.height == 3456 && (mode.width == 4608 || mode.width == 4536);
}

// Value-initialised first, so the fields not copied are zero.
device_resolution Kept(const device_resolution& mode) {
    device_resolution kept{};
    kept.max_fps = mode.max_fps;
    kept.width = mode.width;
    kept.height = mode.height;
    return kept;
}

}  // namespace

bool HidesLargeMjpegModes(const std::u16string& path) { return MatchesIds(kLargeMjpegModels, path); }

// Ids and code must match in the same row: on a later system, pid_0a01 named "VX-900" keeps its
// YUY2 modes, since no single row has both.
bool HidesYuy2Modes(const std::u16string& name, const std::u16string& path, int os_type) {
    for (const ModelRule& rule : kYuy2Models)
        if (MatchesIds(rule, path) && (IsOldestSystem(os_type) || MatchesCode(rule, name)))
            return true;
    return false;
}

bool IsQuestionnaireModel(const std::u16string& path) { return MatchesIds(kQuestionnaireModels, path); }

ModeList KeptMjpegModes(const std::u16string& path, const device_resolution* modes, int count) {
    const bool hide = HidesLargeMjpegModes(path);
    ModeList kept;
    for (int i = 0; i < count; ++i)
        if (!hide || !IsLargeMjpegMode(modes[i]))
            kept.push_back(Kept(modes[i]));
    return kept;
}

ModeList CopyModes(const device_resolution* modes, int count) {
    ModeList kept;
    for (int i = 0; i < count; ++i)
        kept.push_back(Kept(modes[i]));
    return kept;
}

// One side past the limit is enough, in either format: a YUY2 mode of 9000 x
// 5000 is as far beyond a preview as an MJPEG one.
bool IsOversizedMode(const device_resolution& mode) { return mode.width > 8000 || mode.height > 6000; }

// With no mode of the first size the choice starts at index 0; among duplicates the last wins. An
// empty list gives 0 and two oversized modes give 2, each equal to the list's size, so compare the
// result with the size before indexing.
size_t ChooseMode(const ModeList& modes, int first_width, int first_height) {
    size_t chosen = 0;
    for (size_t i = 0; i < modes.size(); ++i)
        if (modes[i].width == first_width && modes[i].height == first_height)
            chosen = i;
    for (size_t i = 0; i < modes.size(); ++i)
        if (IsOversizedMode(modes[i]))
            chosen = i + 1;
    return chosen;
}
