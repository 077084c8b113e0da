/*
 * Remembers one window place per aspect and drops them all once the window is reported anywhere
 * but at the last place given to Placed. KeepAndFind stores the place being left, then looks up
 * the one for the new aspect.
 */
#include "vistrel/shell_core/aspect_places.h"

#include <algorithm>
#include <cstdint>

namespace {

// Cross-multiplied so that no rounding enters: 1920 x 1080 and 1280 x 720 both give 1382400. 64
// bits keep the products from overflowing.
bool SameAspect(int aw, int ah, int bw, int bh) { return int64_t(aw) * bh == int64_t(ah) * bw; }

}  // namespace

void AspectPlaces::Placed(const FrameRect& place) { placed_ = place; }

void AspectPlaces::Moved(const FrameRect& window) {
    if (!placed_ || !(*placed_ == window))
        Forget();
}

void AspectPlaces::Forget() {
    placed_.reset();
    kept_.clear();
}

std::optional<FrameRect> AspectPlaces::KeepAndFind(int from_width, int from_height, const FrameRect& window,
                                                   int to_width, int to_height) {
    const auto find = [&](int aw, int ah) {
        return std::find_if(kept_.begin(), kept_.end(),
                            [&](const Kept& k) { return SameAspect(k.aspect_width, k.aspect_height, aw, ah); });
    };
    if (from_width > 0 && from_height > 0) {
        // The same aspect again is no change of aspect: its window is worked out as ever.
        if (SameAspect(from_width, from_height, to_width, to_height))
            return std::nullopt;
        const auto old = find(from_width, from_height);
        if (old != kept_.end())
            old->place = window;
        else
            kept_.push_back({from_width, from_height, window});
    }
    // Searched afresh, as push_back may have invalidated earlier iterators.
    const auto kept = find(to_width, to_height);
    if (kept == kept_.end())
        return std::nullopt;
    return kept->place;
}
