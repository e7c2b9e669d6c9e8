// What one block of track text is drawn with: the text, font, colour and
// alpha, the frame it is laid out in and its spacing. Filled by layer text
// elements and by sequence text tracks.
#pragma once

#include <cstdint>

struct FontEffects;

struct TextTrackSettings {
    const char* text = nullptr;
    int32_t font = -1;
    uint32_t colour = 0xFFFFFF;
    float alpha = 1;
    int32_t frameWidth = -1, frameHeight = -1;  // -1: no frame
    uint32_t alignment = 0;                     // horizontal in the low byte, vertical in the next
    bool wrap = false;
    float charSpacing = 0, lineSpacing = 0, paragraphSpacing = 0;
    bool fromSequence = false;
    // A text track's own effects (SDF fonts); null: the font's.
    const FontEffects* effects = nullptr;
};
