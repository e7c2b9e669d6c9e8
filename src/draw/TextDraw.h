// Drawing strings with the current font: split into lines, placed by the
// text draw state's alignment, each line drawn glyph by glyph. Colours are
// 0xBBGGRR, alpha 0..1, angles in degrees; sep and width negative for the
// defaults (line height, no wrap). Main thread only.
#pragma once

#include <cstdint>

struct TextArgs {
    float x = 0, y = 0;
    const char* text = nullptr;
    int32_t sep = -1, width = -1;
    bool transformed = false;
    float xscale = 1, yscale = 1, angle = 0;
    bool gradient = false;  // four corner colours in place of one
    uint32_t colour = 0xFFFFFF;
    uint32_t c1 = 0, c2 = 0, c3 = 0, c4 = 0;
    float alpha = 1;
};

// Every form of the draw_text family.
void Text_DrawAny(const TextArgs& args);
// draw_text with the draw colour and alpha.
void Text_Draw(float x, float y, const char* text, int32_t sep, int32_t width);
// The depth every text vertex takes, clamped to -16000..16000.
void Draw_SetDepth(float z);
