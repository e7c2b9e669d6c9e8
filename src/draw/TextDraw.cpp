// Text drawing: every glyph of a line one textured quad in the vertex batch
// (or one sprite frame for sprite fonts), lines placed by the alignment of
// the text draw state, SDF passes bracketed around them.
#include "draw/Font.h"
#include "draw/FontEffects.h"
#include "draw/Sprite.h"
#include "draw/TextDraw.h"
#include "draw/TextLayout.h"

#include "core/Colour.h"
#include "gfx/DrawColour.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"
#include "vm/RealToInt.h"

#include <algorithm>
#include <cmath>

namespace {

// Draws strings in layers. Text_DrawAny splits the text into lines, DrawFlat or DrawTurned places
// them by the alignment in g_TextDraw, and Passes repeats the lines for a shadow when the font has
// one. The CFont line methods then walk the glyphs through WalkLine and emit a quad or a sprite
// frame for those that have an image. Flat single-colour lines keep the pen in screen units.
// Transformed and gradient lines keep it in unscaled font units and let LineFrame apply scale and
// rotation, so a scale must not be applied twice.
constexpr float kTextDegToRad = 0.017453292f;
// Degrees. Angles smaller than this count as zero, so the frame keeps an exact cosine of 1 and
// sine of 0 and upright text gets no trigonometric rounding.
constexpr float kTurnThreshold = 0.001f;
constexpr float kMaxDepth = 16000.0f;

// Local line space to the screen: x along the line, y down the line.
struct LineFrame {
    float px, py;
    float cs = 1, sn = 0;
    float sx, sy;

