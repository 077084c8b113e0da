#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "common/numeric.h"

static bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

static void PrintTo(const RECT& r, std::ostream* os) {
    *os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

namespace {

struct FitCase {
    int width, height;
    float aspect;
    RECT expected;
};

TEST(FitAspectRect, CentresTheLargestRectangleOfTheAspect) {
    const FitCase cases[] = {
        {1920, 1080, 4.0f / 3.0f, {240, 0, 1680, 1080}},   // too wide: pillars
        {1080, 1920, 16.0f / 9.0f, {0, 656, 1080, 1263}},  // too tall: bars
        {640, 480, 4.0f / 3.0f, {0, 0, 640, 480}},         // exact fit
        {101, 50, 1.0f, {25, 0, 75, 50}},                  // odd margins truncate
        // Degenerate input gives the whole area instead of dividing by zero.
        {640, 0, 4.0f / 3.0f, {0, 0, 640, 0}},
        {640, 480, 0.0f, {0, 0, 640, 480}},
        {640, 480, -1.0f, {0, 0, 640, 480}},
        {640, 480, NAN, {0, 0, 640, 480}},
    };
    for (const FitCase& c : cases) {
        RECT out{-1, -1, -1, -1};
        fit_aspect_rect(c.width, c.height, c.aspect, &out);
        EXPECT_EQ(out, c.expected) << c.width << "x" << c.height << " aspect " << c.aspect;
    }
}

struct EqualCase {
    float a, b;
    int decimals;
    bool expected;
};

TEST(IsEqualFloat, TruncatesDecimalsAndComparesIntegerParts) {
    const EqualCase cases[] = {
        {2.999f, 3.0f, 2, false},      // different integer parts
        {-0.251f, -0.259f, 2, true},
        {1.234f, 1.239f, 2, true},     // truncated, not rounded
        {1.23f, 1.24f, 2, false},
        {0.5f, -0.5f, 0, true},        // both integer parts are 0
        {1.5f, 1.9f, 0, true},
        // Beyond 32-bit range the integer parts still compare, without overflow.
        {5e9f, 5e9f, 2, true},
        {5e9f, 6e9f, 2, false},
        {-3e10f, 3e10f, 1, false},
        {0.123456f, 0.123457f, 30, false},  // a scale beyond 64 bits stays defined
    };
    for (const EqualCase& c : cases)
        EXPECT_EQ(is_equal_float(c.a, c.b, c.decimals), c.expected)
            << c.a << " vs " << c.b << " to " << c.decimals;
}

TEST(OtsuThreshold, TwoSpikesGiveTheFirstBestCandidate) {
    std::array<float, 256> histogram{};
    histogram[10] = 0.5f;
    histogram[200] = 0.5f;
    EXPECT_EQ(otsu_threshold(histogram.data()), 10);
}

TEST(OtsuThreshold, SplitsTwoClustersBetweenThem) {
    std::array<float, 256> histogram{};
    for (int i = 40; i < 60; ++i)
        histogram[i] = 0.7f / 20;
    for (int i = 150; i < 170; ++i)
        histogram[i] = 0.3f / 20;
    const int t = otsu_threshold(histogram.data());
    EXPECT_GE(t, 59);
    EXPECT_LT(t, 150);
}

TEST(OtsuThreshold, OneOccupiedBinHasNoSplit) {
    std::array<float, 256> histogram{};
    histogram[128] = 1.0f;  // every candidate has an empty class
    EXPECT_EQ(otsu_threshold(histogram.data()), 0);
}

}  // namespace
