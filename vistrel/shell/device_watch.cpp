/*
 * Polls the video devices from a periodic job and hands the newest list to a window's thread. The
 * message carries no data: the list waits in `newest_` under the mutex until TakeList fetches it,
 * and an untaken list is replaced by the next one without a second post.
 */
#include "vistrel/shell/device_watch.h"

#include <atomic>
#include <chrono>

#include "harnet.h"
#include "quenlo.h"

namespace {

constexpr auto kPollPeriod = std::chrono::milliseconds(1000);
std::atomic<bool> g_manual_clock{false};

}  // namespace

int ListVideoDevices(void* device_list_handle, DeviceList* devices) {
    // Cleared first, so a failed call leaves an empty list, which Poll keeps when the library is
    // not started.
    devices->clear();
    int32_t count = 0;
    video_device* list = nullptr;
    const int32_t result = JDL_GetVideoDeviceList(device_list_handle, &count, &list);
    if (result != JDL_OK)
        return result;
    for (int32_t i = 0; i < count; ++i) {
        const video_device& d = list[i];
        devices->push_back({d.name, d.path,
                            {CopyModes(d.mjpg_list, d.mjpg_count), CopyModes(d.yuy2_list, d.yuy2_count),
                             d.mjpg_first_width, d.mjpg_first_height, d.yuy2_first_width, d.yuy2_first_height}});
        // The library's mode arrays are freed one device at a time, before the list that points to
        // them.
        JUL_Free(list[i].mjpg_list);
        JUL_Free(list[i].yuy2_list);
    }
    JUL_Free(list);
    return result;
}

void DeviceWatch::UseManualClock(bool manual) { g_manual_clock = manual; }

void DeviceWatch::Start(void* device_list_handle, platform::ui::WindowHandlePtr window, UINT msg) {
    // The old poll has to end before its list is dropped; with `newest_` null, the first list kept
    // posts again. The clock is chosen here, so UseManualClock does not affect a running watch.
    Stop();
    newest_.reset();
    const auto clock = g_manual_clock ? PeriodicJob::Clock::manual : PeriodicJob::Clock::steady;
    job_.Start(kPollPeriod, clock, PeriodicJob::FirstStep::at_once,
               [this, device_list_handle, window = std::move(window), msg] {
                   Poll(device_list_handle, *window, msg);
                   return true;
               });
}

void DeviceWatch::Poll(void* device_list_handle, platform::ui::WindowHandle& window, UINT msg) {
    DeviceList now;
    const int result = ListVideoDevices(device_list_handle, &now);
    // Only a good list or "not started" (no devices) is kept for the dialog,
    // which compares it with the cameras it knows; any other failure changes
    // nothing this time.
    if ((result == JDL_OK || result == JDL_ERR_NOT_STARTED) && NeedsPostAfterKeeping(std::move(now)))
        window.post(msg, 0, 0);
}

bool DeviceWatch::NeedsPostAfterKeeping(DeviceList list) {
    std::lock_guard lock(mutex_);
    // Read before the list is replaced: null means the last one was taken. Two polls with no
    // TakeList between them post once, and the window then gets the second list.
    const bool wake = !newest_;
    newest_ = std::make_unique<DeviceList>(std::move(list));
    return wake;
}

std::unique_ptr<DeviceList> DeviceWatch::TakeList() {
    std::lock_guard lock(mutex_);
    // Moving out leaves `newest_` null, which lets the next poll post.
    return std::move(newest_);
}

bool DeviceWatch::HasList() {
    std::lock_guard lock(mutex_);
    return newest_ != nullptr;
}

void DeviceWatch::Stop() { job_.Stop(); }