    // Scales along the line's own axes first, then rotates. With y pointing down, a positive angle
    // turns the line counter-clockwise: at 90 degrees and scale 1, local (10, 0) lands at (px, py
    // - 10) and local (0, 10) at (px + 10, py).
    void Map(float lx, float ly, float* x, float* y) const
    {
        *x = px + lx * cs * sx + ly * sn * sy;
        *y = py - lx * sn * sx + ly * cs * sy;
    }
};

LineFrame MakeFrame(float x, float y, float sx, float sy, float angle)
{
    LineFrame f{x, y, 1, 0, sx, sy};
    if (std::fabs(angle) >= kTurnThreshold) {
        const float theta = angle * kTextDegToRad;
        f.cs = std::cos(theta);
        f.sn = std::sin(theta);
    }
    return f;
}

// The four corner colours of a text vertex: the alpha byte truncated and
// clamped, corner ids in the low bits of red and blue when enabled.
void CornerColours(uint32_t colour, float alpha, uint32_t out[4])
{
    // In the corner order of EmitGlyph: top-left 0, top-right the red bit, bottom-right the blue
    // bit, bottom-left both. The order must match the vertex corners.
    static constexpr uint32_t kIds[4] = {0, 0x1u, 0x10000u, 0x10001u};
    const float a = alpha * 255.0f;
    // The range is tested before the cast because converting an out-of-range float to an unsigned
    // integer is undefined. Alpha 0.5 gives 127.5 and so byte 127.
    const uint32_t byte = a > 255.0f ? 255u : (a < 0.0f ? 0u : static_cast<uint32_t>(a));
    for (int i = 0; i < 4; ++i) {
        out[i] = (colour & 0xFFFFFFu) | byte << 24;
        // The mask clears bit 0 of red and bit 0 of blue first, so the id replaces the colour's
        // own low bits instead of mixing with them.
        if (g_DrawColour.cornerIdEnabled) out[i] = (out[i] & 0xFFFEFFFEu) | kIds[i];
    }
}

// The glyph image of a texture font, with the page entry's source position.
struct GlyphPage {
    TexturePage* page = nullptr;
    // Stays 0 without a page entry, where glyph coordinates already count from the texture's own
    // corner.
    float px = 0, py = 0;
};

// False when the font has no texture id, the page is not found or it has no native texture.
// Callers then draw nothing for the line.
bool OpenPage(const CFont& font, GlyphPage* out)
{
    const int32_t id = font.TextureId();
    if (id < 0) return false;
    out->page = GR_Texture_Get(id, false, false, false, true);
    if (!out->page || !out->page->native) return false;
    if (font.tpe) out->px = font.tpe->x, out->py = font.tpe->y;
    return true;
}

// Six vertices of the glyph's quad (corners top-left, top-right,
// bottom-right, bottom-left); false when the batch refused them.
bool EmitGlyph(const GlyphPage& p, const CFontGlyph& g, const float xs[4], const float ys[4], const uint32_t colours[4])
{
    auto* v = static_cast<Vertex24*>(Graphics::AllocVerts(PRIM_TRIANGLELIST, p.page->native, sizeof(Vertex24), 6));
    if (!v) return false;
    // The source is grown by one texel on each side to match the border the callers add to the
    // quad. A glyph at x 10, 8 wide, on an entry at 100 samples texels 109 to 119, which is w + 2
    // wide.
    const float u0 = (p.px + g.x - 1) * p.page->texelWidth, u1 = (p.px + g.x + g.w + 1) * p.page->texelWidth;
    const float v0 = (p.py + g.y - 1) * p.page->texelHeight, v1 = (p.py + g.y + g.h + 1) * p.page->texelHeight;
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    // Two triangles that share the diagonal from top-left to bottom-right.
    static constexpr int kOrder[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
        const int k = kOrder[i];
        v[i] = {us[k], vs[k], colours[k], xs[k], ys[k], g_DrawDepth};
    }
    return true;
}

// Distance by which an SDF glyph's quad is moved left and up. The callers leave the glyph's w and
// h as they are, so this changes the position and not the size.
float Spread(const CFont& f) { return f.sdfEnabled ? static_cast<float>(f.sdfSpread) : 0.0f; }

// What every glyph quad of a texture font's line shares.
struct GlyphPass {
    // Opened once per line, so the page lookup and the colour packing are not repeated for every
    // glyph.
    GlyphPage page;
    uint32_t colours[4];
    float spread;
};

bool OpenPass(const CFont& font, uint32_t colour, float alpha, GlyphPass* out)
{
    if (!OpenPage(font, &out->page)) return false;
    CornerColours(colour, alpha, out->colours);
    out->spread = Spread(font);
    return true;
}

// Walks a line's glyphs: kerning against the previous glyph moves the pen,
// then visit(glyph, pen) runs and the pen advances by the glyph's shift.
// The visitor returns false to end the line.
template <class Visit>
void WalkLine(CFont& font, const uint32_t* codes, float scale, float* pen, Visit&& visit)
{
    // Codes must be non-null and end with 0. The pen is passed to the visitor by reference, which
    // lets item lines add their own spacing on top of the shift.
    const CFontGlyph* previous = nullptr;
    for (const uint32_t* c = codes; *c; ++c) {
        CFontGlyph* g = font.GetGlyph(static_cast<int32_t>(*c), true);
        // A code without a glyph moves nothing and leaves previous alone, so the next glyph kerns
        // against the last one found.
        if (!g) continue;
        // Pairs are stored with the right-hand glyph and looked up by the code of the left-hand
        // one. The amount is in font units, hence the scale. Sprite fonts take no kerning.
        if (previous && g->kerningCount > 0 && font.spriteIndex < 0)
            if (const int16_t* pair = CFontGlyph_FindKerning(previous->code, g)) *pen += pair[1] * scale;
        if (!visit(*g, *pen)) return;
        *pen += g->shift * scale;
        previous = g;
    }
}

// The gradient fractions of each glyph along a line of width w.
struct Gradient {
    uint32_t c1, c2, c3, c4;
    float w;
    float sum = 0;

