// The glyph cache of a FreeType font: a square texture cut into equal
// cells, glyphs rendered into a cell on first use, cells reused least
// recently bound first. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct CFontGlyph;
struct NativeTexture;
class CFont;
struct FT_FaceRec_;

struct GlyphCacheSlot {
    GlyphCacheSlot* next = nullptr;  // towards the tail
    GlyphCacheSlot* prev = nullptr;
    CFontGlyph* glyph = nullptr;
    int32_t x = 0, y = 0;  // where the glyph's rectangle starts
    uint32_t lastUsedFrame = 0;
};

struct FontGlyphCache {
    ~FontGlyphCache();

    // Drops every cached glyph and cuts the texture into cells of the
    // current content size (flushing the batch first).
    void Clear();
    // Loads the glyph's metrics from the face (left as they are when the
    // face cannot load it).
    void Measure(CFontGlyph* glyph) const;
    // Renders the glyph into the least recently bound cell.
    GlyphCacheSlot* AddGlyph(const CFont& font, CFontGlyph* glyph);
    // A draw's use of the glyph at `index` of the font's table: bound
    // first when not cached, then stamped with the frame.
    void Use(CFont* font, CFontGlyph* glyph, size_t index);

    GlyphCacheSlot* head = nullptr;
    GlyphCacheSlot* tail = nullptr;
    std::vector<std::unique_ptr<GlyphCacheSlot>> slots;
    NativeTexture* image = nullptr;  // the texture with its CPU copy
    FT_FaceRec_* face = nullptr;
    int32_t texture = -1;
    int32_t slotCount = 0;
    int32_t cellContentWidth = -1, cellContentHeight = -1;
    int32_t width = 0, height = 0;
    int32_t padX = 2, padY = 2;
    bool sdf = false;
    bool tooSmallReported = false;  // the cache-too-small error is printed once
    int32_t spread = 0;
};
