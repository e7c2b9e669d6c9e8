// sprite_get_info: a new struct describing a sprite asset, and what it
// reads of the sprite's sequence and skeleton. Main thread only.
#pragma once

#include <cstdint>

class CScriptObject;
class CSprite;

// Filled by the sequence and skeleton subsystems once they load a sprite's
// sequence or skeleton asset. Unfilled: no sprite has a loaded sequence
// (its own playback speed counts, "messages" and "frame_info" are
// undefined) and no skeleton asset (no skeleton members).
struct SpriteInfoHooks {
    // True when the sprite's sequence is loaded; its playback speed and type.
    bool (*sequenceSpeed)(const CSprite& sprite, float* speed, int32_t* type) = nullptr;
    // Adds "messages", then "frame_info", of the loaded sequence.
    void (*addSequenceMembers)(CScriptObject* info, const CSprite& sprite) = nullptr;
    // Adds the atlas, animation, skin, bone and slot members when the
    // sprite's skeleton asset exists.
    void (*addSkeletonMembers)(CScriptObject* info, const CSprite& sprite) = nullptr;
};
SpriteInfoHooks& Sprite_InfoHooks();

void Draw_RegisterSpriteInfoFunctions();