    // Gives the corners in the order top-left, top-right, bottom-right, bottom-left: the top edge
    // blends c1 to c2, the bottom edge c4 to c3. Calls must follow the glyph order, since sum
    // carries the position along the line. With w 100, sum 25 and advance 10 the glyph spans
    // fractions 0.25 to 0.35.
    void Colours(float advance, uint32_t out[4])
    {
        // A line of zero width takes fraction 0 throughout instead of dividing by zero.
        const float t0 = w != 0 ? sum / w : 0, t1 = w != 0 ? (sum + advance) / w : 0;
        out[0] = Colour_Merge(c1, c2, t0);
        out[1] = Colour_Merge(c1, c2, t1);
        out[2] = Colour_Merge(c4, c3, t1);
        out[3] = Colour_Merge(c4, c3, t0);
        sum += advance;
    }
};

// A glyph through the general textured-rectangle routine: its source grown
// by one texel, at (x, y) with the scale and angle (radians).
void DrawGeneralGlyph(const CFont& font, const CFontGlyph& g, float x, float y, float sx, float sy, float radians,
                      const uint32_t c[4], float alpha)
{
    // With a page entry the glyph position is passed relative to that entry, so the px and py that
    // EmitGlyph adds are not needed here.
    if (font.tpe)
        GR_TPE_DrawGeneral(font.tpe, g.x - 1, g.y - 1, g.w + 2, g.h + 2, x, y, sx, sy, radians, c[0], c[1], c[2], c[3], alpha);
    else
        GR_Texture_DrawGeneral(font.texture, g.x - 1, g.y - 1, g.w + 2, g.h + 2, x, y, sx, sy, radians, c[0], c[1], c[2],
                               c[3], alpha);
}

}  // namespace

// EmitGlyph reads the depth as it writes each vertex, so a change affects the glyphs emitted
// afterwards and not those already in the batch.
void Draw_SetDepth(float z) { g_DrawDepth = std::clamp(z, -kMaxDepth, kMaxDepth); }

// The running total goes back to an integer after every glyph and again after the spacing, so the
// result can differ from StringWidthPrefix, which sums in floats. Null codes measure 0.
int32_t CFont::StringWidth(const uint32_t* codes, float spacing) const
{
    int32_t w = 0;
    if (!codes) return 0;
    uint32_t previous = 0;
    for (const uint32_t* c = codes; *c; ++c) {
        w = Real_ToInt32Sat(static_cast<float>(w) + static_cast<float>(Advance(*c, previous)) * scaleX);
        // Spacing goes between glyphs, so the last one of the line gets none.
        if (c[1]) w = Real_ToInt32Sat(static_cast<float>(w) + spacing);
        previous = *c;
    }
    return w;
}

// Measures at most n codes and stops early at the 0, so a huge n measures the whole line.
float CFont::StringWidthPrefix(const uint32_t* codes, int32_t n, float spacing) const
{
    float w = 0;
    uint32_t previous = 0;
    for (int32_t i = 0; i < n && codes[i]; ++i) {
        w += static_cast<float>(Advance(codes[i], previous)) * scaleX;
        // This looks at the code after the glyph even when that lies beyond n. A word followed by
        // a space therefore includes its trailing spacing, and word widths plus the gaps between
        // them add up to the width of the line.
        if (codes[i + 1]) w += spacing;
        previous = codes[i];
    }
    return w;
}

void CFont::DrawLine(float x, float y, const uint32_t* codes, uint32_t colour, float alpha)
{
    DrawLineForItemOrLine(x, y - static_cast<float>(ascenderOffset) * scaleY, codes, colour, alpha, 0, 0, false);
}

