// The font asset and the font table: construction and reset, glyph lookup,
// the slots that the data file fills and run-time additions grow, and the
// built-in font every invalid draw font falls back to.
#include "draw/Font.h"
#include "draw/FontTableInternal.h"
#include "draw/GlyphCache.h"

#include "gfx/TextureTable.h"
#include "startup/AssetRegistry.h"

#include <algorithm>
#include <cstring>

namespace {

#include "draw/FontDefaultImage.inc"

// Slots added each time a full table must grow: a file with 3 fonts has capacity 3, and the first
// addition makes it 8 with a count of 4.
constexpr int32_t kTableGrowth = 5;
// The code whose glyph stands in when a font lacks the one asked for.
constexpr int32_t kMissingGlyph = 0x25AF;

// The two vectors run in parallel and always have the same length, which is the capacity. Slots
// below count may be empty after a deletion; those from count on are spare. The table owns the
// objects behind the raw pointers.
struct FontTable {
    int32_t count = 0;
    std::vector<CFont*> fonts;
    std::vector<std::string*> names;  // null beside an empty slot
};
FontTable g_table;
NativeTexture* g_defaultImage = nullptr;  // the built-in font's texture when it was made

// Empties the slot without lowering the count, so other fonts keep their indices. An already empty
// slot is harmless, as deleting null does nothing.
void FreeSlot(int32_t i)
{
    delete g_table.fonts[static_cast<size_t>(i)];
    g_table.fonts[static_cast<size_t>(i)] = nullptr;
    delete g_table.names[static_cast<size_t>(i)];
    g_table.names[static_cast<size_t>(i)] = nullptr;
}

bool CodeLess(const CFontGlyph* a, const CFontGlyph* b) { return a->code < b->code; }

CFont* MakeDefaultFont()
{
    auto* font = new CFont();
    font->name = "Roboto Mono";
    font->size = 11;
    font->bold = true;
    font->first = 32;
    font->charset = 1;
    font->antialias = 2;
    font->last = 127;
    font->texture = GR_Texture_CreateFromAlpha8(256, 128, kDefaultFontAlpha);
    auto tpe = std::make_unique<TPE>();
    tpe->w = tpe->cropWidth = tpe->untrimmedWidth = 256;
    tpe->h = tpe->cropHeight = tpe->untrimmedHeight = 128;
    // The texture has to exist before this point, since the page entry records its id.
    tpe->texturePage = static_cast<int16_t>(font->texture);
    font->textureWidth = tpe->w;
    font->textureHeight = tpe->h;
    font->ownedTpe = std::move(tpe);
    font->tpe = font->ownedTpe.get();
    std::vector<GlyphSpec> specs(96);
    for (int32_t i = 0; i < 96; ++i) {
        CFontGlyph& g = specs[static_cast<size_t>(i)].glyph;
        g.code = static_cast<uint16_t>(32 + i);
        // Glyphs fill the image row by row, each one pixel inside its cell. Glyph 0 is at (1, 1),
        // and glyph kDefaultFontColumns starts the second row at x 1.
        g.x = static_cast<int16_t>(i % kDefaultFontColumns * kDefaultFontCellX + 1);
        g.y = static_cast<int16_t>(i / kDefaultFontColumns * kDefaultFontCellY + 1);
        g.w = kDefaultFontGlyphW;
        g.h = kDefaultFontGlyphH;
        g.shift = kDefaultFontGlyphW;
    }
    font->SetOwnedGlyphs(std::move(specs));
    font->lineHeight = font->LargestGlyphHeight();
    return font;
}

// Gives null for an empty slot where Font_GetName would give the text "<undefined>", so the
// registry does not take that text for a name.
const char* TableName(int32_t index) { return Font_Exists(index) ? Font_GetName(index) : nullptr; }

// An exact match, and the lowest index wins when names repeat. Empty slots are skipped.
int32_t FindByName(const char* name)
{
    for (int32_t i = 0; i < g_table.count; ++i)
        if (g_table.names[static_cast<size_t>(i)] && *g_table.names[static_cast<size_t>(i)] == name) return i;
    return -1;
}

}  // namespace

