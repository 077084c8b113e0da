// Where the program put the main window at each aspect of its preview, so
// that going back to an aspect gives the window back exactly as it was. A
// new aspect's window is worked out from the present preview and centre,
// which the work area may have clamped on the way, so without this a round
// trip through a larger aspect shrinks or shifts the window. What is kept
// holds only while the window stays where the program last put it: once
// the user moves or resizes it, it is forgotten.
#pragma once
#include <optional>
#include <vector>

#include "vistrel/shell_core/frame_sizing.h"

class AspectPlaces {
public:
    // The program put the window at `place`.
    void Placed(const FrameRect& place);
    // The window, now at `window` with the preview at aspect `from` (0 x 0
    // for none), goes to the aspect `to`: the place it had at `to` when it
    // still lies where the program last put it, else none.
    std::optional<FrameRect> Leave(int from_width, int from_height, const FrameRect& window, int to_width,
                                   int to_height);
    // A maximised window keeps no place of its own.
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
