// Results of the camera operations that the main dialog acts on; 0 is success.
#pragma once

enum CCameraErr : int {
    CAMERA_OK = 0,
    CAMERA_ERR_FAILED = 2,         // general failure; CloseDev: no view has that path
    CAMERA_ERR_RECORD_SIZE = 17,   // the main camera is too large to record composed
    CAMERA_ERR_FOUR_CAMERAS = 19,  // four cameras are open already
    CAMERA_ERR_DEVICE_BUSY = 20,   // another program uses the capture device
};
