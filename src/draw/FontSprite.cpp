// Fonts built from the frames of a sprite: one glyph per frame for the
// codes of a mapping string, drawn frame by frame through the sprite.
#include "draw/Font.h"
#include "draw/Sprite.h"
#include "draw/VectorSprite.h"

#include "core/UTF8.h"
#include "draw/TextLayout.h"
#include "gfx/TextureTable.h"
#include "vm/RealToInt.h"

#include <algorithm>
#include <cmath>

namespace {

// A vector frame's stored bounds: the first layout's frame record, the
// second layout's shape of that frame (none: empty bounds).
VectorBounds VectorFrameBounds(const VectorSpriteData& v, int32_t kind, int32_t frame)
{
    // A negative frame turns into a huge unsigned value and fails the size tests below.
    const auto at = static_cast<size_t>(frame);
    if (kind == SPRITE_VECTOR) return at < v.frames.size() ? v.frames[at].bounds : VectorBounds{};
    if (at >= v.frameShapes.size()) return {};
    const auto shape = static_cast<size_t>(v.frameShapes[at]);
    return shape < v.shapes.size() ? v.shapes[shape].bounds : VectorBounds{};
}

// The frame's opaque columns (a vector frame's bounds) when proportional,
// else the whole width.
void Extent(const CSprite& s, int32_t frame, bool proportional, float* left, float* right)
{
    *left = 0;
    *right = static_cast<float>(s.width);
    // The full width set above stands for every case that finds no narrower extent, including a
    // missing page entry or absent vector data.
    if (!proportional || frame >= s.frameCount) return;
    if (s.kind == SPRITE_BITMAP || s.kind == SPRITE_SKELETON) {
        const TPE* e = static_cast<size_t>(frame) < s.tpes.size() ? s.tpes[static_cast<size_t>(frame)] : nullptr;
        if (!e) return;
        *left = e->xOffset;
        *right = static_cast<float>(e->xOffset + e->cropWidth);
    } else if (s.vector) {
        const VectorBounds bounds = VectorFrameBounds(*s.vector, s.kind, frame);
        *left = bounds.minX;
        *right = bounds.maxX;
    }
}

}  // namespace

// Characters are appended by encoded length, so the buffer needs no terminator. First 65 with
// count 3 gives "ABC"; a count of zero or less gives an empty string.
std::string Font_ConsecutiveMapping(int32_t first, int32_t count)
{
    std::string mapping;
    char buffer[8];
    for (int32_t i = 0; i < count; ++i) mapping.append(buffer, static_cast<size_t>(UTF8_EncodeChar(buffer, static_cast<uint32_t>(first + i))));
    return mapping;
}

// Returns a new font that the caller owns, never null. A missing sprite, or one without page
// entries, is reported by loaded being false, which callers must test before using the font.
CFont* Font_CreateFromSprite(int32_t spriteIndex, const char* mapping, bool proportional, int32_t separation)
{
    auto* font = new CFont();
    const CSprite* s = Sprite_Get(spriteIndex);
    if (!s || s->tpes.empty()) {
        font->loaded = false;
        return font;
    }
    font->name = s->name ? s->name : "";
    font->spriteIndex = spriteIndex;
    std::vector<uint32_t> codes;
    Text_Decode(mapping ? mapping : "", &codes);
    // The last decoded entry gets no frame. This relies on Text_Decode producing at least one
    // entry even for an empty mapping.
    codes.pop_back();
    // The shorter of the two lists decides: 10 frames with 4 codes make 4 glyphs, and surplus
    // codes get none.
    const auto n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(std::max(s->frameCount, 0)), codes.size()));
    std::vector<GlyphSpec> specs(static_cast<size_t>(n));
    int16_t widest = 0;
    bool hasSpace = false;
    for (int32_t l = 0; l < n; ++l) {
        CFontGlyph& g = specs[static_cast<size_t>(l)].glyph;
        float left, right;
        Extent(*s, l, proportional, &left, &right);
        g.code = static_cast<uint16_t>(codes[static_cast<size_t>(l)]);
        // For sprite fonts w holds the frame number, not a width. SetOwnedGlyphs reorders the
        // glyphs by code, so the position in the list could not serve to find the frame.
        g.w = static_cast<int16_t>(l);
        g.h = static_cast<int16_t>(s->height);
        // Opaque columns from 3 to 13 with separation 2 give a shift of 12 and an offset of -3,
        // which cancels the blank columns on the left.
        g.shift = static_cast<int16_t>(Real_ToInt32Sat(right - left + static_cast<float>(separation)));
        g.offset = static_cast<int16_t>(-Real_ToInt32Sat(left));
        if (g.code == 32) hasSpace = true;
        else widest = std::max(widest, g.shift);
    }
    // A mapping without a space gets one as wide as the widest other glyph, separation included.
    // Its w is n, the number after the last mapped frame.
    if (!hasSpace) {
        GlyphSpec space;
        space.glyph.code = 32;
        space.glyph.w = static_cast<int16_t>(n);
        space.glyph.h = static_cast<int16_t>(s->height);
        space.glyph.shift = widest;
        specs.push_back(space);
    }
    font->SetOwnedGlyphs(std::move(specs));
    font->lineHeight = font->LargestGlyphHeight();
    // The glyphs are sorted by now, so the front one has the lowest code, often the added space.
    font->first = font->glyphCount ? font->glyphs.front()->code : 0;
    font->last = font->first + font->glyphCount;
    return font;
}

// A font that failed to build needs no handling here: Font_AddToTable deletes it and returns -1.
int32_t Font_AddSpriteExt(int32_t sprite, const char* mapping, bool proportional, int32_t separation)
{
    return Font_AddToTable(Font_CreateFromSprite(sprite, mapping, proportional, separation));
}

int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation)
{
    const std::string mapping = Font_ConsecutiveMapping(first, Sprite_GetFrameCount(sprite));
    return Font_AddSpriteExt(sprite, mapping.c_str(), proportional, separation);
}

// The new font is built before the old one is touched, so an unusable sprite returns false and
// leaves the slot as it was.
bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation)
{
    if (index < 0 || index >= Font_Count()) return false;
    const std::string mapping = Font_ConsecutiveMapping(first, Sprite_GetFrameCount(sprite));
    CFont* font = Font_CreateFromSprite(sprite, mapping.c_str(), proportional, separation);
    if (!font->loaded) {
        delete font;
        return false;
    }
    Font_ReplaceInTable(index, font);
    return true;
}
