// The recording's frame grid: slots one frame interval long, counted from
// the first recorded picture. Players step through a video slot by slot, so
// the recording gives each slot one picture at most, at the slot's own time.
// A picture that comes while its slot is taken already (its camera runs
// faster than the recording's rate, or its time came late) is left out
// rather than moved to the next slot: moving it would put it and every
// picture after it behind the sound by a slot, and a camera that keeps
// running fast would never let the picture catch up again.
#pragma once
#include <cstdint>
#include <optional>

class FrameGrid {
public:
    struct Slot {
        int64_t index;
        int64_t ms;  // the slot's time
    };

    explicit FrameGrid(int rate = 1);

    // The slot nearest to a picture taken at `msec`; nothing when that slot
    // or a later one holds a picture already.
    std::optional<Slot> Place(int64_t msec) const;
    // The picture placed in `slot` was recorded.
    void Take(const Slot& slot);

    // The first recorded picture's time, and the end of the last one's slot;
    // both 0 before the first.
    int64_t First() const { return taken_ ? origin_ : 0; }
    int64_t End() const { return taken_ ? SlotTime(last_ + 1) : 0; }

private:
    int64_t SlotTime(int64_t index) const;

    int rate_;
    bool taken_ = false;
    int64_t origin_ = 0;
    int64_t last_ = 0;
};
