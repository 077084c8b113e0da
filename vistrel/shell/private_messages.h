// The private window messages of the main dialog, the preview host and the
// camera views, shared by every sender and receiver.
#pragma once
#include "platform/win/types.h"

enum PrivateMessage : UINT {
    WM_MSG_RENDER = WM_USER + 103,          // a view presents its camera again
    WM_MSG_DESTROYVIEW = WM_USER + 107,     // to the preview: a view; to the main dialog: a device path to close
    WM_MSG_RECORD = WM_USER + 112,          // wParam non-zero starts recording, 0 stops it
    WM_MSG_SETASPECT = WM_USER + 114,       // the main picture's aspect: width, height
    WM_MSG_SELECTCAMERA = WM_USER + 115,    // wParam camera id
    WM_MSG_FRAMESIZE = WM_USER + 116,       // high and low 32 bits of the driving view's frame time
    WM_MSG_FPS = WM_USER + 118,             // wParam camera id, lParam frames in the last second
    WM_MSG_GRAB = WM_USER + 119,            // wParam 1: take the photo now
    WM_MSG_VIEWSCHANGED = WM_USER + 126,    // views closed or laid out again
    WM_MSG_RELAYOUT = WM_USER + 130,        // the device list changed: rebuild the camera list
    WM_MSG_VIDEOFRAMEERR = WM_USER + 141,   // wParam camera id: the camera stopped
    WM_MSG_FIRSTFRAME = WM_USER + 144,      // a view showed its first picture
    WM_MSG_UPDATE = WM_USER + 210,          // to a view: present the frame just rendered
};
