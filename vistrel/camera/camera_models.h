// The capture modes that the program keeps from a device, by camera model.
// A few of our own models report modes that they cannot deliver, or YUY2
// modes that only stall; two of them also earn the purchase questionnaire.
// Models are recognised by the vendor and product ids in the device path
// ("vid_xxxx", "pid_xxxx") and, on later systems, by a model code in the
// friendly name. Matching is by substring and case-sensitive.
#pragma once
#include <string>
#include <vector>

#include "quenlo.h"

// The kept modes of one format: only max fps, width and height are filled.
using ModeList = std::vector<device_resolution>;

// A device's modes of both formats and the size it reported first in each.
struct DeviceModes {
    ModeList mjpeg;
    ModeList yuy2;
    int mjpeg_first_width = 0;
    int mjpeg_first_height = 0;
    int yuy2_first_width = 0;
    int yuy2_first_height = 0;
};

// True for the models whose MJPEG modes 4608 x 3456 and 4536 x 3456 are
// never offered.
bool HidesLargeMjpegModes(const std::u16string& path);
// True when no YUY2 mode of the device is offered. On the oldest systems
// (OsType 0 and 1) the ids alone decide.
bool HidesYuy2Modes(const std::u16string& name, const std::u16string& path, int os_type);
bool IsQuestionnaireModel(const std::u16string& path);

// The MJPEG modes kept for a device (the two large modes dropped for
// HidesLargeMjpegModes models) and its YUY2 modes.
ModeList KeptMjpegModes(const std::u16string& path, const device_resolution* modes, int count);
ModeList CopyModes(const device_resolution* modes, int count);

// Wider than 8000 or higher than 6000 pixels: too large to preview.
bool IsOversizedMode(const device_resolution& mode);
// Index of the mode to open: the one of the first-reported size, moved past
// the last oversized mode (lists run from the largest down). Equal to the
// list's size when every mode is oversized.
size_t ChooseMode(const ModeList& modes, int first_width, int first_height);
