// The virtual device rig: cameras and microphones described by a JSON file
// (see README.md), read afresh at every enumeration.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/capture/backend.h"

namespace capture::rig {

struct Format {
    int format = kMjpg;
    int width = 0;
    int height = 0;
    std::vector<int64_t> intervals;  // 100 ns units, in reported order
};

struct Control {
    bool present = false;
    ControlRange range;
    long value = 0;
    long flags = kControlManual;
};

struct ExtensionUnit {
    std::array<uint8_t, 16> guid{};
    int unit = 0;
    struct Selector {
        unsigned id = 0;
        std::vector<uint8_t> data;  // its size is the selector's length
    };
    std::vector<Selector> selectors;
};

struct Picture {
    enum Kind { pattern, solid, quadrants, file_frames } kind = pattern;
    std::array<std::array<uint8_t, 3>, 4> colors{};  // solid: [0]; quadrants: TL, TR, BL, BR
    std::string path;                                // MJPEG frames played in a loop
};

// Every `every`th frame (or sound block) reaches the consumer `ms` late, as
// on a busy machine, and every one `lag_ms` after it was captured, as from a
// driver that buffers; the device keeps its own time meanwhile.
struct Lateness {
    int every = 0;
    int ms = 0;
    int lag_ms = 0;
};

struct Camera {
    std::string name;
    int vendor_id = 0;
    int product_id = 0;
    std::vector<Format> formats;
    Picture picture;
    bool paced = true;
    Control camera_controls[7];
    Control amp_controls[10];
    std::vector<ExtensionUnit> units;
    bool busy = false;
    int stop_after_frames = 0;
    int lost_after_ms = 0;
    int corrupt_every = 0;
    Lateness late;
    std::string path;  // the device path: stays while the entry stays
};

struct Microphone {
    std::string name;
    int rate = 48000;
    int channels = 2;
    double tone = 0;
    bool busy = false;
    int lost_after_ms = 0;
    Lateness late;
    std::string id;  // stays while the entry stays
};

struct Rig {
    std::vector<Camera> cameras;
    std::vector<Microphone> microphones;
};

// False (and an empty rig) when the file cannot be read or parsed.
bool load(const std::string& file, Rig* rig);
// The rig that stands in when no real camera is present.
Rig default_rig();


// Parses "63610682-5070-49AB-B8CC-B3855E8D221D" into the platform's GUID byte
// layout (first three groups little-endian).
bool parse_guid(const std::string& text, std::array<uint8_t, 16>* guid);

}  // namespace capture::rig
