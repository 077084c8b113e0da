// Helpers every component's tests share.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace testenv {

// The current test's temporary HOME.
std::filesystem::path home();

// The messages of a Harnet log file, in order, without the time/thread/level
// prefix that Harnet writes in front of each.
std::vector<std::string> log_messages(const std::filesystem::path& log_file);

// Same, with the level letter kept: "E message", "W ...", "I ...", "T ...".
std::vector<std::string> log_lines_with_level(const std::filesystem::path& log_file);

// Same, with the line number of a "[function--line]" prefix replaced by "#",
// so that tests do not break when code moves.
std::vector<std::string> log_lines_numberless(const std::filesystem::path& log_file);

// A log file path inside the test's HOME, as the UTF-16 text Harnet takes.
std::u16string log_path(const std::string& name);

}  // namespace testenv