void CFont::DrawLineForItem(float x, float y, const uint32_t* codes, uint32_t colour, float alpha, float charSpacing,
                            float spaceExtra, bool ascenderFlag)
{
    // With the flag set, y moves by the line height less the ascender and its offset, where
    // DrawLine subtracts the ascender offset alone.
    if (ascenderFlag) y += static_cast<float>(lineHeight - ascender - ascenderOffset) * scaleY;
    // A missing sprite leaves the position as it is; the call below looks the sprite up again and
    // draws nothing.
    if (CSprite* s = spriteIndex >= 0 ? Sprite_Get(spriteIndex) : nullptr) {
        x += static_cast<float>(s->originX) * scaleX;
        y += static_cast<float>(s->originY) * scaleY;
    }
    DrawLineForItemOrLine(x, y, codes, colour, alpha, charSpacing, spaceExtra, true);
}

void CFont::DrawLineForItemOrLine(float x, float y, const uint32_t* codes, uint32_t colour, float alpha,
                                  float charSpacing, float spaceExtra, bool item)
{
    if (spriteIndex >= 0) {
        CSprite* sprite = Sprite_Get(spriteIndex);
        if (!sprite) return;
        // The pen is x itself, in screen units, so WalkLine gets scaleX to scale shifts and
        // kerning.
        WalkLine(*this, codes, scaleX, &x, [&](const CFontGlyph& g, float& pen) {
            // In a sprite font the glyph's w holds the frame number, not a width. A space draws no
            // frame but still advances the pen.
            if (g.code != 32)
                sprite->Draw(g.w, pen + g.offset * scaleX, y + g.yoffset * scaleY, scaleX, scaleY, 0, colour, alpha);
            if (item) pen += charSpacing;
            return true;
        });
        return;
    }
    GlyphPass pass;
    if (!OpenPass(*this, colour, alpha, &pass)) return;
    const float s = pass.spread;
    WalkLine(*this, codes, scaleX, &x, [&](const CFontGlyph& g, float& pen) {
        // A glyph without area, such as a typical space, emits no quad yet still gets its spacing
        // below.
        if (g.w * g.h > 0) {
            // The border moves the corner by one screen pixel, outside the scale, while the size
            // grows by two scaled units. With pen 100, offset 2, no spread, scale 2 and w 8, left
            // is 103 and right is 123.
            const float left = pen + (g.offset - s) * scaleX - 1, top = y + (g.yoffset - s) * scaleY - 1;
            const float right = left + (g.w + 2) * scaleX, bottom = top + (g.h + 2) * scaleY;
            const float xs[4] = {left, right, right, left}, ys[4] = {top, top, bottom, bottom};
            // When the batch refuses the vertices the rest of the line is dropped.
            if (!EmitGlyph(pass.page, g, xs, ys, pass.colours)) return false;
        }
        // spaceExtra widens the spaces of justified lines; AlignItem computes it.
        if (item) pen += charSpacing + (g.code == 32 ? spaceExtra : 0);
        return true;
    });
}

void CFont::DrawLineTransformed(float x, float y, const uint32_t* codes, float sx, float sy, float angle,
                                uint32_t colour, float alpha)
{
    const LineFrame f = MakeFrame(x, y, sx, sy, angle);
    // In local units, so the ascender offset is scaled and turned with the line by Map.
    const float ly = -static_cast<float>(ascenderOffset);
    float pen = 0;
    if (spriteIndex >= 0) {
        CSprite* sprite = Sprite_Get(spriteIndex);
        if (!sprite) return;
        // Scale 1 keeps the pen in font units; passing sx here would scale the advance a second
        // time in Map.
        WalkLine(*this, codes, 1.0f, &pen, [&](const CFontGlyph& g, float& lx) {
            float gx, gy;
            f.Map(lx + g.offset, ly + g.yoffset, &gx, &gy);
            if (g.code != 32) sprite->Draw(g.w, gx, gy, sx, sy, angle, colour, alpha);
            return true;
        });
        return;
    }
    GlyphPass pass;
    if (!OpenPass(*this, colour, alpha, &pass)) return;
    const float s = pass.spread;
    WalkLine(*this, codes, 1.0f, &pen, [&](const CFontGlyph& g, float& lx) {
        // Returning true skips the quad but lets the walk go on and advance the pen.
        if (g.w * g.h <= 0) return true;
        // The one-unit border is applied before Map, so it scales and turns with the glyph, unlike
        // in DrawLineForItemOrLine.
        const float l = lx + g.offset - s - 1, t = ly + g.yoffset - s - 1;
        const float r = l + g.w + 2, b = t + g.h + 2;
        float xs[4], ys[4];
        // Every corner is mapped on its own, because a turned quad can't be described by two
        // edges.
        f.Map(l, t, &xs[0], &ys[0]);
        f.Map(r, t, &xs[1], &ys[1]);
        f.Map(r, b, &xs[2], &ys[2]);
        f.Map(l, b, &xs[3], &ys[3]);
        return EmitGlyph(pass.page, g, xs, ys, pass.colours);
    });
}

