#include "vistrel/camera/frame_grid.h"

#include <algorithm>

FrameGrid::FrameGrid(int rate) : rate_(std::max(rate, 1)) {}

// Slot times are rounded to the millisecond; the muxer takes such a time as
// the slot's exact time.
int64_t FrameGrid::SlotTime(int64_t index) const { return origin_ + (index * 2000 + rate_) / (2 * rate_); }

std::optional<FrameGrid::Slot> FrameGrid::Place(int64_t msec) const {
    if (!taken_)
        return Slot{0, msec};
    if (msec < origin_)
        return std::nullopt;
    const int64_t index = ((msec - origin_) * rate_ * 2 + 1000) / 2000;
    if (index <= last_)
        return std::nullopt;
    return Slot{index, SlotTime(index)};
}

void FrameGrid::Take(const Slot& slot) {
    if (!taken_)
        origin_ = slot.ms;
    taken_ = true;
    last_ = slot.index;
}
