// Device lists, resolution lists, device matching and format checks.
#include <algorithm>
#include <cstring>
#include <cwctype>

#include "quenlo/device.h"

namespace {

// Appends by reallocation: room for count + 1 elements is allocated, the count old ones are copied
// as raw bytes and the old block is freed. T must therefore be plain data. If the allocation
// fails, *array and its contents stay as they were and still belong to the caller. The caller
// fills the new last slot and raises its own count.
template <typename T>
bool grow(T** array, int count) {
    auto* grown = static_cast<T*>(JUL_Alloc(sizeof(T) * (size_t(count) + 1)));
    if (!grown)
        return false;
    if (*array)
        std::memcpy(grown, *array, sizeof(T) * size_t(count));
    JUL_Free(*array);
    *array = grown;
    return true;
}

// Either entry may still be null here, when no size of that format was listed. Clearing the
// pointers keeps a freed list from being reached through the array again.
void free_lists(device_resolution* lists[2]) {
    for (int i = 0; i < 2; ++i) {
        JUL_Free(lists[i]);
        lists[i] = nullptr;
    }
}

// Folds only A to Z; all other characters keep their value and must match exactly.
std::u16string lower(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return text;
}

// Widest first, and among equal widths tallest first: 1920x1080, 1280x960, 1280x720. A null list
// with count 0 is an empty range.
void sort_list(device_resolution* list, int count) {
    std::sort(list, list + count, [](const device_resolution& a, const device_resolution& b) {
        return a.width != b.width ? a.width > b.width : a.height > b.height;
    });
}

}  // namespace

// Capabilities without a frame interval are passed over: they carry no rate.
int CDevice::get_device_resolution(const std::vector<capture::VideoCaps>& caps, int counts[2],
                                   device_resolution* lists[2]) {
    // Appends to whatever counts and lists already hold, so callers pass both zeroed. On -ENOMEM
    // the sizes collected so far stay in lists, and the caller has to free them.
    for (const capture::VideoCaps& cap : caps) {
        if ((cap.format != capture::kMjpg && cap.format != capture::kYuy2) || cap.interval <= 0)
            continue;
        const int index = cap.format == capture::kMjpg ? 0 : 1;
        device_resolution* list = lists[index];
        // Each size is listed once per format, and the first capability with that size decides its
        // rates: 640x480 at 30 fps followed by 640x480 at 15 fps leaves only the 30 fps entry.
        const bool listed = std::any_of(list, list + counts[index], [&](const device_resolution& r) {
            return r.width == cap.width && r.height == cap.height;
        });
        if (listed)
            continue;
        if (!grow(&lists[index], counts[index]))
            return -ENOMEM;
        device_resolution& r = lists[index][counts[index]++];
        r.width = cap.width;
        r.height = cap.height;
        // Intervals count in units of 100 ns, so 333333 gives 10000000 / 333333 = 30 fps, with the
        // fraction dropped. This single rate stands for both ends unless the capability has a full
        // range.
        r.min_fps = r.max_fps = int32_t(10000000 / cap.interval);
        if (cap.max_interval > 0 && cap.min_interval > 0) {
            // The longest interval is the lowest rate: a range of 333333 to 2000000 becomes 5 to
            // 30 fps. Testing both ends above zero also rules out a division by zero.
            r.min_fps = int32_t(10000000 / cap.max_interval);
            r.max_fps = int32_t(10000000 / cap.min_interval);
        }
    }
    return 0;
}

// Builds the array one device at a time, starting at *count, so *count must be 0 and *list null on
// entry; JDL_GetVideoDeviceList sets them. When a later device fails, the entries already added
// stay in the array and belong to the caller.
int CDevice::get_video_device_list(int* count, video_device** list) {
    const char* name = "CDevice::get_video_device_list";
    JUL_Log_PrintA(log_, LOG_LEVEL_TRACE, "<0x%p> %s() Start", self_, name);
    int result = 0;
    if (!started()) {
        result = JDL_ERR_NOT_STARTED;
    } else {
        for (const capture::VideoDeviceInfo& info : capture::video_devices()) {
            int counts[2] = {};
            device_resolution* lists[2] = {};
            // A device whose sizes cannot be collected is left out without failing the call; its
            // partly built lists are freed here because no entry refers to them.
            if (get_device_resolution(info.caps, counts, lists) != 0) {
                free_lists(lists);
                continue;
            }
            // No entry owns this device's lists until the array has grown, so they are freed on
            // failure.
            if (!grow(list, *count)) {
                free_lists(lists);
                result = JDL_ERR_EXCEPTION;
                break;
            }
            video_device& d = (*list)[*count];
            d.mjpg_count = counts[0];
            d.yuy2_count = counts[1];
            d.mjpg_list = lists[0];
            d.yuy2_list = lists[1];
            // Has to run before sort_list below. A device that reports 640x480 and then 1920x1080
            // gets 640x480 as its first size, although its sorted list begins with 1920x1080.
            if (counts[0]) {
                d.mjpg_first_width = lists[0][0].width;
                d.mjpg_first_height = lists[0][0].height;
            }
            if (counts[1]) {
                d.yuy2_first_width = lists[1][0].width;
                d.yuy2_first_height = lists[1][0].height;
            }
            JUL_Wcscopy(d.name, 128, info.name.c_str());
            JUL_Wcscopy(d.path, 128, info.path.c_str());
            sort_list(lists[0], counts[0]);
            sort_list(lists[1], counts[1]);
            // Raised only once the entry is complete, so *count never covers a half-filled one.
            ++*count;
        }
        // An empty list is reported as an error, but a failed allocation keeps its own code even
        // when no device was added.
        if (!result && *count == 0)
            result = JDL_ERR_NO_DEVICE;
    }
    JUL_Log_PrintA(log_, LOG_LEVEL_TRACE, "<0x%p> %s() End, return: %d", self_, name, result);
    return result;
}

