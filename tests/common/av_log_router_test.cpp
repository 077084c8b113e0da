/*
 * These tests drive libav's av_log and check that each message ends up in the log registered for
 * its context, or in none. A test registers a context with a log and a prefix, logs through it,
 * unregisters it and then frees it. The fixture holds the open logs, and lines() closes them
 * before the files are read back and compared whole. The expected text starts with a level letter,
 * followed by the prefix and the message without its line break.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "common/av_log_router.h"
#include "tests/support/test_env.h"

namespace {

// A context whose log parent is another context, as libav's child contexts
// (codec private data, filters, parsers) are.
struct ChildContext {
    // av_log takes a pointer to a struct whose first member points to an AVClass, so this field
    // has to stay first.
    const AVClass* av_class;
    void* parent;
};
// parent_log_context_offset tells where in the struct the pointer to the parent context lies; with
// an offset of 0 libav's convention is that there is no parent to follow.
const AVClass kChildClass = [] {
    AVClass c{};
    c.class_name = "child";
    c.item_name = av_default_item_name;
    c.version = LIBAVUTIL_VERSION_INT;
    c.parent_log_context_offset = offsetof(ChildContext, parent);
    return c;
}();

class AvLogRouterTest : public testing::Test {
protected:
    JUL_LOG open_log(const char* name, unsigned mask) {
        JUL_LOG log = JUL_Log_Create(testenv::log_path(name).c_str(), mask, 0);
        EXPECT_NE(log, nullptr);
        logs_.push_back(log);
        return log;
    }
    // Closes every log of the test, not just the named one, so nothing can be logged afterwards.
    // TearDown passes the same entries to JUL_Log_Delete again, which therefore has to accept a
    // handle it has already handled.
    std::vector<std::string> lines(const char* name) {
        for (auto& log : logs_)
            JUL_Log_Delete(&log);
        return testenv::log_lines_with_level(testenv::home() / name);
    }
    void TearDown() override {
        for (auto& log : logs_)
            JUL_Log_Delete(&log);
    }
    std::vector<JUL_LOG> logs_;
};

TEST(AvLogRouterLevels, MapsLibavLevelsOntoHarnetBits) {
    // Levels match exactly and not by range: 20 lies between AV_LOG_ERROR (16) and AV_LOG_WARNING
    // (24) and gives 0. Bits above the low byte are ignored, so 16 | 768 = 784 still counts as an
    // error.
    const std::pair<int, unsigned> cases[] = {
        {AV_LOG_PANIC, 1},   {AV_LOG_FATAL, 1},   {AV_LOG_ERROR, 1},        {AV_LOG_WARNING, 2},
        {AV_LOG_INFO, 4},    {AV_LOG_VERBOSE, 8}, {AV_LOG_DEBUG, 8},        {AV_LOG_TRACE, 8},
        {AV_LOG_QUIET, 0},   {20, 0},             {AV_LOG_ERROR | (3 << 8), 1},
    };
    for (auto [av, harnet] : cases)
        EXPECT_EQ(av_log_route_level(av), harnet) << av;
}

TEST_F(AvLogRouterTest, WritesOwnersLinesWithPrefixFilteredByMask) {
    JUL_LOG log = open_log("av.log", LOG_LEVEL_ERROR | LOG_LEVEL_WARNING | LOG_LEVEL_TRACE);
    AVFormatContext* ctx = avformat_alloc_context();
    av_log_route_add(ctx, log, "<CFFmpeg> av_log_callback: ");
    // The value 2^40 does not fit in 32 bits, so the line only comes out right if the variable
    // arguments are passed on at full width.
    av_log(ctx, AV_LOG_ERROR, "bad %s %" PRId64 "\n", "header", int64_t(1) << 40);
    av_log(ctx, AV_LOG_WARNING, "warned");
    av_log(ctx, AV_LOG_INFO, "informed\n");  // not in the mask
    av_log(ctx, AV_LOG_DEBUG, "debugged\n");
    av_log(ctx, AV_LOG_ERROR, "\n");  // nothing left once the break is gone
    // Unregistering comes before the free, because the allocator may hand the same address to a
    // later context, which would then inherit this owner.
    av_log_route_remove(ctx);
    av_log(ctx, AV_LOG_ERROR, "after removal\n");
    avformat_free_context(ctx);
    EXPECT_EQ(lines("av.log"), (std::vector<std::string>{
                                   "E <CFFmpeg> av_log_callback: bad header 1099511627776",
                                   "W <CFFmpeg> av_log_callback: warned",
                                   "T <CFFmpeg> av_log_callback: debugged",
                               }));
}

TEST_F(AvLogRouterTest, ChildContextsReachTheirParentsOwner) {
    JUL_LOG log = open_log("parent.log", 15);
    AVCodecContext* parent = avcodec_alloc_context3(nullptr);
    ChildContext child{&kChildClass, parent};
    // The route is found by climbing two parents, from grandchild to child to the registered codec
    // context. The orphan's chain ends at null without meeting an owner, so its message is
    // dropped.
    ChildContext grandchild{&kChildClass, &child};
    ChildContext orphan{&kChildClass, nullptr};
    av_log_route_add(parent, log, "codec: ");
    av_log(&grandchild, AV_LOG_ERROR, "from below\n");
    av_log(&orphan, AV_LOG_ERROR, "nobody's\n");
    av_log(nullptr, AV_LOG_ERROR, "no context\n");
    av_log_route_remove(parent);
    avcodec_free_context(&parent);
    EXPECT_EQ(lines("parent.log"), (std::vector<std::string>{"E codec: from below"}));
}

TEST_F(AvLogRouterTest, LongTextsArriveWhole) {
    JUL_LOG log = open_log("long.log", 15);
    AVFormatContext* ctx = avformat_alloc_context();
    av_log_route_add(ctx, log, "p: ");
    const std::string text(10000, 'x');
    av_log(ctx, AV_LOG_INFO, "%s\n", text.c_str());
    av_log_route_remove(ctx);
    avformat_free_context(ctx);
    EXPECT_EQ(lines("long.log"), (std::vector<std::string>{"I p: " + text}));
}

// Owners on several threads log, register and unregister at once; every line
// lands in its own owner's log and nowhere else.
TEST_F(AvLogRouterTest, ThreadsKeepTheirOwnersApart) {
    constexpr int kThreads = 4, kRounds = 50;
    std::vector<JUL_LOG> logs;
    for (int t = 0; t < kThreads; ++t)
        logs.push_back(open_log(("t" + std::to_string(t) + ".log").c_str(), 15));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, log = logs[t]] {
            for (int i = 0; i < kRounds; ++i) {
                // A context freed by one thread can reappear at the same address in another, so a
                // registration that outlived its context would send a line to the wrong log.
                AVFormatContext* ctx = avformat_alloc_context();
                av_log_route_add(ctx, log, "");
                av_log(ctx, AV_LOG_WARNING, "thread %d line %d\n", t, i);
                av_log_route_remove(ctx);
                avformat_free_context(ctx);
            }
        });
    for (auto& thread : threads)
        thread.join();
    // The logs are closed only after all threads have joined, since a running thread still writes
    // through its copy of the handle.
    for (auto& log : logs_)
        JUL_Log_Delete(&log);
    for (int t = 0; t < kThreads; ++t) {
        std::vector<std::string> expected;
        for (int i = 0; i < kRounds; ++i)
            expected.push_back("W thread " + std::to_string(t) + " line " + std::to_string(i));
        // Each thread logs its 50 rounds in sequence to its own file, so the order is fixed
        // however the threads interleave.
        EXPECT_EQ(testenv::log_lines_with_level(testenv::home() / ("t" + std::to_string(t) + ".log")), expected);
    }
}

}  // namespace
