/*
 * Packs a script colour and an alpha into four vertex words, and keeps the current draw colour
 * with its alpha in the top byte. White has two cached arrays, rebuilt when the alpha moves by
 * more than 0.0001; other colours overwrite one scratch array.
 */
#include "gfx/DrawColour.h"

#include <cmath>

DrawColourState g_DrawColour;

namespace {

uint32_t AlphaByte(float alpha)
{
    const float scaled = std::trunc(alpha * 255.0f);
    if (scaled > 255.0f) return 0xFF000000u;
    if (!(scaled >= 0.0f)) return 0;  // negative or NaN
    return static_cast<uint32_t>(scaled) << 24;
}

void FillCorners(uint32_t* out, uint32_t word)
{
    // Bits 0 and 16 are given up to carry the corner number: white 0xFFFFFFFF becomes 0xFFFEFFFE
    // at corner 0 and 0xFFFEFFFF at corner 1.
    const uint32_t c = word & 0xFFFEFFFEu;
    out[0] = c;
    out[1] = c | 0x1u;
    out[2] = c | 0x10000u;
    out[3] = c | 0x10001u;
}

}  // namespace

const uint32_t* Draw_GetVertexColours(int32_t colour, float alpha)
{
    DrawColourState& s = g_DrawColour;
    const uint32_t rgb = static_cast<uint32_t>(colour) & 0xFFFFFFu;
    if (rgb == 0xFFFFFFu) {
        if (std::fabs(alpha - s.lastWhiteAlpha) > 0.0001f) {
            s.lastWhiteAlpha = alpha;
            const uint32_t word = AlphaByte(alpha) | 0xFFFFFFu;
            // Both arrays are refreshed together, so toggling cornerIdEnabled never exposes an old
            // alpha.
            for (uint32_t& w : s.whiteColours) w = word;
            FillCorners(s.whiteCornerColours, word);
        }
        return s.cornerIdEnabled ? s.whiteCornerColours : s.whiteColours;
    }
    const uint32_t word = AlphaByte(alpha) | rgb;
    if (s.cornerIdEnabled) {
        FillCorners(s.scratchColours, word);
    } else {
        for (uint32_t& w : s.scratchColours) w = word;
    }
    return s.scratchColours;
}

void Draw_SetColour(int32_t colour)
{
    g_DrawColour.drawColour = (g_DrawColour.drawAlpha << 24) | (static_cast<uint32_t>(colour) & 0xFFFFFFu);
}

void Draw_SetAlpha(float alpha)
{
    const float clamped = alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha);
    // Truncation makes 0.5 into 127, which Draw_GetAlpha returns as about 0.498.
    g_DrawColour.drawAlpha = static_cast<uint32_t>(std::trunc(clamped * 255.0f));
    g_DrawColour.drawColour = (g_DrawColour.drawColour & 0xFFFFFFu) | (g_DrawColour.drawAlpha << 24);
}

float Draw_GetAlpha()
{
    return static_cast<float>(g_DrawColour.drawAlpha) / 255.0f;
}
