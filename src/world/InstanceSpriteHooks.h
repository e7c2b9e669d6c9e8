// What instances ask of the sprite table, which sits above the world: the
// size, origin, box, frames and playback speed of a sprite. Unfilled, no sprite exists:
// boxes shrink to the instance's position and counts are 0.
#pragma once

#include <cstdint>

struct SpriteShape {
    int32_t width = 0, height = 0;
    int32_t originX = 0, originY = 0;
    float bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
    int32_t frameCount = 0;
    int32_t kind = 0;           // 2: skeletal
    int32_t collisionKind = 0;  // 1: precise mask
    float playbackSpeed = 30.0f;
    int32_t playbackSpeedType = 0;  // 1: frames per game frame, else frames per second
    bool ownShape = false;          // its box under a scale comes from the hooks' scaledBox (a nine-slice's stretch)
};

// The frames an instance's image index runs through; a skeletal sprite has
// none of its own (its instance's animation counts, CInstance::GetImageCount).
inline float SpriteShape_ImageCount(const SpriteShape& s)
{
    return s.kind == 2 ? 0.0f : static_cast<float>(s.frameCount);
}

struct InstanceSpriteHooks {
    // False when the index names no sprite.
    bool (*shape)(int32_t sprite, SpriteShape* out) = nullptr;
    // The box of a sprite with a shape of its own under the scales, relative
    // to the instance's position: left, top, right, bottom.
    void (*scaledBox)(int32_t sprite, float xScale, float yScale, float box[4]) = nullptr;
};
InstanceSpriteHooks& Instance_SpriteHooks();

// The sprite's shape; false (out untouched) when there is none.
bool Instance_SpriteShape(int32_t sprite, SpriteShape* out);

// The last sprite's shape and playback step looked up by a walk over many
// instances, so that a run of instances of one sprite looks it up once.
// The walk forgets it whenever a script may have run (and changed a sprite
// or the game speed).
struct SpriteShapeMemo {
    int32_t sprite = -1;
    bool known = false;  // sprite, found, shape and step hold
    bool found = false;
    SpriteShape shape;
    float step = 0;  // the frames one step advances, by the playback speed
    void Forget() { known = false; }
};
