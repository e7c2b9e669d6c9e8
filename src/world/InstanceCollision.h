// What the instance collision tests ask of a sprite's precise masks, which
// sit with the sprites above the world: drawing fills the hook record. The
// tests themselves are CInstance members (src/world/InstanceCollision.cpp).
#pragma once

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

// Whether sprite pixel (mx, my) (whole numbers) is set in a mask over the
// sprite's box (left, top, right, bottom, inclusive): rows of
// (right - left + 1 + 7) / 8 bytes, the most significant bit first. Clear
// outside the box, and for a point that is no number (a scale of 0 maps
// points to infinity).
bool Mask_BitSet(const uint8_t* mask, float left, float top, float right, float bottom, double mx, double my);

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
