// The sequence a sprite made by texturegroup_add gets when its definition
// has "messages" or "frame_info": built by the sequences subsystem, which
// fills this record when it starts. Main thread only.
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

// Unfilled: the definition is parsed and checked only; the sprite gets no
// sequence.
struct SpriteSequenceHooks {
    // Makes the sequence, links it to the sprite and keeps it alive.
    void (*attach)(const SpriteSequenceDefinition& definition) = nullptr;
};
SpriteSequenceHooks& Sprite_SequenceHooks();