// Appends in the same way as the video list and needs the same zeroed count and null list on
// entry. The entries hold only a name, so the array is the one block the caller has to free.
int CDevice::get_audio_device_list(int* count, audio_device** list) {
    const char* name = "CDevice::get_audio_device_list";
    JUL_Log_PrintA(log_, LOG_LEVEL_TRACE, "<0x%p> %s() Start, devCnt: %d, devList: 0x%p", self_, name, *count,
                   *list);
    int result = 0;
    if (!started()) {
        result = JDL_ERR_NOT_STARTED;
    } else {
        for (const capture::AudioDeviceInfo& info : capture::audio_devices()) {
            if (!grow(list, *count)) {
                result = JDL_ERR_EXCEPTION;
                break;
            }
            JUL_Wcscopy((*list)[*count].name, 128, info.name.c_str());
            ++*count;
        }
        if (!result && *count == 0)
            result = JDL_ERR_NO_DEVICE;
    }
    JUL_Log_PrintA(log_, LOG_LEVEL_TRACE, "<0x%p> %s() End, return: %d", self_, name, result);
    return result;
}

// Binds the first device whose path (video) or friendly name (audio) holds
// the key, both compared in lower case.
int CDevice::get_device_filter(int32_t kind, const char16_t* key) {
    const char* name = "CDevice::get_device_filter";
    char16_t bounded[128];
    JUL_Wcscopy(bounded, 128, key);
    const std::u16string wanted = lower(bounded);
    // The text is cut to 127 characters, what a 128-element array holds beside its terminator, so
    // a name or path shortened to fit such an array can still be found. An empty key would match
    // the first device; check_format refuses an empty name.
    auto matches = [&](const std::u16string& text) { return lower(text.substr(0, 127)).find(wanted) != std::u16string::npos; };
    auto bind = [&](int error) {
        if (error)
            JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "<0x%p> %s::BindToObject(): 0x%0x", self_, name, unsigned(error));
        // A device in use elsewhere keeps its own code; every other failure to open becomes
        // JDL_ERR_NO_DEVICE, with the original error only in the log.
        return error == EBUSY ? JDL_ERR_DEVICE_BUSY : error ? JDL_ERR_NO_DEVICE : 0;
    };
    if (kind == DEVICE_VIDEO) {
        for (const capture::VideoDeviceInfo& info : capture::video_devices())
            if (matches(info.path)) {
                // Kept for check_resolution, which reads the capabilities from here. The first
                // match ends the search: if it cannot be opened, later matches are not tried.
                capture_info_ = info;
                return bind(capture::open_video(info, &capture_filter_));
            }
    } else {
        for (const capture::AudioDeviceInfo& info : capture::audio_devices())
            if (matches(info.name))
                return bind(capture::open_audio(info, &capture_filter_));
    }
    JUL_Log_PrintW(log_, LOG_LEVEL_WARNING, kind == DEVICE_VIDEO ? u"The corresponding video device was not found"
                                                                 : u"The corresponding audio device was not found");
    return JDL_ERR_NO_DEVICE;
}

// Tests name, kind, format and size in that order and returns the first failure. Audio returns
// before the size test because video and audio share a union, and width and height mean nothing
// for an audio format.
int CDevice::check_format(const device_format* format) {
    if (!format->name[0])
        return JDL_ERR_EMPTY_NAME;
    if (format->kind == DEVICE_AUDIO)
        return format->format == FORMAT_PCM ? 0 : JDL_ERR_FORMAT_KIND;
    if (format->kind != DEVICE_VIDEO)
        return JDL_ERR_INVALID_KIND;
    if (format->format != FORMAT_MJPG && format->format != FORMAT_YUY2)
        return JDL_ERR_FORMAT_KIND;
    if (format->video.width <= 0 || format->video.height <= 0)
        return JDL_ERR_INVALID_SIZE;
    return 0;
}

// Rebuilds the size lists from capture_info_, so get_device_filter must have matched the video
// device first. A format with no sizes at all and a size missing from the list get different
// codes.
int CDevice::check_resolution(int32_t format, int width, int height) {
    int counts[2] = {};
    device_resolution* lists[2] = {};
    int result = get_device_resolution(capture_info_.caps, counts, lists);
    if (!result) {
        const int index = format == FORMAT_MJPG ? 0 : 1;
        const device_resolution* list = lists[index];
        if (!counts[index])
            result = JDL_ERR_NO_SIZES;
        else if (std::none_of(list, list + counts[index],
                              [&](const device_resolution& r) { return r.width == width && r.height == height; }))
            result = JDL_ERR_SIZE_NOT_LISTED;
    }
    // Reached on every outcome, including -ENOMEM, where one list may already be partly built.
    free_lists(lists);
    return result;
}
