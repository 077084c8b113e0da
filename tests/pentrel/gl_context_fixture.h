// A GL context of its own, current for each test, and the test's log read
// back, for tests of the OpenGL renderer's building blocks.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "harnet.h"
#include "platform/gl/gl_context.h"
#include "tests/support/test_env.h"

// Builds up in the order log, window, context, current context, each needing the one before.
class OpenGLInternals : public testing::Test {
protected:
    void SetUp() override {
        log_ = JUL_Log_Create(testenv::log_path("internals.log").c_str(), 15, 0);
        context_.hwnd = TevraCommon::create_window(log_, 8, 8);
        // If this fails, SetUp ends here and the test body is skipped, but TearDown still runs,
        // with current_ null.
        ASSERT_TRUE(TevraCommon::create_wgl_context(&context_, log_, false));
        current_ = std::make_unique<CMakeWGLCtx>(&context_);
    }
    void TearDown() override {
        // The context must stop being current before it is destroyed, and it goes before its
        // window.
        current_.reset();
        TevraCommon::destroy_wgl_context(&context_);
        TevraCommon::destroy_window(context_.hwnd);
        JUL_Log_Delete(&log_);
    }
    std::vector<std::string> log_lines() {
        // Ends the log before its file is read, so call this last: log_ takes no more messages
        // afterwards.
        JUL_Log_Delete(&log_);
        return testenv::log_lines_with_level(testenv::home() / "internals.log");
    }
    static bool any_matches(const std::vector<std::string>& lines, const std::string& pattern) {
        // regex_match needs the pattern to cover the whole line, not a part of it.
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return std::regex_match(l, std::regex(pattern)); });
    }

    JUL_LOG log_ = nullptr;
    wgl_context context_{};
    std::unique_ptr<CMakeWGLCtx> current_;
};

