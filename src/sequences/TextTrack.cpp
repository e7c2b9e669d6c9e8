// The text track's drawer.
#include "sequences/TextTrack.h"

#include "sequences/TextTrackClip.h"

#include "draw/Font.h"
#include "draw/FontEffects.h"
#include "draw/TextLayout.h"
#include "gfx/DrawColour.h"
#include "vm/RealToInt.h"

#include <algorithm>

namespace {

// An index that names no font draws with the built-in one.
int32_t UsableFont(int32_t index) { return Font_Exists(index) ? index : -1; }

void SetColourAndAlpha(uint32_t colour, uint32_t alphaByte)
{
    g_DrawColour.drawAlpha = alphaByte;
    g_DrawColour.drawColour = alphaByte << 24 | (colour & 0xFFFFFFu);
}

uint32_t AlphaByte(float alpha)
{
    return static_cast<uint32_t>(Real_ToInt32Sat(std::clamp(alpha, 0.0f, 1.0f) * 255.0f));
}

// A wrapped text wider or taller than its frame (beyond two pixels) is
// clipped to it; a text without a frame (-1) is not clipped to nothing.
bool Overflows(const TextTrackSettings& s, float width, float height)
{
    if (!s.wrap || s.frameWidth < 0 || s.frameHeight < 0) return false;
    return width > static_cast<float>(s.frameWidth) + 2 || height > static_cast<float>(s.frameHeight) + 2;
}

void DrawLines(CFont* font, const TextLineList& list, const TextTrackSettings& s, float dx, float dy)
{
    const float alpha = static_cast<float>(g_DrawColour.drawAlpha) / 255.0f;
    for (const TextLine& line : list.lines)
        if (*list.Text(line) != 0)
            font->DrawLineForItem(line.x + dx, line.y + dy, list.Text(line), g_DrawColour.drawColour, alpha,
                                  s.charSpacing, line.spaceExtra, s.fromSequence);
}

// The shadow pass (SDF fonts whose effects cast a drop shadow, with no
// user shader in force) and the main pass.
void DrawPasses(CFont* font, const TextLineList& list, const TextTrackSettings& s)
{
    const FontEffects& effects = s.effects ? *s.effects : font->effects;
    const bool sdf = font->sdfEnabled;
    const bool shadow = sdf && !Font_UserShaderApplied() && effects.effectsEnabled && effects.dropShadowEnable;
    for (int pass = shadow ? 0 : 1; pass < 2; ++pass) {
        const bool shadowPass = pass == 0;
        if (sdf) Font_BeginSDFDraw(shadowPass, s.effects);
        DrawLines(font, list, s, shadowPass ? effects.dropShadowOffsetX : 0, shadowPass ? effects.dropShadowOffsetY : 0);
        if (sdf) Font_EndSDFDraw();
    }
}

}  // namespace

void SequenceTrack_DrawText(const TextTrackSettings& s)
{
    const int32_t savedFont = g_TextDraw.drawFont;
    const uint32_t savedColour = g_DrawColour.drawColour;
    const uint32_t savedAlpha = g_DrawColour.drawAlpha;
    g_TextDraw.drawFont = UsableFont(s.font);
    CFont* font = Font_Resolve();
    SetColourAndAlpha(s.colour, AlphaByte(s.alpha));

    TextLineList list;
    float width = 0, height = 0;
    Text_LayoutItem(s.text, &list, s.frameWidth, s.frameHeight, s.alignment, s.wrap, s.charSpacing, s.lineSpacing,
                    s.paragraphSpacing, &width, &height);
    const bool clipped = Overflows(s, width, height);
    if (clipped) TextTrackClip_Begin(s.frameWidth, s.frameHeight);
    DrawPasses(font, list, s);
    if (clipped) TextTrackClip_End(s.frameWidth, s.frameHeight);

    g_TextDraw.drawFont = UsableFont(savedFont);
    Font_Resolve();
    SetColourAndAlpha(savedColour, AlphaByte(static_cast<float>(savedAlpha) / 255.0f));
}
