// Fonts: the glyph record, the font asset with its glyph table, the font
// table (data file fonts, fonts added at run time, the built-in font) and
// the text draw state that measuring and drawing share. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TPE;
struct WadChunk;
struct FontGlyphCache;
struct GlyphCacheSlot;

// One glyph; the same 16-bit layout in the data file and in fonts built at
// run time, its kerning pairs (preceding code, amount) following it.
struct CFontGlyph {
    uint16_t code;
    int16_t x, y;  // on the glyph image; -1, -1: a FreeType glyph not in the cache
    int16_t w, h;  // w: the frame index of a sprite font's glyph
    int16_t shift;
    int16_t offset;
    int16_t yoffset;
    int16_t kerningCount;

    const int16_t* Kerning() const { return reinterpret_cast<const int16_t*>(this + 1); }
    int16_t* Kerning() { return reinterpret_cast<int16_t*>(this + 1); }
};
static_assert(sizeof(CFontGlyph) == 18, "the glyph record is eighteen bytes");

// The kerning pair of the glyph whose first value is `code` (two int16s), or null.
const int16_t* CFontGlyph_FindKerning(int32_t code, const CFontGlyph* glyph);

// The effect settings of an SDF font, read and written by scripts by these names.
struct FontEffects {
    bool effectsEnabled = false;
    float thickness = 0;
    uint32_t coreColour = 0xFFFFFFFFu;
    float coreAlpha = 1.0f;
    bool glowEnable = false;
    float glowStart = 0, glowEnd = 32.0f;
    uint32_t glowColour = 0xFFFFFFFFu;
    float glowAlpha = 1.0f;
    bool outlineEnable = false;
    float outlineDistance = 1.0f;
    uint32_t outlineColour = 0xFFFFFFFFu;
    float outlineAlpha = 1.0f;
    bool dropShadowEnable = false;
    float dropShadowSoftness = 0, dropShadowOffsetX = 0, dropShadowOffsetY = 0;
    uint32_t dropShadowColour = 0xFF000000u;
    float dropShadowAlpha = 1.0f;
};

// A glyph a font is built with at run time (SetOwnedGlyphs lays them out
// as one block, each record followed by its pairs).
struct GlyphSpec {
    CFontGlyph glyph{};
    std::vector<int16_t> kerning;  // pairs, flattened
};

class CFont {
public:
    CFont();
    virtual ~CFont();
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    // Back to a new font's settings; frees what the font owns.
    void Reset();
    // The glyph of a code (U+25AF for a missing one, null when that is missing
    // too); with `cache`, a FreeType glyph is rendered into the cache first.
    CFontGlyph* GetGlyph(int32_t code, bool cache);
    // The glyph by binary search only, null when missing; a FreeType glyph
    // not measured yet is measured first.
    CFontGlyph* FindGlyph(int32_t code) const;
    // Measures every FreeType glyph not measured yet (for lists of them all).
    void MeasureAll() const;
    // The advance of a code after `previous` (0: none) in font pixels,
    // without rendering: the shift of its glyph (U+25AF for a missing one;
    // 0 without either) plus the kerning pair for the previous code.
    int32_t Advance(uint32_t code, uint32_t previous) const;
    // Takes glyph records as the font's own (sorted by code here).
    void SetOwnedGlyphs(std::vector<GlyphSpec> specs);
    // Sorts the glyph pointers by code when they are not (a damaged file's table).
    void SortGlyphs();
    bool IsFreeType() const { return cache != nullptr; }
    // The glyph image's texture id: the page entry's page, else the own texture.
    int32_t TextureId() const;
    int32_t LargestGlyphHeight() const;

