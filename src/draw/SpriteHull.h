// The convex outline of the opaque pixels of a frame, optionally merged
// down to a number of points. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class CPixelBuffer;

// x0, y0, x1, y1, ... in frame pixel coordinates, starting at the rightmost
// opaque pixel of the lowest row inside the box and running up the right
// side; empty when no pixel inside the box is opaque. A maximum above 0
// merges the shortest edges until no more points remain than it allows.
std::vector<float> Sprite_ConvexHull(const CPixelBuffer& frame, float left, float top, float right, float bottom,
                                     int32_t maxPoints);
