// The hot-plug thread: lists the video devices once a second and posts each
// list to the main dialog, whose thread does all the entry, camera and tab
// work (widgets belong to that thread alone).
#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/job_thread.h"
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
    // Sets the stop flag and waits for the thread. It never waits on the
    // window's thread, so nothing is handled meanwhile.
    void Stop();
    // The newest list, or null when it was taken already.
    std::unique_ptr<DeviceList> TakeList();
    bool HasList();
    bool Running() const { return job_.Running(); }

    // Tests drive the poll themselves: under the manual clock a watch lists
    // once as it starts and then once per Tick.
    static void UseManualClock(bool manual);
    void Tick();

private:
    void Run(void* device_list_handle, platform::ui::WindowHandlePtr window, UINT msg);
    void WaitForNextPoll();
    // True when the window has no post on its way for an untaken list.
    bool Keep(DeviceList list);

    JobThread job_;
    std::mutex mutex_;
    std::condition_variable wake_;
    int ticks_ = 0;  // manual clock only
    std::unique_ptr<DeviceList> newest_;
};