    // Lines (codes ended by 0); see TextDraw.cpp.
    void DrawLine(float x, float y, const uint32_t* codes, uint32_t colour, float alpha);
    void DrawLineForItem(float x, float y, const uint32_t* codes, uint32_t colour, float alpha, float charSpacing,
                         float spaceExtra, bool ascender);
    void DrawLineTransformed(float x, float y, const uint32_t* codes, float sx, float sy, float angle,
                             uint32_t colour, float alpha);
    void DrawLineColour(float x, float y, const uint32_t* codes, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                        float alpha);
    void DrawLineTransformedColour(float x, float y, const uint32_t* codes, float sx, float sy, float angle,
                                   uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
    int32_t StringWidth(const uint32_t* codes, float spacing) const;
    float StringWidthPrefix(const uint32_t* codes, int32_t n, float spacing) const;

    std::string name;
    const TPE* tpe = nullptr;
    std::unique_ptr<TPE> ownedTpe;  // the built-in font's entry
    std::vector<CFontGlyph*> glyphs;
    std::vector<int16_t> glyphStore;  // records the font owns
    std::vector<uint8_t> fontFile;
    std::unique_ptr<FontGlyphCache> cache;  // FreeType fonts only
    std::vector<GlyphCacheSlot*> cacheSlots;  // per glyph, its last cache slot
    // Per glyph of a FreeType font, set while its metrics are not loaded:
    // most of a face's thousands of glyphs are never looked up.
    mutable std::vector<uint8_t> unmeasured;
    float size = 12.0f;
    int32_t ascenderOffset = 0;
    int32_t ascender = 0;
    int32_t sdfSpread = 8;
    FontEffects effects;
    int32_t charset = 0;
    int32_t antialias = 0;
    int32_t first = 32;
    int32_t last = 128;
    int32_t spriteIndex = -1;
    int32_t textureWidth = 0, textureHeight = 0;
    int32_t lineHeight = 0;
    int32_t texture = -1;
    int32_t glyphCount = 0;
    float scaleX = 1.0f, scaleY = 1.0f;
    bool bold = false, italic = false;
    bool loaded = true;
    bool sdfEnabled = false;

private:
    void Measure(size_t index) const;
    // The colour forms; a plain line places the texel border as DrawLine does.
    void DrawGradientLine(float x, float y, const uint32_t* codes, float sx, float sy, float angle, uint32_t c1,
                          uint32_t c2, uint32_t c3, uint32_t c4, float alpha, bool plain);
    // DrawLine and DrawLineForItem after their own moves of y.
    void DrawLineForItemOrLine(float x, float y, const uint32_t* codes, uint32_t colour, float alpha, float charSpacing,
                               float spaceExtra, bool item);
};

// The text draw state of the draw_text family.
struct TextDrawState {
    int32_t drawFont = -1;  // -1: the built-in font
    int32_t halign = 0;
    int32_t valign = 0;
    CFont* currentFont = nullptr;
    CFont* defaultFont = nullptr;
};
extern TextDrawState g_TextDraw;
// Back to the first draw font and alignment (the built-in font is kept).
void Text_ResetDrawState();

// --- The table ----------------------------------------------------------------------------

// The FONT chunk (the loader's owner of the tag). False on damage, with a
// failure naming the entry and field.
bool FONT_Load(const WadChunk& chunk);
int32_t Font_Count();
// The slot array (for reference checks), Font_Count() entries.
const void* const* Font_Slots();
bool Font_Exists(int32_t index);
// Null for an index outside the table or an empty slot.
CFont* Font_Get(int32_t index);
// The name-table text, "<undefined>" without a font.
const char* Font_GetName(int32_t index);
bool Font_Delete(int32_t index);
// Takes a new font into a new slot named "__newfont<index>"; a font that did
// not load is destroyed and -1 returned.
int32_t Font_AddToTable(CFont* font);
// Puts a font in place of the one in a slot (the slot's name stays).
void Font_ReplaceInTable(int32_t index, CFont* font);
// Destroys every font and both arrays.
void Font_FreeAll();
void Font_EnsureDefault();
// currentFont from drawFont, or the built-in font.
CFont* Font_Resolve();

// --- Fonts made at run time (FontFreeType.cpp, FontSprite.cpp) ---------------------------

// The largest size font_add takes: its glyphs still fit a cell of the
// 1024 x 1024 glyph cache. A larger one is refused (-1, a console line).
constexpr float kFontMaxSize = 512.0f;
int32_t Font_Add(const char* file, float size, bool bold, bool italic, int32_t first, int32_t last);
// The font process state: FreeType started, the table emptied.
void Font_Init();
// A mapping of `count` consecutive codes from `first`, as UTF-8.
std::string Font_ConsecutiveMapping(int32_t first, int32_t count);
// A sprite font built from a mapping string; check `loaded`.
CFont* Font_CreateFromSprite(int32_t sprite, const char* mapping, bool proportional, int32_t separation);
int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation);
int32_t Font_AddSpriteExt(int32_t sprite, const char* mapping, bool proportional, int32_t separation);
bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation);

// Registration (Drawing.cpp): the font resource built-ins, the text and
// SDF built-ins of the graphic registrar, the font kind's asset record.
void Font_RegisterResourceFunctions();
void Font_RegisterTextFunctions();
void Font_RegisterEffectFunctions();
void Font_InstallAssetTable();
