// One entry per video capture device seen since start, in the order found;
// entries are never removed while the program runs.
#pragma once
#include <string>

#include "quenlo.h"
#include "vistrel/camera/camera_models.h"

class QWidget;

// The camera's autofocus through its extension unit: the mode read at start
// (1 or 2) and whether the camera answered at all.
struct AutoFocusRecord {
    int mode = 0;
    bool available = false;
};

struct CameraEntry {
    int id = 0;  // number shown in the camera list
    bool open = false;
    bool present = true;
    std::u16string name;
    std::u16string path;  // the key entries and devices are matched by
    void* log = nullptr;  // the camera's own log, "<info folder>Camera_<id>.log"
    // Filled by the camera's view when it starts.
    control_property focus{};
    control_property exposure{};
    control_property white_balance{};
    AutoFocusRecord autofocus;

    // The modes kept when the entry was made; a device that returns keeps them.
    DeviceModes modes;
    int default_format = 2;  // 1 MJPEG when any MJPEG mode is kept, else 2 YUY2
    // The options page while the camera is open. Its tab is found by the
    // page: the user closes tabs, which moves the others.
    QWidget* page = nullptr;
};
