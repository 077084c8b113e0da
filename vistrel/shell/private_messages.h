// The private window messages of the main dialog, shared by every sender and
// receiver.
#pragma once
#include "platform/win/types.h"

enum PrivateMessage : UINT {
    WM_MSG_RELAYOUT = WM_USER + 130,  // the device list changed: rebuild the camera list
};
