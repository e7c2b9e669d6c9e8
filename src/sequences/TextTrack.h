// The text track's drawer: one laid-out block of text in the current world
// transform, for sequence text tracks and layer text elements. The least
// form: the draw font, colour and alpha set for the call and restored,
// the text laid out in its frame and each line drawn once (frame clipping
// and font effects come with the sequence player).
#pragma once

#include <cstdint>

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
};

void SequenceTrack_DrawText(const TextTrackSettings& s);
