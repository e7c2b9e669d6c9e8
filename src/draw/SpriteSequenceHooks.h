// A sprite's own sequence: the block a data-file sprite carries, or what
// texturegroup_add makes when a definition has "messages" or "frame_info".
// Built by the sequences subsystem, which fills this record when it starts.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One broadcast-message keyframe: all the messages at one frame.
struct SpriteSequenceMessages {
    float frame = 0;
    std::vector<std::string> messages;
};

// One sprite-frames keyframe: the image shown from `frame` for `duration`.
struct SpriteSequenceFrame {
    float frame = 0;
    float duration = 0;
    int32_t imageIndex = 0;
};

// What the sequence is made from. `frames` always holds the track's
// keyframes: the definition's frame-info entries, or one per sprite frame.
struct SpriteSequenceDefinition {
    int32_t spriteIndex = -1;
    float playbackSpeed = 30;
    int32_t playbackSpeedType = 0;
    float length = 0;  // the sprite's frame count
    int32_t originX = 0, originY = 0;
    int32_t width = 0, height = 0;
    std::vector<SpriteSequenceMessages> messages;
    std::vector<SpriteSequenceFrame> frames;
};

class CSprite;
struct WadChunk;

// Unfilled: the definition is parsed and checked only, the data file's
// block is not read, and no sprite gets a sequence.
struct SpriteSequenceHooks {
    // Makes the sequence, links it to the sprite and keeps it alive.
    void (*attach)(const SpriteSequenceDefinition& definition) = nullptr;
    // Reads the sequence block at the sprite's sequence offset (entry is the
    // sprite's index in the chunk), links it and takes its origin; false,
    // with the load's failure set, when the block is damaged.
    bool (*load)(CSprite* sprite, const WadChunk& chunk, int32_t entry) = nullptr;
};
SpriteSequenceHooks& Sprite_SequenceHooks();
