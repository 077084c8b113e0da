#include <gtest/gtest.h>

#include <cstring>

#include "pentrel/shaders/shader_sources.h"

namespace {

const unsigned char kVertex[] = "void main() {}";
const unsigned char kBlur[] = "blur";
const unsigned char kFragment[] = "frag";

// The library's own load at attach counts as one user, so each test frees it
// first and loads again from its own table.
class ShaderSourcesTest : public testing::Test {
protected:
    void SetUp() override { free_shader_sources(); }
    void TearDown() override {
        free_shader_sources();
        load_shader_sources();
    }
};

TEST_F(ShaderSourcesTest, LoadsInOrderAndStopsAtTheFirstMissing) {
    const embedded_resource table[] = {
        {"VSCODE", kVertex, sizeof kVertex - 1},
        {"VSBLURCODE", kBlur, sizeof kBlur - 1},
        {"FSHISTCODE", kFragment, sizeof kFragment - 1},  // after the missing FSCODE: not loaded
        {nullptr, nullptr, 0},
    };
    load_shader_sources_from(table);
    EXPECT_EQ(get_shader_source(SHADER_VSCODE).size, sizeof kVertex - 1);
    EXPECT_STREQ(get_shader_source(SHADER_VSCODE).text, "void main() {}");
    EXPECT_STREQ(get_shader_source(SHADER_VSBLURCODE).text, "blur");
    EXPECT_EQ(get_shader_source(SHADER_FSCODE).text, nullptr);
    EXPECT_EQ(get_shader_source(SHADER_FSHISTCODE).text, nullptr);
}

TEST_F(ShaderSourcesTest, OnlyTheLastFreeReleases) {
    const embedded_resource table[] = {{"VSCODE", kVertex, sizeof kVertex - 1}, {nullptr, nullptr, 0}};
    load_shader_sources_from(table);
    load_shader_sources_from(table);
    free_shader_sources();
    EXPECT_NE(get_shader_source(SHADER_VSCODE).text, nullptr);
    free_shader_sources();
    EXPECT_EQ(get_shader_source(SHADER_VSCODE).text, nullptr);
    load_shader_sources_from(table);  // balance TearDown's free
}

}  // namespace
