// A machine with an Intel adapter whose video drivers are our fakes: a sysfs
// tree with a render node, the fake libva and Media SDK loaded in place of
// the real ones, and a clock that only moves when the codec sleeps.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/morvane/codec_fixtures.h"
#include "tests/morvane/quicksync/fake_drivers.h"

namespace qsv_test {

// Lays out <home>/sys with one Intel card; with `render_node`, the card owns
// renderD128 and <home>/dev/dri/renderD128 exists. Points the GPU layer at both.
void use_intel_machine(bool render_node);

// Fake time for the device waits: now() only moves when the codec sleeps.
struct FakeClock {
    static int64_t now;
    static int sleeps;
};

class QsvTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    fake::VaState& va() { return *va_; }
    fake::MfxState& mfx() { return *mfx_; }
    // Whether the log holds `line` (with its level letter) exactly.
    bool logged(const std::string& line) const;
    // How many log lines contain `text`.
    int lines_containing(const std::string& text) const;

    codec_test::TestLog log_;

private:
    void* va_library_ = nullptr;
    void* mfx_library_ = nullptr;
    fake::VaState* va_ = nullptr;
    fake::MfxState* mfx_ = nullptr;
};

}  // namespace qsv_test
