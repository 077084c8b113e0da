#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "harnet.h"
#include "tests/support/test_env.h"

namespace {

std::string fmt(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char buffer[512];
    JUL_Vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

std::u16string wfmt(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    char16_t buffer[512];
    JUL_Vsnwprintf(buffer, 512, format, args);
    va_end(args);
    return buffer;
}

TEST(HarnetFormat, KeepsMsvcMeanings) {
    EXPECT_EQ(fmt("<0x%p>", reinterpret_cast<void*>(0x7F3A12C04000)), "<0x00007F3A12C04000>");
    EXPECT_EQ(fmt("%I64d %I64u", -5LL, 18446744073709551615ULL), "-5 18446744073709551615");
    EXPECT_EQ(fmt("%s|%S|%ls", "narrow", u"wide", u"also"), "narrow|wide|also");
    EXPECT_EQ(fmt("%5d|%-4s|%.2f|%03x|%c|%%", 42, "ab", 3.14159, 10, 'z'), "   42|ab  |3.14|00a|z|%");
    EXPECT_EQ(fmt("%hd %hu %lu %ld", 70000, 70000, 4000000000UL, -3L), "4464 4464 4000000000 -3");
    EXPECT_EQ(fmt("%s", static_cast<const char*>(nullptr)), "(null)");
    EXPECT_EQ(fmt("%.3s", "abcdef"), "abc");
    EXPECT_EQ(fmt("%*d", 4, 7), "   7");
}

TEST(HarnetFormat, WideFormatReadsWideStrings) {
    EXPECT_EQ(wfmt(u"%s and %S and %hs", u"wide", "narrow", "short"), u"wide and narrow and short");
    EXPECT_EQ(wfmt(u"%d %p", -1, reinterpret_cast<void*>(0xAB)), u"-1 00000000000000AB");
    EXPECT_EQ(wfmt(u"%s", u"\u786e\u5b9a"), u"\u786e\u5b9a");
    EXPECT_EQ(fmt("%S", u"\u786e\u5b9a"), "\xe7\xa1\xae\xe5\xae\x9a");
}

TEST(HarnetFormat, MeasuresAndTruncates) {
    char small[4];
    va_list none{};
    EXPECT_EQ(JUL_Vsnprintf(nullptr, 0, "hello", none), 5);
    EXPECT_EQ(JUL_Vsnprintf(small, sizeof small, "hello", none), 5);
    EXPECT_STREQ(small, "hel");
    EXPECT_EQ(fmt("a%nb", static_cast<int*>(nullptr)), "ab");
}

TEST(HarnetText, ConversionsRoundTripAndRefuseMalformedInput) {
    char* utf8 = JUL_Utf16_To_Utf8(u"Kamera \u6444\u50cf\U0001F4F7");
    ASSERT_NE(utf8, nullptr);
    EXPECT_STREQ(utf8, "Kamera \xe6\x91\x84\xe5\x83\x8f\xf0\x9f\x93\xb7");
    char16_t* back = JUL_Utf8_To_Utf16(utf8);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::u16string(back), u"Kamera \u6444\u50cf\U0001F4F7");
    JUL_Free(utf8);
    JUL_Free(back);

    const char16_t lone_surrogate[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(JUL_Utf16_To_Utf8(lone_surrogate), nullptr);
    EXPECT_EQ(JUL_Utf8_To_Utf16("\xc0\xaf"), nullptr);  // overlong
    EXPECT_EQ(JUL_Utf8_To_Utf16("abc\xe6\x91"), nullptr);  // cut sequence
    EXPECT_EQ(JUL_Utf8_To_Utf16(nullptr), nullptr);
}

TEST(HarnetText, BoundedCopies) {
    char narrow[4];
    JUL_Strcopy(narrow, sizeof narrow, "abcdef");
    EXPECT_STREQ(narrow, "abc");
    char16_t wide[6];
    JUL_Wcscopy(wide, 6, u"ab");
    JUL_Wcscat(wide, 6, u"cdefg");
    EXPECT_EQ(std::u16string(wide), u"abcde");
}

TEST(HarnetAlloc, BlocksAreZeroFilled) {
    auto* block = static_cast<unsigned char*>(JUL_Alloc(4096));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(block[i], 0);
    JUL_Free(block);
}

TEST(HarnetLog, FiltersByMaskAndIgnoresNullHandle) {
    JUL_Log_PrintA(nullptr, 1, "nothing %d", 1);
    JUL_LOG log = JUL_Log_Create(testenv::log_path("mask.log").c_str(), LOG_LEVEL_ERROR | LOG_LEVEL_INFO, 1);
    ASSERT_NE(log, nullptr);
    unsigned mask = 0;
    EXPECT_EQ(JUL_Log_GetLevel(log, &mask), 0);
    EXPECT_EQ(mask, 5u);
    JUL_Log_PrintA(log, LOG_LEVEL_ERROR, "error %d", 1);
    JUL_Log_PrintA(log, LOG_LEVEL_TRACE, "trace %d", 8);
    JUL_Log_PrintW(log, LOG_LEVEL_INFO, u"info %s", u"\u786e\u5b9a");
    JUL_Log_Delete(&log);
    EXPECT_EQ(log, nullptr);
    EXPECT_EQ(testenv::log_lines_with_level(testenv::home() / "mask.log"),
              (std::vector<std::string>{"E error 1", "I info \xe7\xa1\xae\xe5\xae\x9a"}));
}

// Logs are their user's alone, whether made fresh or to append to.
TEST(HarnetLog, NewLogsAreReadableByTheirOwnerOnly) {
    for (int append : {0, 1}) {
        const std::string name = "private" + std::to_string(append) + ".log";
        JUL_LOG log = JUL_Log_Create(testenv::log_path(name).c_str(), LOG_LEVEL_ERROR, append);
        ASSERT_NE(log, nullptr);
        JUL_Log_Delete(&log);
        struct stat made {};
        ASSERT_EQ(stat((testenv::home() / name).c_str(), &made), 0);
        EXPECT_EQ(made.st_mode & 07777, 0600u) << name;
    }
}

TEST(HarnetLog, ConcurrentPrintsLeaveWholeLines) {
    JUL_LOG log = JUL_Log_Create(testenv::log_path("threads.log").c_str(), 15, 1);
    ASSERT_NE(log, nullptr);
    const std::string filler(300, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i)
                JUL_Log_PrintA(log, 4, "thread %d line %d %s end", t, i, filler.c_str());
        });
    for (auto& thread : threads)
        thread.join();
    JUL_Log_Delete(&log);
    const auto lines = testenv::log_messages(testenv::home() / "threads.log");
    ASSERT_EQ(lines.size(), 8u * 500u);
    const std::regex whole("thread [0-7] line \\d+ x{300} end");
    std::set<std::string> seen;
    for (const auto& line : lines) {
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
        seen.insert(line);
    }
    EXPECT_EQ(seen.size(), lines.size());
}

}  // namespace