void CFont::DrawLineColour(float x, float y, const uint32_t* codes, uint32_t c1, uint32_t c2, uint32_t c3,
                           uint32_t c4, float alpha)
{
    // y is passed without the ascender adjustment DrawLine makes, since DrawGradientLine applies
    // that offset itself.
    DrawGradientLine(x, y, codes, scaleX, scaleY, 0, c1, c2, c3, c4, alpha, true);
}

void CFont::DrawLineTransformedColour(float x, float y, const uint32_t* codes, float sx, float sy, float angle,
                                      uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    // sx and sy must already include the font's own scale, as TransformedLine passes them.
    DrawGradientLine(x, y, codes, sx, sy, angle, c1, c2, c3, c4, alpha, false);
}

void CFont::DrawGradientLine(float x, float y, const uint32_t* codes, float sx, float sy, float angle, uint32_t c1,
                             uint32_t c2, uint32_t c3, uint32_t c4, float alpha, bool plain)
{
    CSprite* sprite = spriteIndex >= 0 ? Sprite_Get(spriteIndex) : nullptr;
    if (spriteIndex >= 0 && !sprite) return;
    const LineFrame f = MakeFrame(x, y, sx, sy, angle);
    // Texture glyphs need radians while the sprite call below takes degrees. The threshold matches
    // MakeFrame, so position and rotation agree on what counts as upright.
    const float radians = std::fabs(angle) >= kTurnThreshold ? angle * kTextDegToRad : 0.0f;
    Gradient gradient{c1, c2, c3, c4, static_cast<float>(StringWidth(codes, 0))};
    const float s = sprite ? 0.0f : Spread(*this);
    // Sprite fonts start from the negated sprite origin in both axes, texture fonts from the
    // ascender offset.
    const float ly = sprite ? -static_cast<float>(sprite->originY) : -static_cast<float>(ascenderOffset);
    float pen = sprite ? -static_cast<float>(sprite->originX) : 0.0f;
    WalkLine(*this, codes, 1.0f, &pen, [&](const CFontGlyph& g, float& lx) {
        uint32_t colours[4];
        // Runs before the test for a space, so spaces use up their share of the gradient. The
        // advance is scaled by scaleX and not sx because StringWidth measured the line in that
        // unit; only the ratio matters.
        gradient.Colours(g.shift * scaleX, colours);
        if (sprite && g.code == 32) return true;
        float gx, gy;
        if (sprite) {
            f.Map(lx + g.offset, ly + g.yoffset, &gx, &gy);
            sprite->DrawGeneral(g.w, 0, 0, static_cast<float>(sprite->width), static_cast<float>(sprite->height), gx, gy,
                                sx, sy, angle, colours[0], colours[1], colours[2], colours[3], alpha);
        } else if (g.w * g.h > 0) {
            // The texel border: one screen pixel on a plain line, one local unit when turned.
            const float border = plain ? 0.0f : 1.0f;
            f.Map(lx + g.offset - s - border, ly + g.yoffset - s - border, &gx, &gy);
            // Taken after Map so that it stays one pixel whatever the font scale.
            if (plain) gx -= 1, gy -= 1;
            DrawGeneralGlyph(*this, g, gx, gy, sx, sy, radians, colours, alpha);
        }
        return true;
    });
}

