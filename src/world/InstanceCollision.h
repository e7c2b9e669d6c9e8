// What the instance collision tests ask of a sprite's precise masks, which
// sit with the sprites above the world: drawing fills the hook record. The
// tests themselves are CInstance members (src/world/InstanceCollision.cpp).
#pragma once

#include "vm/RealToInt.h"

#include <cmath>
#include <cstdint>

// An instance as the sprite-side mask tests see it: the box sprite and its
// frame, the instance's bounding box and its pose.
struct MaskPose {
    int32_t sprite = -1;
    int32_t frame = 0;
    float left = 0, top = 0, right = 0, bottom = 0;
    float x = 0, y = 0;
    float xScale = 1, yScale = 1;
    float angle = 0;  // degrees
};

// Rectangles and ellipse boxes come ordered (left <= right, top <= bottom)
// and lines clipped to the instance's box with x1 <= x2. `whole` asks for
// the whole-pixel variants (positions and shapes rounded by the caller).
// Unfilled, every sprite answers as one without masks: true, the boxes
// having passed already, and no frame has a mask.
struct SpriteMaskHooks {
    // The frame's mask bytes over the sprite's box, or null.
    const uint8_t* (*frameMask)(int32_t sprite, int32_t frame) = nullptr;
    bool (*hitsPoint)(const MaskPose& pose, float px, float py) = nullptr;
    bool (*hitsRectangle)(const MaskPose& pose, const float rect[4], bool whole) = nullptr;
    bool (*hitsEllipse)(const MaskPose& pose, const float rect[4]) = nullptr;
    bool (*hitsLine)(const MaskPose& pose, const float line[4], bool whole) = nullptr;
};
SpriteMaskHooks& Instance_SpriteMaskHooks();

// A mask over a sprite's box (left, top, right, bottom, inclusive): rows of
// (right - left + 1 + 7) / 8 bytes, the most significant bit first. The
// tests read it once per sample, so it keeps its row size.
struct MaskBits {
    MaskBits(const uint8_t* mask, float left, float top, float right, float bottom)
        : mask(mask), left(left), top(top), right(right), bottom(bottom),
          rowBytes((Real_ToInt64Sat(static_cast<double>(right) - left) + 1 + 7) / 8)
    {
    }
    // Whether sprite pixel (mx, my) (whole numbers) is set: clear outside
    // the box, and for a point that is no number (a scale of 0 maps points
    // to infinity).
    bool Set(double mx, double my) const
    {
        if (!(mx >= left && mx <= right && my >= top && my <= bottom)) return false;
        const int64_t u = static_cast<int64_t>(mx - left), v = static_cast<int64_t>(my - top);
        return (mask[v * rowBytes + u / 8] >> (7 - (u & 7))) & 1;
    }
    const uint8_t* mask;
    double left, top, right, bottom;
    int64_t rowBytes;
};

inline bool Mask_BitSet(const uint8_t* mask, float left, float top, float right, float bottom, double mx, double my)
{
    return MaskBits(mask, left, top, right, bottom).Set(mx, my);
}

// floor(v) without a library call, for the per-sample mapping; values
// beyond +-2^53 (already whole), infinities and NaN come back as they are.
inline double Mask_Floor(double v)
{
    if (!(v > -9.0e15 && v < 9.0e15)) return v;
    const double whole = static_cast<double>(static_cast<int64_t>(v));
    return whole > v ? whole - 1 : whole;
}

// Room offsets from an instance's position to sprite pixels: turned back by
// the image angle (degrees; unturned when `turned` is false), divided by
// the scales and moved by the origin.
struct SpriteMapping {
    SpriteMapping(bool turned, float angle, float xScale, float yScale, float originX, float originY)
        : xScale(xScale), yScale(yScale), originX(originX), originY(originY)
    {
        if (!turned) return;
        const float radians = -angle * 3.1415927f / 180.0f;
        c = std::cos(radians), s = std::sin(radians);
    }
    void Map(double dx, double dy, double* lx, double* ly) const
    {
        *lx = (dx * c + dy * s) / xScale + originX;
        *ly = (dy * c - dx * s) / yScale + originY;
    }
    double c = 1, s = 0;
    double xScale, yScale, originX, originY;
};
