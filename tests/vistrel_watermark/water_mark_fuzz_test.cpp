// A bounded, repeatable fuzz run over mutated watermark files: whatever the
// bytes, reading gives at most the bounded number of layouts and never a crash
// (run under AddressSanitizer with the asan-labelled tests).
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/vistrel_watermark/water_mark_test_util.h"
#include "vistrel/watermark/water_mark_file.h"

namespace {

// Pieces of JSON that inserting at random would seldom build: broken escapes, stray bytes, and
// numbers just past a limit, such as 2147483648, one more than a 32-bit int holds. The "\0" entry
// is a single zero byte.
const char* const kTokens[] = {"{",     "}",         "[",           "]",           "\"",     ":",
                               ",",     "\\",        "\\u",         "\\uD800",     "\xFF",   "\x81",
                               "\0",    "null",      "true",        "1e309",       "-0.0",   "2147483648",
                               "-2147483649", "0.1", "4294967295",  "\"wm\": [",   "{\"wm\"", "\"name\": "};

// Its one generator decides the edits, places and lengths, so the texts depend on the seed and on
// the order of the calls.
class Mutator {
public:
    explicit Mutator(uint32_t seed) : rng_(seed) {}

    std::string Mutate(std::string text) {
        // One to four edits stack up, each working on what the last one left, which may be empty.
        for (int n = Pick(4) + 1; n > 0; --n) {
            const size_t at = text.empty() ? 0 : Pick(text.size());
            switch (Pick(5)) {
            case 0:
                if (!text.empty())
                    text[at] = char(text[at] ^ (1 << Pick(8)));
                break;
            case 1:
                text.erase(at, Pick(64));
                break;
            case 2:
                // The start may equal the size, which substr allows and answers with an empty
                // piece. The piece is a copy, so the text can be inserted into itself.
                text.insert(at, text.substr(Pick(text.size() + 1), Pick(128)));
                break;
            case 3: {
                const char* token = kTokens[Pick(std::size(kTokens))];
                // strlen gives 0 for the zero-byte token, so the length is raised to 1 to insert
                // that byte.
                text.insert(at, token, std::max<size_t>(1, strlen(token)));
                break;
            }
            default:
                text.resize(at);
            }
        }
        return text;
    }

private:
    // Gives 0 to n - 1. For n of 0 the upper bound would wrap round to the largest size_t, hence
    // the early 0.
    size_t Pick(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

    std::mt19937 rng_;
};

}  // namespace

TEST(WaterMarkFileFuzz, MutatedFilesNeverCrash) {
    std::vector<WaterMarkItem> list(2, DefaultWaterMarkItem(2));
    const std::string seeds[] = {
        wmtest::ReadBytes(std::filesystem::path(WATERMARK_TEST_DATA) / "VistrelWM.json"),
        FormatWaterMarks(list, [](size_t, std::u16string* name) { return (*name = u"水印", true); }),
        "{\"wm\": [{}]}",
    };
    Mutator mutator(20261212);
    for (int i = 0; i < 20000; ++i) {
        const std::string text = mutator.Mutate(seeds[i % std::size(seeds)]);
        std::vector<WaterMarkItem> read;
        // Passed as a C string, so the text ends at its first zero byte.
        ParseWaterMarks(text.c_str(), 2, &read);
        ASSERT_LE(read.size(), kMaxWaterMarkLayouts);
        for (const WaterMarkItem& w : read)
            ASSERT_LT(std::char_traits<char16_t>::length(w.name), std::size(w.name));
    }
}
