// The bounds a skeletal sprite takes its box from. A skeleton is read from
// the sprite's payload in the data file; until the skeletal runtime exists
// no payload is read, so no skeleton contributes bounds. Main thread only.
#pragma once

#include <cstdint>

struct SkeletonBox {
    float left, top, right, bottom;
};

// The bounds of a temporary instance of the skeleton at `payloadOffset`:
// region corners and mesh vertices in world space, each coordinate
// truncated to an integer, the skins tried in turn until one contributes.
// False (box untouched) when no attachment contributes.
bool Skeleton_ComputeBounds(uint32_t payloadOffset, SkeletonBox* out);

// Whether the runtime works y-down, which it switches to when the first
// skeleton is drawn; until then bounds come y-up.
bool Skeleton_YDown();
