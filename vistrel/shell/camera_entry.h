// One entry per video capture device seen since start, in the order found;
// entries are never removed while the program runs.
#pragma once
#include <string>

struct CameraEntry {
    int id = 0;    // number shown in the camera list
    int tab = -1;  // the camera's options tab, -1 when it has none
    bool open = false;
    bool present = true;
    std::u16string name;
    std::u16string path;  // the key entries and devices are matched by
};