TextDrawState g_TextDraw;

// Binary search over pairs of (code, adjustment), which must ascend by code. Returns a pointer to
// the pair, so element 1 is the adjustment, or null when there is none. A count of zero starts
// with hi at -1 and skips the loop.
const int16_t* CFontGlyph_FindKerning(int32_t code, const CFontGlyph* glyph)
{
    const int16_t* pairs = glyph->Kerning();
    int32_t lo = 0, hi = glyph->kerningCount - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int32_t first = pairs[2 * mid];
        if (first == code) return pairs + 2 * mid;
        if (first < code) lo = mid + 1;
        else hi = mid - 1;
    }
    return nullptr;
}

CFont::CFont() = default;

CFont::~CFont() { Reset(); }

void CFont::Reset()
{
    name.clear();
    scaleX = scaleY = 1.0f;
    size = 12.0f;
    ascenderOffset = ascender = 0;
    bold = italic = false;
    first = 32;
    last = 128;
    loaded = true;
    spriteIndex = -1;
    cache.reset();  // the face reads the file
    fontFile.clear();
    // The glyph pointers may lead into glyphStore, so both are emptied together.
    glyphs.clear();
    glyphStore.clear();
    glyphCount = 0;
    cacheSlots.clear();
    unmeasured.clear();
    // A negative id means the font owns no texture. Font_EnsureDefault relies on this test to
    // delete a font without freeing an id that is no longer its own.
    if (texture >= 0) GR_Texture_Free(texture);
    texture = -1;
    lineHeight = 0;
    effects.outlineColour = 0xFFFFFFFFu;
}

// Binary search, valid only while the first glyphCount entries ascend by code. A glyph still
// awaiting measurement is measured before it is returned, so callers see its final metrics.
CFontGlyph* CFont::FindGlyph(int32_t code) const
{
    int32_t lo = 0, hi = glyphCount - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        CFontGlyph* g = glyphs[static_cast<size_t>(mid)];
        if (!g) return nullptr;  // an empty offset in a damaged table
        if (g->code == code) {
            Measure(static_cast<size_t>(mid));
            return g;
        }
        if (g->code < code) lo = mid + 1;
        else hi = mid - 1;
    }
    return nullptr;
}

void CFont::Measure(size_t index) const
{
    // The flags match glyphs by index. A font with nothing to measure lazily can leave the vector
    // empty, and the call then does nothing.
    if (index >= unmeasured.size() || !unmeasured[index]) return;
    // Cleared first, so each glyph is measured at most once.
    unmeasured[index] = 0;
    if (cache) cache->Measure(glyphs[index]);
}

void CFont::MeasureAll() const
{
    for (size_t i = 0; i < unmeasured.size(); ++i) Measure(i);
}

int32_t CFont::Advance(uint32_t code, uint32_t previous) const
{
    const CFontGlyph* g = FindGlyph(static_cast<int32_t>(code));
    if (!g) g = FindGlyph(kMissingGlyph);
    if (!g) return 0;
    int32_t advance = g->shift;
    if (previous && g->kerningCount > 0)
        if (const int16_t* pair = CFontGlyph_FindKerning(static_cast<int32_t>(previous), g)) advance += pair[1];
    return advance;
}

CFontGlyph* CFont::GetGlyph(int32_t code, bool useCache)
{
    CFontGlyph* g = FindGlyph(code);
    if (!g) return code == kMissingGlyph ? nullptr : GetGlyph(kMissingGlyph, useCache);
    // Glyphs without area, such as a blank space, have nothing to draw and never enter the cache.
    if (useCache && cache && g->w > 0 && g->h > 0) {
        // FindGlyph returns only a pointer, so the index the cache wants is recovered from the
        // sorted order.
        const auto index = static_cast<size_t>(std::lower_bound(glyphs.begin(), glyphs.end(), g, CodeLess) - glyphs.begin());
        cache->Use(this, g, index);
    }
    return g;
}

