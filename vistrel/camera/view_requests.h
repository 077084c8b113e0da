// The records that the options page and the panels hand to the main dialog
// with their private messages.
#pragma once
#include <cstdint>

// WM_MSG_SETPROVALUE; allocated by the sender, freed by the main dialog.
struct PropertyRequest {
    int32_t cameraId;
    int32_t property;   // 0 autofocus mode, 1 focus, 2 exposure, 3 white balance
    int32_t value;      // autofocus mode 0 continuous, 1 single; else the manual value
    int32_t automatic;  // 1 hands the property to the camera's own control
};

// WM_MSG_ROTATE, WM_MSG_SETEFFECT, WM_MSG_MIRROR; allocated by the sender,
// freed by the main dialog. Fields a message does not use stay 0.
struct ViewRequest {
    int32_t cameraId;
    int32_t rotationStep;    // +90 or -90
    int32_t effectMode;      // 0 plain, 1 emboss, 2 negative, 3 grayscale, 4 black and white, 5 beauty
    int32_t effectArgument;  // beauty 0..100
    int32_t mirrorBits;      // 1 or 2
};
static_assert(sizeof(ViewRequest) == 20);

// WM_MSG_CHANGERES; sent, so it stays on the sender's stack.
struct ChangeResRequest {
    int32_t format;  // 1 MJPEG, 2 YUY2
    int32_t cameraId;
    int32_t width;
    int32_t height;
    int32_t maxFps;
};

enum EffectMode : int32_t {
    EffectPlain = 0,
    EffectEmboss = 1,
    EffectNegative = 2,
    EffectGray = 3,
    EffectBlackWhite = 4,
    EffectBeauty = 5,
};
