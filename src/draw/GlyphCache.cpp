// Rendering FreeType glyphs into a font's cache texture on demand.
#include "draw/GlyphCache.h"
#include "draw/Font.h"

#include "core/DebugConsole.h"
#include "gfx/Texture.h"
#include "gfx/VertexBatch.h"
#include "world/FrameSpans.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// White with zero alpha, so that filtering at a glyph's edge blends only the alpha and does not
// darken the colour.
constexpr uint32_t kClearTexel = 0x00FFFFFFu;

// FreeType measures in 1/64 pixel: 64 gives 1 and 65 gives 2.
int32_t CeilPixels(FT_Pos v) { return static_cast<int32_t>(std::ceil(static_cast<double>(v) / 64.0)); }

// The rendered glyph of the code in the face's slot; false when the load or
// the first render failed.
bool Render(FT_Face face, const CFont& font, uint32_t code, bool sdf)
{
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, code), FT_LOAD_DEFAULT)) return false;
    if (FT_Render_Glyph(face->glyph, font.antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO)) return false;
    // The distance field is made from the bitmap rendered just above.
    if (sdf) FT_Render_Glyph(face->glyph, FT_RENDER_MODE_SDF);
    return true;
}

uint8_t Coverage(const FT_Bitmap& b, const uint8_t* row, uint32_t x)
{
    // Packed modes put the leftmost pixel in the highest bits: mono x = 10 tests 0x20 of byte 1.
    // The factors 85 and 17 stretch the top values 3 and 15 to 255.
    switch (b.pixel_mode) {
    case FT_PIXEL_MODE_MONO: return row[x >> 3] & (0x80 >> (x & 7)) ? 255 : 0;
    case FT_PIXEL_MODE_GRAY: case FT_PIXEL_MODE_LCD: case FT_PIXEL_MODE_LCD_V: return row[x];
    case FT_PIXEL_MODE_GRAY2: return static_cast<uint8_t>((row[x >> 2] >> (6 - 2 * (x & 3)) & 3) * 85);
    case FT_PIXEL_MODE_GRAY4: return static_cast<uint8_t>((row[x >> 1] >> (4 - 4 * (x & 1)) & 15) * 17);
    default: return 0;
    }
}

}  // namespace

FontGlyphCache::~FontGlyphCache()
{
    if (face) FT_Done_Face(face);
}

void FontGlyphCache::Clear()
{
    // Queued quads still refer to the current layout, so they are drawn before cells are given out
    // again.
    Graphics::Flush();
    // Position (-1, -1) means not cached. It makes Use replace the font's slot pointer before
    // reading it, which matters because the slots are destroyed next.
    for (const auto& s : slots)
        if (s->glyph) s->glyph->x = s->glyph->y = -1;
    slots.clear();
    head = tail = nullptr;
    slotCount = 0;
    if (cellContentWidth <= 0 || cellContentHeight <= 0) return;
    const int32_t cellW = cellContentWidth + 2 * padX, cellH = cellContentHeight + 2 * padY;
    // A 256 x 256 texture with 20 x 30 content and padding 1 has 22 x 32 cells, so 8 x 11 = 88
    // slots. At least one slot is made even if no cell fits; AddGlyph detects that case.
    slotCount = std::max(1, (height / cellH) * (width / cellW));
    int32_t x = padX, y = padY;
    for (int32_t i = 0; i < slotCount; ++i) {
        auto slot = std::make_unique<GlyphCacheSlot>();
        slot->x = x, slot->y = y;
        slot->prev = tail;
        if (tail) tail->next = slot.get();
        else head = slot.get();
        tail = slot.get();
        slots.push_back(std::move(slot));
        x += cellW;
        if (x > width - padX - cellContentWidth) x = padX, y += cellH;
    }
}

void FontGlyphCache::Measure(CFontGlyph* glyph) const
{
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, glyph->code), FT_LOAD_DEFAULT) != 0) return;
    const FT_Glyph_Metrics& m = face->glyph->metrics;
    glyph->w = static_cast<int16_t>(CeilPixels(m.width));
    // The height runs from the ascender line down to the glyph's bottom, so it includes the gap
    // above the glyph.
    glyph->h = static_cast<int16_t>(CeilPixels(face->size->metrics.ascender + m.height - m.horiBearingY));
    glyph->shift = static_cast<int16_t>(CeilPixels(face->glyph->advance.x));
    glyph->offset = static_cast<int16_t>(CeilPixels(m.horiBearingX));
}