// Packs each glyph record, followed at once by its kerning values, into a single 16-bit buffer,
// the arrangement Kerning() also reads in file glyphs. Sorting by code comes first because
// FindGlyph depends on it.
void CFont::SetOwnedGlyphs(std::vector<GlyphSpec> specs)
{
    std::stable_sort(specs.begin(), specs.end(),
                     [](const GlyphSpec& a, const GlyphSpec& b) { return a.glyph.code < b.glyph.code; });
    size_t words = 0;
    for (const GlyphSpec& s : specs) words += sizeof(CFontGlyph) / 2 + s.kerning.size();
    // Sized in full before any pointer is taken; growing the buffer later would leave the pointers
    // in glyphs dangling.
    glyphStore.assign(words, 0);
    glyphs.clear();
    glyphs.reserve(specs.size());
    int16_t* at = glyphStore.data();
    for (GlyphSpec& s : specs) {
        // Counts pairs, not values, so 6 values give 3. It must be set before the record is
        // copied.
        s.glyph.kerningCount = static_cast<int16_t>(s.kerning.size() / 2);
        memcpy(at, &s.glyph, sizeof(CFontGlyph));
        auto* g = reinterpret_cast<CFontGlyph*>(at);
        std::copy(s.kerning.begin(), s.kerning.end(), g->Kerning());
        glyphs.push_back(g);
        at += sizeof(CFontGlyph) / 2 + s.kerning.size();
    }
    glyphCount = static_cast<int32_t>(glyphs.size());
}

// Moves only the pointers. Empty ones compare after every glyph, which lets the loader trim them
// from the end, and equal codes keep their order.
void CFont::SortGlyphs()
{
    auto sortable = [](const CFontGlyph* a, const CFontGlyph* b) { return !a ? false : (!b ? true : a->code < b->code); };
    if (!std::is_sorted(glyphs.begin(), glyphs.end(), sortable)) std::stable_sort(glyphs.begin(), glyphs.end(), sortable);
}

// A page entry takes precedence over the font's own texture id.
int32_t CFont::TextureId() const { return tpe ? tpe->texturePage : texture; }

int32_t CFont::LargestGlyphHeight() const
{
    int32_t tallest = 0;
    for (const CFontGlyph* g : glyphs)
        if (g) tallest = std::max<int32_t>(tallest, g->h);
    return tallest;
}

// --- The table ----------------------------------------------------------------------------

int32_t Font_Count() { return g_table.count; }

// The array covers the whole capacity and can contain nulls. The pointer is good only until the
// table grows or is replaced.
const void* const* Font_Slots() { return reinterpret_cast<const void* const*>(g_table.fonts.data()); }

bool Font_Exists(int32_t index) { return index >= 0 && index < g_table.count && g_table.fonts[static_cast<size_t>(index)]; }

CFont* Font_Get(int32_t index) { return Font_Exists(index) ? g_table.fonts[static_cast<size_t>(index)] : nullptr; }

const char* Font_GetName(int32_t index)
{
    if (!Font_Exists(index) || !g_table.names[static_cast<size_t>(index)]) return "<undefined>";
    return g_table.names[static_cast<size_t>(index)]->c_str();
}

// The index is not handed out again by Font_AddToTable, which only appends.
bool Font_Delete(int32_t index)
{
    if (!Font_Exists(index)) return false;
    Asset_NamesChanged(ASSET_FONT);
    FreeSlot(index);
    return true;
}

