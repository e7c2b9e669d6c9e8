// What sprites ask of the skeletons of skeleton sprites (kind 2), which the
// skeleton subsystem fills when it starts. Unfilled: no skeleton is read,
// skeleton sprites have one frame, no box of their own and draw nothing.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CSprite;

struct SpriteSkeletonHooks {
    // Reads the skeleton block that follows the page entry list (`size`
    // bytes to the chunk's end) into the sprite's skeleton; a skeleton that
    // does not load is reported and the sprite kept without one.
    void (*load)(CSprite* sprite, const char* name, const uint8_t* block, size_t size) = nullptr;
    // Frees the sprite's skeleton.
    void (*free)(CSprite* sprite) = nullptr;
    // A ".json" file with its ".atlas" into the sprite; false when nothing
    // usable was read. A job id of 0 or more (and no sprite) starts the
    // background load of the sprite load job instead, which keeps the
    // skeleton until the sprite is completed; false when it did not start.
    bool (*loadFile)(CSprite* sprite, const char* path, int32_t jobId) = nullptr;
    // Hands a background-loaded skeleton to the sprite, its pages given
    // their textures (main thread, manager's lock held).
    bool (*setupAsync)(CSprite* sprite, int32_t jobId) = nullptr;
    void (*draw)(CSprite* sprite, float index, float x, float y, float xScale, float yScale, float angle,
                 uint32_t colour, float alpha) = nullptr;
    // Frames of the first animation at the sprite's frame rate.
    int32_t (*frameCount)(const CSprite* sprite) = nullptr;
    // The union of the skeleton's region and mesh vertices (left, top,
    // right, bottom); false when nothing contributes.
    bool (*bounds)(const CSprite* sprite, float box[4]) = nullptr;
    // The texture ids of the skeleton's atlas pages in atlas order, -1 for a
    // page without a texture.
    void (*pageTextures)(const CSprite* sprite, std::vector<int32_t>* ids) = nullptr;
};
SpriteSkeletonHooks& Sprite_SkeletonHooks();
