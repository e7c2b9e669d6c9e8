// The text track's drawer.
#include "sequences/TextTrack.h"

#include "draw/Font.h"
#include "draw/TextLayout.h"
#include "gfx/DrawColour.h"

#include <algorithm>

namespace {

// An index that names no font draws with the built-in one.
int32_t UsableFont(int32_t index) { return Font_Exists(index) ? index : -1; }

void SetColourAndAlpha(uint32_t colour, uint32_t alphaByte)
{
    g_DrawColour.drawAlpha = alphaByte;
    g_DrawColour.drawColour = alphaByte << 24 | (colour & 0xFFFFFFu);
}

}  // namespace

void SequenceTrack_DrawText(const TextTrackSettings& s)
{
    const int32_t savedFont = g_TextDraw.drawFont;
    const uint32_t savedColour = g_DrawColour.drawColour;
    const uint32_t savedAlpha = g_DrawColour.drawAlpha;
    g_TextDraw.drawFont = UsableFont(s.font);
    CFont* font = Font_Resolve();
    SetColourAndAlpha(s.colour, static_cast<uint32_t>(std::clamp(s.alpha, 0.0f, 1.0f) * 255.0f));

    TextLineList list;
    float width = 0, height = 0;
    Text_LayoutItem(s.text, &list, s.frameWidth, s.frameHeight, s.alignment, s.wrap, s.charSpacing, s.lineSpacing,
                    s.paragraphSpacing, &width, &height);
    const float alpha = static_cast<float>(g_DrawColour.drawAlpha) / 255.0f;
    for (const TextLine& line : list.lines)
        if (*list.Text(line) != 0)
            font->DrawLineForItem(line.x, line.y, list.Text(line), g_DrawColour.drawColour, alpha, s.charSpacing,
                                  line.spaceExtra, s.fromSequence);

    g_TextDraw.drawFont = UsableFont(savedFont);
    SetColourAndAlpha(savedColour, savedAlpha);
}
