// The process-wide draw colour and alpha, and the per-corner vertex colours
// every quad drawer takes from them (0xAABBGGRR words). The script built-ins
// that set and read it live with the drawing subsystem. Main thread only.
#pragma once

#include <cstdint>

struct DrawColourState {
    uint32_t drawColour = 0xFF000000u;
    uint32_t drawAlpha = 255;
    float lastWhiteAlpha = 1.0f;
    uint32_t whiteColours[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t whiteCornerColours[4] = {0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
    uint32_t scratchColours[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    bool cornerIdEnabled = false;
};
extern DrawColourState g_DrawColour;

// Four corner colours (top-left, top-right, bottom-right, bottom-left) for a
// script colour (low 24 bits) at an alpha of 0..1; valid until the next call.
const uint32_t* Draw_GetVertexColours(int32_t colour, float alpha);
// Sets the colour (low 24 bits) keeping the alpha, and the alpha (0..1, truncated to a byte).
void Draw_SetColour(int32_t colour);
void Draw_SetAlpha(float alpha);
// The current draw alpha as 0..1.
float Draw_GetAlpha();
