// JSON from outside: a reply of the upgrade check, and the same text as a rig file.
#include <fstream>
#include <string>

#include "platform/capture/rig_config.h"
#include "tests/fuzz/fuzz_target.h"
#include "vistrel/shell_core/update_check.h"

void fuzz::run_one(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    UpdateInfo info;
    ReadUpdateReply(text, &info);
    const auto file = scratch_folder() / "rig.json";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    capture::rig::Rig rig;
    capture::rig::load(file.string(), &rig);
}
