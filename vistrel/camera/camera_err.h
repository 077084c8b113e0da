// Results of the camera operations of the main program; 0 is success. Inside
// an operation a failing step throws its code, which the operation catches at
// its top, logs in its end line and returns.
#pragma once

enum CCameraErr : int {
    CAMERA_OK = 0,
    CAMERA_ERR_CREATE = 1,           // an allocation or a create call gave nothing
    CAMERA_ERR_FAILED = 2,           // general failure; CloseDev: no view has that path
    CAMERA_ERR_DEVICE_CREATE = 3,    // JDL_Create
    CAMERA_ERR_OPEN = 4,             // the device (or the preview) could not be opened
    CAMERA_ERR_SETUP = 6,            // a set-up call of the renderer or the audio device
    CAMERA_ERR_DECODER_CREATE = 7,   // DEC_Video_Create
    CAMERA_ERR_DECODER_START = 8,    // DEC_Video_Startup
    CAMERA_ERR_RENDERER_CREATE = 9,  // JGL_Create
    CAMERA_ERR_START = 10,           // JGL_Startup, JDL_Startup, JGL_AddCamera
    CAMERA_ERR_RUN = 11,             // JDL_Run
    CAMERA_ERR_SOFT_ENCODER = 14,    // the software encoder that replaces a failed one
    CAMERA_ERR_ENCODER_START = 15,   // ENC_Video_Startup or JGL_EnableBlend
    CAMERA_ERR_MUXER_START = 16,     // MUXER_Startup
    CAMERA_ERR_RECORD_SIZE = 17,     // the main camera is too large to record composed
    CAMERA_ERR_AUDIO_START = 18,     // ENC_Audio_Startup
    CAMERA_ERR_FOUR_CAMERAS = 19,    // four cameras are open already
    CAMERA_ERR_DEVICE_BUSY = 20,     // another program uses the capture device
};
