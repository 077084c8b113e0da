// The private window messages of the main dialog, the preview host and the
// camera views, shared by every sender and receiver.
#pragma once
#include "platform/win/types.h"

enum PrivateMessage : UINT {
    WM_MSG_RENDER = WM_USER + 103,          // a view presents its camera again
    WM_MSG_REQUESTGRAB = WM_USER + 104,     // a photo of the selected tab's camera
    WM_MSG_CHANGERES = WM_USER + 105,       // wParam ChangeResRequest (sent; stays the sender's)
    WM_MSG_SETPROVALUE = WM_USER + 106,     // wParam PropertyRequest (the receiver frees it)
    WM_MSG_DESTROYVIEW = WM_USER + 107,     // to the preview: a view; to the main dialog: a device path to close
    WM_MSG_SETLAYOUT = WM_USER + 108,       // wParam layout 0, 1 or 2
    WM_MSG_ROTATE = WM_USER + 109,          // wParam ViewRequest (the receiver frees it)
    WM_MSG_SETEFFECT = WM_USER + 110,       // wParam EffectRequest (the receiver frees it)
    WM_MSG_DEVICEREMOVED = WM_USER + 111,   // wParam a removed camera's place among the open cameras
    WM_MSG_RECORD = WM_USER + 112,          // wParam non-zero starts recording, 0 stops it
    WM_MSG_WATERMARK = WM_USER + 113,       // wParam camera id
    WM_MSG_SETASPECT = WM_USER + 114,       // the main picture's aspect: width, height
    WM_MSG_SELECTCAMERA = WM_USER + 115,    // wParam camera id
    WM_MSG_FRAMESIZE = WM_USER + 116,       // high and low 32 bits of the driving view's frame time
    WM_MSG_AUDIOENABLE = WM_USER + 117,     // wParam 1 for audio on
    WM_MSG_FPS = WM_USER + 118,             // wParam camera id, lParam frames in the last second
    WM_MSG_GRAB = WM_USER + 119,            // wParam 1: take the photo now
    WM_MSG_RECORDSIZE = WM_USER + 120,      // high and low 32 bits of the bytes recorded
    WM_MSG_RESETSCALE = WM_USER + 122,      // wParam camera id
    WM_MSG_MIRROR = WM_USER + 123,          // wParam ViewRequest (the receiver frees it)
    WM_MSG_DEVICEINSTRUCT = WM_USER + 124,  // every view sends its focus trigger
    WM_MSG_WATERMARKENABLE = WM_USER + 125, // wParam camera id, lParam on
    WM_MSG_VIEWSCHANGED = WM_USER + 126,    // views closed or laid out again
    WM_MSG_WATERMARKAPPLY = WM_USER + 127,  // wParam a watermark record (the receiver frees it)
    WM_MSG_WATERMARKREMOVE = WM_USER + 128, // wParam a watermark record (the receiver frees it)
    WM_MSG_RELAYOUT = WM_USER + 130,        // the device list changed: rebuild the camera list
    WM_MSG_VIDEOFRAMEERR = WM_USER + 141,   // wParam camera id: the camera stopped
    WM_MSG_AUDIOERR = WM_USER + 142,        // the audio device failed
    WM_MSG_WATERMARKSTATE = WM_USER + 143,  // wParam camera id, lParam on
    WM_MSG_FIRSTFRAME = WM_USER + 144,      // a view showed its first picture
    WM_MSG_PURCHASECHANNEL = WM_USER + 145, // offer the purchase questionnaire
    WM_MSG_UPDATECHECKED = WM_USER + 146,   // the upgrade check ended: take its answer
    WM_MSG_UPDATE = WM_USER + 210,          // to a view: present the frame just rendered
};
