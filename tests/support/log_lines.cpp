/*
 * Turns a log file into a list of messages for tests to compare: read() flushes the logs, strips
 * the prefix of each entry and joins continuation lines, and the three public readers differ only
 * in whether the level letter stays and whether the line number is masked.
 */
#include <fstream>
#include <regex>

#include "harnet_log_files.h"
#include "tests/support/test_env.h"

namespace testenv {

namespace {
std::vector<std::string> read(const std::filesystem::path& file, bool keep_level) {
    static const std::regex prefix(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\d+\] ([EWIT]) )");
    // The lines this process printed so far, whatever its logs still buffer.
    JUL_Log_FlushAll();
    std::vector<std::string> lines;
    std::ifstream in(file);
    std::string line;
    // A line without the prefix belongs to the entry above it; before the first entry there is
    // nothing to join it to, so it is dropped.
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, prefix))
            lines.push_back(keep_level ? m[1].str() + " " + m.suffix().str() : m.suffix().str());
        else if (!lines.empty())
            lines.back() += "\n" + line;  // a message that held a line break
    }
    return lines;
}
}  // namespace

std::vector<std::string> log_messages(const std::filesystem::path& file) { return read(file, false); }

std::vector<std::string> log_lines_with_level(const std::filesystem::path& file) { return read(file, true); }

std::vector<std::string> log_lines_numberless(const std::filesystem::path& file) {
    // The pattern starts at the level letter, so the lines must be read with it kept: "E
    // [Foo::Bar--120] text" becomes "E [Foo::Bar--#] text".
    static const std::regex line_number(R"(^([EWIT] \[[A-Za-z0-9_:]+--)\d+\])");
    std::vector<std::string> lines = read(file, true);
    for (auto& line : lines)
        line = std::regex_replace(line, line_number, "$1#]");
    return lines;
}

std::u16string log_path(const std::string& name) {
    const std::string utf8 = (home() / name).string();
    return std::u16string(utf8.begin(), utf8.end());
}

}  // namespace testenv
