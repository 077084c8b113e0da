/*
 * These tests compare whole log lines written by the scoped trace objects, and the text forms of
 * colours. A trace writes its Start line when started and its End line when its scope ends, while
 * message calls write at once. Traces that were started therefore sit in inner scopes or a try
 * block, so that they end before lines() closes the log and reads the file.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "common/color_text.h"
#include "common/trace.h"
#include "tests/support/test_env.h"

namespace {

class TraceTest : public testing::Test {
protected:
    void SetUp() override {
        log_ = JUL_Log_Create(testenv::log_path("trace.log").c_str(), 15, 1);
        ASSERT_NE(log_, nullptr);
    }
    // The log's lines with the object pointer replaced by "<P>".
    std::vector<std::string> lines() {
        // Closing the log happens here and not in a TearDown, so a test calls this once, after its
        // last write.
        JUL_Log_Delete(&log_);
        std::vector<std::string> out;
        const std::regex pointer("^<0x[0-9A-F]{16}>");
        // The level letter and space are cut off so that the pattern's ^ meets the pointer, then
        // put back: "T <0x0123456789ABCDEF> A" becomes "T <P> A".
        for (auto& line : testenv::log_lines_with_level(testenv::home() / "trace.log"))
            out.push_back(std::regex_replace(line.substr(2), pointer, "<P>").insert(0, line.substr(0, 2)));
        return out;
    }
    JUL_LOG log_ = nullptr;
    int object_ = 0;
};

TEST_F(TraceTest, WritesStartAndEndLines) {
    {
        int result = 0;
        CFTrace<int> trace(&object_, log_, "CGdi::initialize", &result, 8);
        trace.start(nullptr);
        result = 22;  // the End line reads the result when the scope ends
    }
    {
        CFTraceVoid trace(&object_, log_, "CGdi::update", 8);
        // A format that yields empty text gives the same bare Start line as a null format, with no
        // comma after it.
        trace.start("%s", "");
    }
    {
        CFTraceVoid trace(&object_, log_, "CGdi::quiet", 8);  // never started: no line at all
    }
    {
        bool ok = true;
        CFTrace<bool> trace(&object_, log_, "CGdi::flag", &ok, 8);
        trace.start("bInitialize: %d", 1);
    }
    {
        bool ok = false;
        CFTrace<bool> trace(&object_, log_, "CGdi::flag", &ok, 8);
        trace.start_w(u"name: %s", u"w");
    }
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "T <P> CGdi::initialize() Start",
                           "T <P> CGdi::initialize() End, return: 22",
                           "T <P> CGdi::update() Start",
                           "T <P> CGdi::update() End",
                           "T <P> CGdi::flag() Start, bInitialize: 1",
                           "T <P> CGdi::flag() End, return: true",
                           "T <P> CGdi::flag() Start, name: w",
                           "T <P> CGdi::flag() End, return: false",
                       }));
}

TEST_F(TraceTest, MessageLinesHaveFourShapesAtFixedLevels) {
    // This trace is still alive when lines() closes the log, which works because it was never
    // started and so writes no End line. An empty function name drops the "::" part, and an empty
    // or null message drops the ": " tail.
    CFTraceVoid trace(&object_, log_, "CLabelMgr::add", 8);
    trace.error("GdiplusStartup", "%d", 3);
    trace.error("", "%d", 4);
    trace.warning("JUL_Alloc", nullptr);
    trace.info(nullptr);
    trace.trace("step %d", 2);
    trace.error_w(u"Wide", u"%s", u"fail");
    trace.info_w(u"");
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "E <P> CLabelMgr::add::GdiplusStartup(): 3",
                           "E <P> CLabelMgr::add(): 4",
                           "W <P> CLabelMgr::add::JUL_Alloc()",
                           "I <P> CLabelMgr::add()",
                           "T <P> CLabelMgr::add(): step 2",
                           "E <P> CLabelMgr::add::Wide(): fail",
                           "I <P> CLabelMgr::add()",
                       }));
}

TEST_F(TraceTest, LongNamesAndMessages) {
    const std::string name(200, 'n');
    const std::string message(4096, 'm');  // past the stack buffer: a JUL_Alloc block
    {
        CFTraceVoid trace(&object_, log_, name.c_str(), 8);
        trace.info("%s", message.c_str());
    }
    const auto all = lines();
    ASSERT_EQ(all.size(), 1u);
    // The name is cut to its first 127 characters, while the 4096-character message must arrive
    // whole.
    EXPECT_EQ(all[0], "I <P> " + name.substr(0, 127) + "(): " + message);
}

TEST_F(TraceTest, EndLineIsWrittenWhenAnExceptionUnwinds) {
    try {
        // Locals are destroyed in reverse order, so result has to be declared before trace for the
        // End line to read it while it still exists.
        int result = 7;
        CFTrace<int> trace(&object_, log_, "CPath::add", &result, 8);
        trace.start();
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(lines().back(), "T <P> CPath::add() End, return: 7");
}

// Alpha stays in front while the other three bytes are reversed: 0x12345678 is split into 12, 34,
// 56, 78 and written as 12, 78, 56, 34. The rgb form leaves the alpha out.
TEST(ColorText, FormatsAlphaFirst) {
    char text[128];
    char16_t wide[128];
    EXPECT_STREQ(color_to_text(text, 0x80FF0000), "#800000ff");
    EXPECT_STREQ(color_to_text_rgb(text, 0x80FF0000), "#0000ff");
    EXPECT_EQ(std::u16string(color_to_text_w(wide, 0x12345678)), u"#12785634");
}

}  // namespace
