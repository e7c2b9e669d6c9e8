// Points and lines reach the device as triangles, so that every driver
// lights the same pixels: a point covers the one-pixel square centred on it,
// a line the one-pixel-wide band from its first end to its second (no caps).
// A pixel is lit when its centre lies inside. Both are moved left by
// kThinNudgeX and up by kThinNudgeY pixels first, so a centre that falls
// exactly on an edge lands on one side of it whatever rule the rasteriser
// has for ties: inside for a top or left edge of a square or of an axis-
// aligned band. Main thread only.
#pragma once

#include "core/Matrix.h"

#include <cstdint>

// Well inside a quarter pixel, so quarter-pixel coordinates keep their
// pixels; unequal, so that the move crosses the edges of diagonal lines too
// (only lines of slope 8:5 keep their ties); on the 1/256 grid of sub-pixel
// precision.
constexpr float kThinNudgeX = 1.0f / 16.0f;
constexpr float kThinNudgeY = 5.0f / 128.0f;

// How positions map to pixels: the linear part of world x view x projection
// followed by the viewport (y down). Only a transform that keeps w constant
// (2D, orthographic) qualifies.
struct ThinPixelMap {
    float a = 0, b = 0, c = 0, d = 0;  // pixel = (a x + b y, c x + d y) + offset
    bool valid = false;
};
ThinPixelMap ThinPrimitives_PixelMap(const Matrix& worldViewProj, int32_t viewportWidth, int32_t viewportHeight);

bool ThinPrimitives_IsThin(int32_t kind);
// The triangle-list vertex count a point list, line list or line strip of
// `count` vertices expands to.
int32_t ThinPrimitives_ExpandedCount(int32_t kind, int32_t count);
// Writes that triangle list to `out` (ExpandedCount x stride bytes): each
// corner copies its end's whole vertex and moves the position, two or three
// floats at `positionOffset`. A zero-length line draws nothing: its two
// triangles are left empty.
void ThinPrimitives_Expand(const ThinPixelMap& map, int32_t kind, const uint8_t* vertices, int32_t count,
                           int32_t stride, int32_t positionOffset, uint8_t* out);
