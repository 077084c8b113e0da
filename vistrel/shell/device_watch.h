// The hot-plug thread: lists the video devices once a second and, when the
// set of device paths changed, posts the new list to the main dialog, whose
// thread does all the entry and camera-list work.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/window_handle.h"

struct ListedDevice {
    std::u16string name;
    std::u16string path;
};
using DeviceList = std::vector<ListedDevice>;

// JDL_GetVideoDeviceList into plain records; its result code.
int ListVideoDevices(void* device_list_handle, DeviceList* devices);

class DeviceWatch {
public:
    ~DeviceWatch() { Stop(); }

    // Posts msg with wParam a new DeviceList (the receiver deletes it) after
    // each poll that lists other paths than the poll before; the first poll
    // compares with initial.
    void Start(void* device_list_handle, platform::ui::WindowHandlePtr window, UINT msg, DeviceList initial);
    // Sets the stop flag and waits for the thread. Events keep being handled
    // meanwhile, so a thread waiting on the dialog's thread can finish.
    void Stop();
    bool Running() const { return thread_.joinable(); }

private:
    void Run(void* device_list_handle, platform::ui::WindowHandlePtr window, UINT msg, DeviceList seen);

    std::thread thread_;
    std::atomic<int> stop_{0};
    std::atomic<bool> finished_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
};
