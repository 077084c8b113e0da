// The recording's frame grid: which pictures a recording takes, at which
// times.
#include <gtest/gtest.h>

#include <vector>

#include "vistrel/camera/frame_grid.h"

namespace {

// Feeds capture times through a FrameGrid and compares which pictures get a slot and at what
// recorded time. Place proposes a slot for a time or gives none, and Take marks that slot as used,
// so later times are judged against it. The grid starts at the first picture taken: at rate 30
// from 1000 the slots lie at 1000, 1033, 1067 and 1100, and 1045 goes to 1033.
TEST(FrameGrid, OnePicturePerSlotAtTheSlotsTime) {
    struct Case {
        const char* what;
        int rate;
        std::vector<int64_t> taken;     // capture times, in order
        std::vector<int64_t> recorded;  // the times recorded; -1 left out
    };
    const Case cases[] = {
        {"a camera at the rate", 30, {1000, 1033, 1067, 1100, 1133}, {1000, 1033, 1067, 1100, 1133}},
        {"delivery jitter stays in its slot", 30, {1000, 1045, 1058, 1101}, {1000, 1033, 1067, 1100}},
        {"two in one slot: the early one is left out", 30, {1000, 1033, 1040, 1067}, {1000, 1033, -1, 1067}},
        {"a time at or before the last slot's", 30, {1000, 1067, 1050, 990}, {1000, 1067, -1, -1}},
        {"a gap leaves slots empty", 25, {500, 540, 700, 740}, {500, 540, 700, 740}},
        {"a camera faster than the rate", 30, {1000, 1025, 1050, 1075, 1100}, {1000, 1033, 1067, -1, 1100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameGrid grid(c.rate);
        std::vector<int64_t> recorded;
        for (int64_t msec : c.taken) {
            const auto slot = grid.Place(msec);
            // Without Take the slot would stay open, and a second picture for it would not be
            // refused.
            if (slot)
                grid.Take(*slot);
            recorded.push_back(slot ? slot->ms : -1);
        }
        EXPECT_EQ(recorded, c.recorded);
    }
}

TEST(FrameGrid, FirstAndEndOfTheRecordedPictures) {
    FrameGrid grid(30);
    EXPECT_EQ(grid.First(), 0);
    EXPECT_EQ(grid.End(), 0);
    // Placing alone records nothing.
    ASSERT_TRUE(grid.Place(2000));
    // First still reads 0, the value it has while nothing is taken.
    EXPECT_EQ(grid.First(), 0);
    grid.Take(*grid.Place(2000));
    grid.Take(*grid.Place(2070));
    EXPECT_EQ(grid.First(), 2000);
    EXPECT_EQ(grid.End(), 2100);  // the end of the slot at 2067
}

}  // namespace