// --- Strings ---------------------------------------------------------------------------------

namespace {

float TextAlpha() { return static_cast<float>(g_DrawColour.drawAlpha) / 255.0f; }
// Drops the top byte, leaving the alpha to be passed separately.
uint32_t DrawColour() { return g_DrawColour.drawColour & 0xFFFFFFu; }

bool HasShadowPass(const CFont& f)
{
    // An applied user shader suppresses the shadow pass.
    return !Font_UserShaderApplied() && f.sdfEnabled && f.effects.effectsEnabled && f.effects.dropShadowEnable;
}

// Runs the shadow pass (when the font has one) and the main pass, each
// bracketed as an SDF pass on SDF fonts; pass(shadow, dx, dy).
template <class Pass>
void Passes(const CFont& font, Pass&& pass)
{
    // The shadow comes first so that the main text is drawn over it. The pass adds the shadow
    // offset itself.
    for (const bool shadow : {true, false}) {
        if (shadow && !HasShadowPass(font)) continue;
        if (font.sdfEnabled) Font_BeginSDFDraw(shadow, nullptr);
        pass(shadow);
        if (font.sdfEnabled) Font_EndSDFDraw();
    }
}

// The line routine for one line of a string.
using LineRoutine = void (*)(CFont& font, float x, float y, const uint32_t* codes, const TextArgs& a);

void PlainLine(CFont& font, float x, float y, const uint32_t* codes, const TextArgs& a)
{
    if (a.gradient) font.DrawLineColour(x, y, codes, a.c1, a.c2, a.c3, a.c4, a.alpha);
    else font.DrawLine(x, y, codes, a.colour, a.alpha);
}

void TransformedLine(CFont& font, float x, float y, const uint32_t* codes, const TextArgs& a)
{
    // Joins the string's scale with the font's, since the transformed line methods don't apply
    // scaleX or scaleY to positions.
    const float sx = a.xscale * font.scaleX, sy = a.yscale * font.scaleY;
    if (a.gradient) font.DrawLineTransformedColour(x, y, codes, sx, sy, a.angle, a.c1, a.c2, a.c3, a.c4, a.alpha);
    else font.DrawLineTransformed(x, y, codes, sx, sy, a.angle, a.colour, a.alpha);
}

void DrawFlat(CFont& font, const TextLineList& list, const TextArgs& a)
{
    // Counts and heights are 64-bit so that lines times a large separation can't overflow.
    const auto lines = static_cast<int64_t>(list.lines.size());
    const int64_t lh = Real_ToInt32Sat(static_cast<float>(font.lineHeight) * font.scaleY);
    // A separation of 0 is a real value and puts the lines on top of each other; a negative one
    // means the line height.
    const int64_t sep = a.sep < 0 ? lh : a.sep;
    // Three lines with line height 20 and separation 30 move up by 40 for middle and 80 for bottom
    // in one colour, and by 45 and 90 with a gradient.
    float y = a.y;
    // The colour forms have no separate first-line height.
    if (g_TextDraw.valign == 1) y -= static_cast<float>(a.gradient ? lines * sep / 2 : lh / 2 + (lines - 1) * sep / 2);
    if (g_TextDraw.valign == 2) y -= static_cast<float>(a.gradient ? lines * sep : lh + (lines - 1) * sep);
    Passes(font, [&](bool shadow) {
        // Here the shadow offset is in screen pixels; DrawTurned scales and turns it.
        const float ox = shadow ? font.effects.dropShadowOffsetX : 0, oy = shadow ? font.effects.dropShadowOffsetY : 0;
        for (int64_t i = 0; i < lines; ++i) {
            const uint32_t* codes = list.Text(list.lines[static_cast<size_t>(i)]);
            // An empty line draws nothing but keeps its place, because y is computed from the
            // index.
            if (!*codes) continue;
            float dx = 0;
            // Integer division keeps the shift whole: a width of 15 moves the line by 7.
            if (g_TextDraw.halign == 1) dx = static_cast<float>(-(font.StringWidth(codes, 0) / 2));
            if (g_TextDraw.halign == 2) dx = -static_cast<float>(font.StringWidth(codes, 0));
            PlainLine(font, a.x + dx + ox, y + static_cast<float>(i * sep) + oy, codes, a);
        }
    });
}

void DrawTurned(CFont& font, const TextLineList& list, const TextArgs& a)
{
    const auto lines = static_cast<float>(list.lines.size());
    const int64_t lh = Real_ToInt32Sat(static_cast<float>(font.lineHeight) * font.scaleY);
    const float sep = static_cast<float>(a.sep < 0 ? lh : a.sep);
    const float theta = a.angle * kTextDegToRad;
    // The vector from one line to the next, which is the line's own downward direction. At 90
    // degrees it is (yscale * sep, 0), so lines follow each other to the right.
    const float stepX = std::sin(theta) * a.yscale * sep, stepY = std::cos(theta) * a.yscale * sep;
    float x = a.x, y = a.y;
    // Counted in line steps: three lines go back 1.5 steps for middle and 3 for bottom, with no
    // separate first-line height.
    const float back = g_TextDraw.valign == 1 ? lines * 0.5f : (g_TextDraw.valign == 2 ? lines : 0.0f);
    x -= back * stepX, y -= back * stepY;
    const float sx = a.xscale * font.scaleX, sy = a.yscale * font.scaleY;
    Passes(font, [&](bool shadow) {
        const LineFrame f = MakeFrame(x, y, sx, sy, a.angle);
        float ox = x, oy = y;
        if (shadow) f.Map(font.effects.dropShadowOffsetX, font.effects.dropShadowOffsetY, &ox, &oy);
        for (size_t i = 0; i < list.lines.size(); ++i) {
            const uint32_t* codes = list.Text(list.lines[i]);
            if (!*codes) continue;
            float shift = 0;
            // StringWidth already includes the font's scaleX, so only the string's xscale is
            // applied here.
            if (g_TextDraw.halign == 1) shift = -(static_cast<float>(font.StringWidth(codes, 0)) * a.xscale * 0.5f);
            if (g_TextDraw.halign == 2) shift = -(static_cast<float>(font.StringWidth(codes, 0)) * a.xscale);
            // Scale 1 because shift is already a finished length; the frame only turns it along
            // the line.
            const LineFrame lf = MakeFrame(ox + static_cast<float>(i) * stepX, oy + static_cast<float>(i) * stepY, 1, 1, a.angle);
            float lx, ly;
            lf.Map(shift, 0, &lx, &ly);
            TransformedLine(font, lx, ly, codes, a);
        }
    });
}

}  // namespace

void Text_DrawAny(const TextArgs& args)
{
    // Resolved before the split, because Text_SplitLines reads the current font from g_TextDraw
    // directly.
    CFont* font = Font_Resolve();
    TextLineList list;
    Text_SplitLines(args.text, args.width, &list);
    // Null and empty text end here, as does text whose first glyph doesn't fit the width.
    if (list.lines.empty()) return;
    if (args.transformed) DrawTurned(*font, list, args);
    else DrawFlat(*font, list, args);
}

void Text_Draw(float x, float y, const char* text, int32_t sep, int32_t width)
{
    TextArgs a;
    a.x = x, a.y = y, a.text = text, a.sep = sep, a.width = width;
    a.colour = DrawColour(), a.alpha = TextAlpha();
    Text_DrawAny(a);
}