GlyphCacheSlot* FontGlyphCache::AddGlyph(const CFont& font, CFontGlyph* glyph)
{
    const bool rendered = Render(face, font, glyph->code, sdf);
    const FT_Bitmap& b = face->glyph->bitmap;
    const auto bw = static_cast<int32_t>(b.width), br = static_cast<int32_t>(b.rows);
    // Rows between the ascender line and the glyph's top, negative for a glyph that rises above
    // the line.
    const int32_t t = CeilPixels(face->size->metrics.ascender - face->glyph->metrics.horiBearingY);
    const int32_t top = std::max(t, 0);
    // A larger glyph enlarges the cells for all, which empties the cache. This must precede taking
    // the tail, since Clear rebuilds the list; the rendered bitmap stays in the face.
    if (rendered && (bw > cellContentWidth || top + br > cellContentHeight)) {
        cellContentWidth = std::max(cellContentWidth, bw);
        cellContentHeight = std::max(cellContentHeight, top + br);
        Clear();
    }
    // The tail is an unused slot or the one filled longest ago. Use does not reorder the list, so
    // a glyph drawn often can still be evicted.
    GlyphCacheSlot* slot = tail;
    if (!slot) return nullptr;
    if (slot != head) {  // to the head
        tail = slot->prev;
        tail->next = nullptr;
        slot->prev = nullptr;
        slot->next = head;
        head->prev = slot;
        head = slot;
    }
    if (slot->glyph) {
        // Quads queued this frame may still sample the old glyph's texels, so they are drawn
        // before the cell is overwritten.
        if (slot->lastUsedFrame == g_DrawnFrameCount) Graphics::Flush();
        slot->glyph->x = slot->glyph->y = -1;
    }
    slot->glyph = glyph;
    glyph->x = static_cast<int16_t>(slot->x);
    glyph->y = static_cast<int16_t>(slot->y);
    const int32_t cellW = cellContentWidth + 2 * padX, cellH = cellContentHeight + 2 * padY;
    const int32_t left = slot->x - padX, cellTop = slot->y - padY;
    // The cell exceeds the texture. The glyph stays marked as not cached, so each later use tries
    // again, but the message appears once.
    if (left < 0 || cellTop < 0 || left + cellW > width || cellTop + cellH > height) {
        if (!tooSmallReported)
            g_DebugConsole.Output(
                "ERROR: Font cache too small for font glyph - cache size is %dx%d, glyph bounds are %d,%d to %d,%d\n",
                width, height, left, cellTop, left + cellW, cellTop + cellH);
        tooSmallReported = true;
        glyph->x = glyph->y = -1;
        return slot;
    }
    auto* texels = reinterpret_cast<uint32_t*>(image->pixels);
    // The whole cell is cleared with its padding, as the previous glyph may have covered more of
    // it.
    for (int32_t y = cellTop; y < cellTop + cellH; ++y)
        std::fill_n(texels + static_cast<size_t>(y) * width + left, cellW, kClearTexel);
    if (rendered) {
        glyph->w = static_cast<int16_t>(bw);
        glyph->shift = static_cast<int16_t>(CeilPixels(face->glyph->advance.x));
        glyph->offset = static_cast<int16_t>(CeilPixels(face->glyph->metrics.horiBearingX));
        glyph->h = static_cast<int16_t>(top + br);
        // With t = -3 the bitmap starts at the top of the cell and the offset of -3 records the
        // lost rise.
        if (t < 0) glyph->yoffset = static_cast<int16_t>(t);
        const int32_t rows = std::min(br, cellContentHeight - top);
        for (int32_t r = 0; r < rows; ++r) {
            const uint8_t* row = b.buffer + static_cast<ptrdiff_t>(r) * b.pitch;
            uint32_t* out = texels + static_cast<size_t>(slot->y + top + r) * width + slot->x;
            for (int32_t x = 0; x < bw; ++x) out[x] = 0xFFFFFFu | static_cast<uint32_t>(Coverage(b, row, x)) << 24;
        }
    }
    Graphics::UpdateTextureRect(image, left, cellTop, cellW, cellH);
    return slot;
}

void FontGlyphCache::Use(CFont* font, CFontGlyph* glyph, size_t index)
{
    // Adding a glyph may clear the cache and invalidate other stored slot pointers, so the
    // position is tested before the slot is used. The frame stamp tells AddGlyph whether evicting
    // needs a flush.
    if (glyph->x == -1 && glyph->y == -1) font->cacheSlots[index] = AddGlyph(*font, glyph);
    if (GlyphCacheSlot* slot = font->cacheSlots[index]) slot->lastUsedFrame = g_DrawnFrameCount;
}
