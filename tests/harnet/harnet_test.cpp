/*
 * Pins down the behaviour callers get from the JUL functions: printf-style formatting with MSVC's
 * rules, UTF-8 and UTF-16 conversion, bounded copies, zeroed blocks, and the log. The log tests
 * follow a line from the print call through the level mask and the memory buffer into the file,
 * and on into older files when the log turns over. Lines are certain to be on disk only after an
 * error line, a delete or the crash handler, so the tests read the files after one of these.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "harnet_log_files.h"
#include "platform/shell/crash_handler.h"
#include "tests/support/test_env.h"

namespace {

// Formats through a 512-byte buffer, so a longer result would come back cut.
std::string fmt(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char buffer[512];
    JUL_Vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// The file as it is on disk now, without flushing anything first.
std::vector<std::string> lines_on_disk(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    // A file that does not exist gives no lines, just as an empty one does.
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::u16string wfmt(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    char16_t buffer[512];
    // The size is counted in char16_t units, not bytes, unlike in the narrow version.
    JUL_Vsnwprintf(buffer, 512, format, args);
    va_end(args);
    return buffer;
}

TEST(HarnetFormat, KeepsMsvcMeanings) {
    // %p prints 16 upper-case digits padded with zeros and no prefix; the 0x here comes from the
    // format string.
    EXPECT_EQ(fmt("<0x%p>", reinterpret_cast<void*>(0x7F3A12C04000)), "<0x00007F3A12C04000>");
    EXPECT_EQ(fmt("%I64d %I64u", -5LL, 18446744073709551615ULL), "-5 18446744073709551615");
    EXPECT_EQ(fmt("%s|%S|%ls", "narrow", u"wide", u"also"), "narrow|wide|also");
    EXPECT_EQ(fmt("%5d|%-4s|%.2f|%03x|%c|%%", 42, "ab", 3.14159, 10, 'z'), "   42|ab  |3.14|00a|z|%");
    // %hd and %hu keep the low 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(fmt("%hd %hu %lu %ld", 70000, 70000, 4000000000UL, -3L), "4464 4464 4000000000 -3");
    EXPECT_EQ(fmt("%s", static_cast<const char*>(nullptr)), "(null)");
    EXPECT_EQ(fmt("%.3s", "abcdef"), "abc");
    EXPECT_EQ(fmt("%*d", 4, 7), "   7");
}

TEST(HarnetFormat, WideFormatReadsWideStrings) {
    // In a wide format %s reads a wide string and %S a narrow one, the reverse of the narrow
    // format; %hs is narrow in both cases shown by its prefix.
    EXPECT_EQ(wfmt(u"%s and %S and %hs", u"wide", "narrow", "short"), u"wide and narrow and short");
    EXPECT_EQ(wfmt(u"%d %p", -1, reinterpret_cast<void*>(0xAB)), u"-1 00000000000000AB");
    EXPECT_EQ(wfmt(u"%s", u"\u786e\u5b9a"), u"\u786e\u5b9a");
    EXPECT_EQ(fmt("%S", u"\u786e\u5b9a"), "\xe7\xa1\xae\xe5\xae\x9a");
}

TEST(HarnetFormat, MeasuresAndTruncates) {
    char small[4];
    va_list none{};
    // The text has no conversions, so the empty argument list is never read. The result is the
    // full length, 5, even when nothing or only three characters and the terminator fit.
    EXPECT_EQ(JUL_Vsnprintf(nullptr, 0, "hello", none), 5);
    EXPECT_EQ(JUL_Vsnprintf(small, sizeof small, "hello", none), 5);
    EXPECT_STREQ(small, "hel");
    // %n prints nothing and must not write through its argument, which is null here.
    EXPECT_EQ(fmt("a%nb", static_cast<int*>(nullptr)), "ab");
}

TEST(HarnetText, ConversionsRoundTripAndRefuseMalformedInput) {
    // The last character lies beyond 16 bits, so it takes a surrogate pair in UTF-16 and four
    // bytes in UTF-8. Each result is a block the caller gives back with JUL_Free.
    char* utf8 = JUL_Utf16_To_Utf8(u"Kamera \u6444\u50cf\U0001F4F7");
    ASSERT_NE(utf8, nullptr);
    EXPECT_STREQ(utf8, "Kamera \xe6\x91\x84\xe5\x83\x8f\xf0\x9f\x93\xb7");
    char16_t* back = JUL_Utf8_To_Utf16(utf8);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::u16string(back), u"Kamera \u6444\u50cf\U0001F4F7");
    JUL_Free(utf8);
    JUL_Free(back);

    // The first half of a surrogate pair followed by an ordinary letter: the whole string is
    // refused, with no partial result.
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
    // The size is that of the whole buffer, not of the room left: two units are used, three more
    // fit, and the sixth holds the terminator.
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
    // The two levels combine to 5, the mask read back below; the trace line falls outside it and
    // leaves nothing in the file.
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
        // The mask drops the file type and keeps the permission and special bits, so anything
        // beyond owner read and write fails.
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
    // A line mixed with another thread's text would not match this pattern from end to end.
    const std::regex whole("thread [0-7] line \\d+ x{300} end");
    std::set<std::string> seen;
    for (const auto& line : lines) {
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
        seen.insert(line);
    }
    // Thread and line number make each message unique, so equal counts mean that none was written
    // twice in place of another.
    EXPECT_EQ(seen.size(), lines.size());
}

}  // namespace

namespace {

// Lines wait in memory, so a busy log costs no write per line; an error line
// takes everything before it to the file at once.
TEST(HarnetLog, BuffersLinesUntilAnErrorLine) {
    JUL_LOG log = JUL_Log_Create(testenv::log_path("buffered.log").c_str(), 15, 0);
    ASSERT_NE(log, nullptr);
    const auto file = testenv::home() / "buffered.log";
    JUL_Log_PrintA(log, LOG_LEVEL_TRACE, "frame %d", 1);
    JUL_Log_PrintA(log, LOG_LEVEL_INFO, "frame %d done", 1);
    JUL_Log_PrintA(log, LOG_LEVEL_WARNING, "late frame %d", 2);
    EXPECT_TRUE(lines_on_disk(file).empty());
    JUL_Log_PrintA(log, LOG_LEVEL_ERROR, "encoder failed %d", -3);
    // The error line and the three that were waiting before it.
    EXPECT_EQ(lines_on_disk(file).size(), 4u);
    // Buffered again after the error; the delete below is what brings it to the file.
    JUL_Log_PrintA(log, LOG_LEVEL_INFO, "closing");
    JUL_Log_Delete(&log);
    EXPECT_EQ(testenv::log_lines_with_level(file),
              (std::vector<std::string>{"T frame 1", "I frame 1 done", "W late frame 2", "E encoder failed -3",
                                        "I closing"}));
}

// A log turns over at its size and keeps a few earlier files, so the folder
// stays under (kept + 1) x size however long the program writes. Here the
// bound is scaled down a thousandfold: 443 KB of lines stand for the 443 MB an
// hour of 1080p recording with traces writes at 123 KB/s.
TEST(HarnetLog, TurnsOverAtItsSizeKeepingTheNewestLinesWhole) {
    constexpr unsigned long long kMaxFile = 4096;
    constexpr unsigned kKept = 2;
    const auto folder = testenv::home() / "VistrelInfo";
    std::filesystem::create_directories(folder);
    const std::u16string path = (folder / "Camera_1.log").u16string();
    JUL_LOG log = JUL_Log_Create(path.c_str(), 15, 1);
    ASSERT_NE(log, nullptr);
    JUL_Log_SetRotation(log, kMaxFile, kKept);
    const std::string filler(60, 'x');
    // About 100 bytes a line with the prefix.
    const int written = 443 * 1024 / 100;
    // Every fiftieth line is an error, so turning over is tried with forced writes as well as with
    // buffered ones.
    for (int i = 0; i < written; ++i)
        JUL_Log_PrintA(log, i % 50 ? LOG_LEVEL_TRACE : LOG_LEVEL_ERROR, "line %d %s", i, filler.c_str());
    JUL_Log_Delete(&log);

    uintmax_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_LE(entry.file_size(), kMaxFile) << entry.path();
        total += entry.file_size();
    }
    // Two kept files and the current one: at most 3 x 4096 = 12288 bytes.
    EXPECT_LE(total, (kKept + 1) * kMaxFile);
    EXPECT_FALSE(std::filesystem::exists(folder / "Camera_1.log.3"));

    // Oldest file first, the lines run on without a gap up to the last one.
    std::vector<std::string> lines;
    for (const char* name : {"Camera_1.log.2", "Camera_1.log.1", "Camera_1.log"}) {
        const auto part = testenv::log_messages(folder / name);
        ASSERT_FALSE(part.empty()) << name;
        lines.insert(lines.end(), part.begin(), part.end());
    }
    // The number starts after the five characters of "line "; the oldest lines are gone, so it is
    // not 0.
    const int first = std::stoi(lines.front().substr(5));
    for (size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], "line " + std::to_string(first + int(i)) + " " + filler);
    // The last line must be number written - 1, so only old lines may be dropped, never the
    // newest.
    EXPECT_EQ(first + int(lines.size()), written);
}

// A log that was already past its size when opened turns over at the first
// line instead of growing further.
TEST(HarnetLog, OversizedLogTurnsOverOnItsFirstLine) {
    const auto file = testenv::home() / "MainAppLog.log";
    // 8192 characters and a newline make the 8193 bytes that must later be found, uncut, in the
    // first kept file.
    std::ofstream(file) << std::string(8192, 'o') << "\n";
    JUL_LOG log = JUL_Log_Create(testenv::log_path("MainAppLog.log").c_str(), 15, 1);
    ASSERT_NE(log, nullptr);
    JUL_Log_SetRotation(log, 4096, 1);
    JUL_Log_PrintA(log, LOG_LEVEL_INFO, "started");
    JUL_Log_Delete(&log);
    EXPECT_EQ(testenv::log_messages(file), std::vector<std::string>{"started"});
    EXPECT_EQ(std::filesystem::file_size(testenv::home() / "MainAppLog.log.1"), 8193u);
}

// What a crash leaves buffered reaches the file from the crash handler.
TEST(HarnetLogDeathTest, CrashHandlerWritesOutBufferedLines) {
    const auto file = testenv::home() / "MainAppLog.log";
    // The block runs in a child process, and the parent reads the file it leaves. The log is never
    // deleted there, so the handler alone can write the waiting lines, and the process must still
    // die of SIGSEGV. The pointer is volatile so that the compiler cannot reason the faulting
    // write away.
    EXPECT_EXIT(
        {
            JUL_LOG log = JUL_Log_Create(testenv::log_path("MainAppLog.log").c_str(), 15, 1);
            platform::install_crash_handler((testenv::home() / "x.dmp").string(), nullptr, nullptr);
            for (int i = 0; i < 100; ++i)
                JUL_Log_PrintA(log, LOG_LEVEL_TRACE, "frame %d", i);
            JUL_Log_PrintW(log, LOG_LEVEL_INFO, u"last words");
            int* volatile nowhere = nullptr;
            *nowhere = 1;
        },
        testing::KilledBySignal(SIGSEGV), "");
    const auto lines = testenv::log_messages(file);
    // One hundred frames and the final wide line, in the order they were printed.
    ASSERT_EQ(lines.size(), 101u);
    EXPECT_EQ(lines.front(), "frame 0");
    EXPECT_EQ(lines.back(), "last words");
}

}  // namespace
