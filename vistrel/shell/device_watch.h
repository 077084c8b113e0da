// The hot-plug thread: lists the video devices once a second and posts each
// list to the main dialog, whose thread does all the entry, camera and tab
// work (widgets belong to that thread alone).
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/window_handle.h"

#include "vistrel/shell/camera_models.h"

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

    // Posts msg with wParam a new DeviceList (the receiver deletes it) after
    // each poll that listed devices or found the library not started (no
    // device); a poll that failed otherwise posts nothing.
    void Start(void* device_list_handle, platform::ui::WindowHandlePtr window, UINT msg);
    // Sets the stop flag and waits for the thread. Events keep being handled
    // meanwhile, so a thread waiting on the dialog's thread can finish.
    void Stop();
    bool Running() const { return thread_.joinable(); }

    // Tests drive the poll themselves: under the manual clock a watch lists
    // once as it starts and then once per Tick.
    static void UseManualClock(bool manual);
    void Tick();

private:
    void Run(void* device_list_handle, platform::ui::WindowHandlePtr window, UINT msg);
    void WaitForNextPoll();

    std::thread thread_;
    std::atomic<int> stop_{0};
    std::atomic<bool> finished_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    int ticks_ = 0;  // manual clock only
};
