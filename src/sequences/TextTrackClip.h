// Clipping a text block to its frame with the stencil buffer: the frame
// rectangle marks its pixels with the level's reference, the text passes
// only there, and the rectangle is cleared again afterwards. The stencil,
// colour-write, depth-write and alpha-test states the first level found
// are put back when the last level closes. Main thread, draw phase.
#pragma once

#include <cstdint>

// Marks the frame (0, 0)..(width + 1, height + 1) in the current world
// transform and sets the states the text draws with.
void TextTrackClip_Begin(int32_t frameWidth, int32_t frameHeight);
// Clears the frame's marks and restores the states.
void TextTrackClip_End(int32_t frameWidth, int32_t frameHeight);
