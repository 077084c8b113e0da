// Where the program put the main window at each aspect of its preview, so
// that going back to an aspect gives the window back exactly as it was. A
// new aspect's window is worked out from the present preview and centre,
// which the work area may have clamped on the way, so without this a round
// trip through a larger aspect shrinks or shifts the window. What is kept
// holds only while the window stays where the program last put it: once
// the user moves or resizes it, by whatever means, it is forgotten.
#pragma once
#include <optional>
#include <vector>

#include "vistrel/shell_core/frame_sizing.h"

class AspectPlaces {
public:
    // The program puts the window at `place`; told before the window moves.
    void Placed(const FrameRect& place);
    // The window now lies at `window`. Anywhere but where the program last
    // put it, the user moved or resized it.
    void Moved(const FrameRect& window);
    // The window, now at `window` with the preview at aspect `from` (0 x 0
    // for none), goes to the aspect `to`: keeps `window` as the place at
    // `from` and finds the place it had at `to`, if any.
    std::optional<FrameRect> KeepAndFind(int from_width, int from_height, const FrameRect& window, int to_width,
                                         int to_height);
    // The user moved, resized, maximised or restored the window.
    void Forget();

private:
    struct Kept {
        int aspect_width;
        int aspect_height;
        FrameRect place;
    };
    std::optional<FrameRect> placed_;
    std::vector<Kept> kept_;
};
