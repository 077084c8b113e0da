// The hot-plug thread: lists the video devices once a second and posts each
// list to the main dialog, whose thread does all the entry, camera and tab
// work (widgets belong to that thread alone).
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/periodic_job.h"
#include "platform/ui/window_handle.h"

#include "vistrel/camera/camera_models.h"

// One device as listed, with every mode it reported.
struct ListedDevice {
    std::u16string name;
    std::u16string path;
    DeviceModes modes;
};
using DeviceList = std::vector<ListedDevice>;

// JDL_GetVideoDeviceList into plain records; its result code.
int ListVideoDevices(void* device_list_handle, DeviceList* devices);

class DeviceWatch {
public:
    ~DeviceWatch() { Stop(); }

    // After each poll that listed devices or found the library not started
    // (no device), keeps that list as the newest and posts msg (wParam 0)
    // unless a post for an untaken list is still on its way; a poll that
    // failed otherwise changes nothing. Lists stay the watch's until taken,
    // so one the window never got is freed here.
    void Start(void* device_list_handle, platform::ui::WindowHandlePtr window, UINT msg);
    // Stops the poll and waits for it. It never waits on the window's
    // thread, so nothing is handled meanwhile.
    void Stop();
    // The newest list, or null when it was taken already.
    std::unique_ptr<DeviceList> TakeList();
    bool HasList();
    bool Running() const { return job_.Running(); }

    // Tests drive the poll themselves: under the manual clock a watch lists
    // once as it starts and then once per Tick.
    static void UseManualClock(bool manual);
    void Tick() { job_.Tick(); }

private:
    void Poll(void* device_list_handle, platform::ui::WindowHandle& window, UINT msg);
    // Keeps `list` as the newest; true when the window has no post on its
    // way for an untaken list, so one must go.
    bool NeedsPostAfterKeeping(DeviceList list);

    PeriodicJob job_;
    std::mutex mutex_;  // newest_
    std::unique_ptr<DeviceList> newest_;
};