// The old fonts must be freed first, since overwriting the raw pointers would leak them. Count and
// capacity come out equal, so the next addition grows the table.
void Font_ResizeTable(int32_t count)
{
    Font_FreeAll();
    g_table.count = count;
    g_table.fonts.assign(static_cast<size_t>(count), nullptr);
    g_table.names.assign(static_cast<size_t>(count), nullptr);
}

// Takes ownership but frees nothing, so the slot must be empty, as Font_ResizeTable leaves it.
void Font_StoreLoaded(int32_t index, CFont* font, const char* assetName)
{
    g_table.fonts[static_cast<size_t>(index)] = font;
    g_table.names[static_cast<size_t>(index)] = new std::string(assetName ? assetName : "");
}

// Takes ownership either way: a font that did not load is deleted and gives -1. The generated name
// carries the index, such as "__newfont7" for slot 7.
int32_t Font_AddToTable(CFont* font)
{
    if (!font->loaded) {
        delete font;
        return -1;
    }
    FontTable& t = g_table;
    if (static_cast<size_t>(t.count) == t.fonts.size()) {
        t.fonts.resize(t.fonts.size() + kTableGrowth, nullptr);
        t.names.resize(t.names.size() + kTableGrowth, nullptr);
    }
    const int32_t index = t.count++;
    t.fonts[static_cast<size_t>(index)] = font;
    t.names[static_cast<size_t>(index)] = new std::string("__newfont" + std::to_string(index));
    Asset_NamesChanged(ASSET_FONT);
    return index;
}

int32_t Font_Capacity() { return static_cast<int32_t>(g_table.fonts.size()); }

// The index must already be checked by the caller. The slot keeps its name, so lookups by name now
// find the new font.
void Font_ReplaceInTable(int32_t index, CFont* font)
{
    delete g_table.fonts[static_cast<size_t>(index)];
    g_table.fonts[static_cast<size_t>(index)] = font;
}

void Font_FreeAll()
{
    for (int32_t i = 0; i < g_table.count; ++i) FreeSlot(i);
    g_table = FontTable{};
    // It may point at a font just freed; Font_Resolve sets it again. The built-in font is not in
    // the table and survives.
    g_TextDraw.currentFont = nullptr;
    Asset_NamesChanged(ASSET_FONT);
}

// The built-in font is carried over the reset because this state holds the pointer to it, and
// dropping that would leak the font.
void Text_ResetDrawState()
{
    CFont* builtIn = g_TextDraw.defaultFont;
    g_TextDraw = TextDrawState{};
    g_TextDraw.defaultFont = builtIn;
}

void Font_EnsureDefault()
{
    CFont*& builtIn = g_TextDraw.defaultFont;
    // The texture table is emptied when the device goes; the font is made
    // again on its next use rather than drawing from a reused id.
    if (builtIn && GR_Texture_GetNative(builtIn->texture) != g_defaultImage) {
        builtIn->texture = -1;  // no longer ours to free
        delete builtIn;
        builtIn = nullptr;
    }
    if (builtIn) return;
    builtIn = MakeDefaultFont();
    // Remembered so that the next call can tell whether the id still leads to the same texture.
    g_defaultImage = GR_Texture_GetNative(builtIn->texture);
}

// Sets currentFont as well as returning it. The built-in font is created or renewed only when
// drawFont names no existing font.
CFont* Font_Resolve()
{
    TextDrawState& s = g_TextDraw;
    if (Font_Exists(s.drawFont)) {
        s.currentFont = g_table.fonts[static_cast<size_t>(s.drawFont)];
    } else {
        Font_EnsureDefault();
        s.currentFont = s.defaultFont;
    }
    return s.currentFont;
}

// The registry receives functions rather than copies, so its answers follow later additions and
// deletions.
void Font_InstallAssetTable()
{
    AssetTable* fonts = Asset_Table(ASSET_FONT);
    fonts->count = Font_Count;
    fonts->name = TableName;
    fonts->exists = Font_Exists;
    fonts->find = FindByName;
}
