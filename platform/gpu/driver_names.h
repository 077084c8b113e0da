// The file names GPU driver libraries are loaded by. Code asks for a library
// by its usual name; tests put a fake of their own in its place.
#pragma once
#include <string>

namespace platform::gpu {

// The file to load for `name`: `name` itself unless a test replaced it.
std::string driver_file(const std::string& name);
// Loads `file` wherever `name` is asked for; an empty `file` restores `name`.
void set_driver_file(const std::string& name, const std::string& file);

}  // namespace platform::gpu
