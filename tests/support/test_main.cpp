// Every test runs with HOME, XDG_DATA_HOME and XDG_DOCUMENTS_DIR in a fresh
// temporary folder, so nothing touches the real user's files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "tests/support/test_env.h"

namespace {

std::filesystem::path g_home;

// The environment as the executable set it up, before any test ran.
std::map<std::string, std::string> g_start_environment;

std::map<std::string, std::string> CurrentEnvironment() {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        if (equals != std::string::npos)
            variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return variables;
}

// A test that points QUENLO_RIG or the web service somewhere and ends
// without undoing it must not decide what the next test in the same process
// sees, so every test starts from the environment the executable began with.
void RestoreStartEnvironment() {
    for (const auto& [name, value] : CurrentEnvironment())
        if (!g_start_environment.count(name))
            unsetenv(name.c_str());
    for (const auto& [name, value] : g_start_environment) {
        const char* now = std::getenv(name.c_str());
        if (!now || value != now)
            setenv(name.c_str(), value.c_str(), 1);
    }
}

class FreshHome : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        RestoreStartEnvironment();
        char pattern[] = "/tmp/vistrel-test-XXXXXX";
        g_home = mkdtemp(pattern);
        const auto documents = g_home / "Documents";
        const auto data = g_home / ".local/share";
        std::filesystem::create_directories(documents);
        std::filesystem::create_directories(data);
        setenv("HOME", g_home.c_str(), 1);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    }
    void OnTestEnd(const testing::TestInfo& info) override {
        // A failing test leaves its folder behind for a look at its files.
        if (info.result() && info.result()->Passed()) {
            std::error_code ignored;
            std::filesystem::remove_all(g_home, ignored);
        }
    }
};

}  // namespace

namespace testenv {
std::filesystem::path home() { return g_home; }
}  // namespace testenv

int main(int argc, char** argv) {
    // Headless and deterministic: no display, software EGL, and only the
    // virtual devices a test names through QUENLO_RIG.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("EGL_PLATFORM", "surfaceless", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    unsetenv("QUENLO_RIG");
    g_start_environment = CurrentEnvironment();
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshHome);
    return RUN_ALL_TESTS();
}
