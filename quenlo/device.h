// CDevice: one capture device behind a JDL_ handle.
#pragma once
#include <memory>
#include <vector>

#include "platform/capture/backend.h"
#include "common/live_registry.h"
#include "harnet.h"
#include "platform/win/sync.h"
#include "quenlo.h"
#include "quenlo/sample_grabber_cb.h"

class CFuncCall;

class CDevice : public LiveObject<CDevice> {
public:
    explicit CDevice(JUL_LOG log);
    ~CDevice() override;

    const char* class_name() const override { return "CDevice"; }

    int initialize();
    void deinitialize();
    int open(device_format* format, device_callback callback, void* userdata, unsigned secTimeout);
    int close();
    int run();
    int pause(int pause);
    int stop();
    device_status get_device_status();

    int get_video_device_list(int* count, video_device** list);
    int get_audio_device_list(int* count, audio_device** list);

    int get_control_property_range(control_id id, control_property* prop);
    int get_control_property_value(control_id id, int* value);
    int set_control_property_auto(control_id id);
    int set_control_property_manual(control_id id, int value);
    int send_instruct(const GUID* set, unsigned id, void* data, int len);
    int recv_instruct(const GUID* set, unsigned id, void* data, int len);

    // The resolution lists of one device: [0] MJPG, [1] YUY2, JUL_Alloc'd.
    static int get_device_resolution(const std::vector<capture::VideoCaps>& caps, int counts[2],
                                     device_resolution* lists[2]);
    static int check_format(const device_format* format);

private:
    bool started() const { return InterlockedRead(&started_) != 0; }
    int get_device_filter(int32_t kind, const char16_t* key);
    int check_resolution(int32_t format, int width, int height);
    int set_video_format(device_format* format, const char16_t* key);
    int read_audio_format(device_format* format, const char16_t* key);
    // Writes the error line of a failed format read; returns its code.
    int get_format_failed(int error);
    int halt(device_status to);
    void close_device();
    void start_watchdog();
    void watchdog_proc();
    // The checks every control operation opens with, in their order (started,
    // open, a known control, a device with controls), then `operation` on the
    // control under the device's lock; the first failing code.
    template <typename Operation>
    int control_operation(CFuncCall& trace, control_id id, Operation operation);
    // Puts a control in capture::kControlAuto or kControlManual mode.
    int set_control_mode(CFuncCall& trace, control_id id, long mode, int value);
    int instruct(const char* name, uint32_t flags, const GUID* set, unsigned id, void* data, int len);

    JUL_LOG log_;
    const void* self_;
    volatile LONG started_ = 0;
    device_callback callback_ = nullptr;
    void* userdata_ = nullptr;
    char16_t device_name_[128] = {};
    CRITICAL_SECTION lock_;
    device_status status_ = STATUS_CLOSE;
    std::shared_ptr<capture::Device> capture_filter_;
    capture::VideoDeviceInfo capture_info_;
    CSampleGrabberCB grabber_cb_;
    std::unique_ptr<capture::WorkerThread> timer_;
    unsigned sec_timeout_ = 0;
};

// True when `handle` is a live CDevice.
bool is_device_handle(const void* handle);
