// Fonts added from font files through FreeType: the file found in the save
// area, the bundle or the system's fonts, a glyph's metrics loaded when it
// is first looked up, its pixels rendered on first use into the glyph cache.
#include "draw/Font.h"
#include "draw/FontEffects.h"
#include "draw/FontTexturePage.h"
#include "draw/GlyphCache.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "gfx/Texture.h"
#include "gfx/TextureTable.h"
#include "platform/Files.h"
#include "startup/Tileset.h"
#include "vm/RealToInt.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <cmath>
#include <fstream>
#include <iterator>

namespace {

// Builds a CFont from a font file through FreeType. Font_Add checks the size, then
// CreateFreeTypeFont opens the face, lists the codes of its character map, makes a glyph record
// for each code that fits and creates the texture used as glyph cache. Apart from the space,
// glyphs start unmeasured and without pixels, which keeps adding a large font cheap. A failing
// step clears font->loaded, and Font_AddToTable then destroys the font and returns -1. The library
// handle and its current SDF spread are shared by all fonts.
constexpr FT_ULong kPlaneEnd = 0x10000;

FT_Library g_freeType = nullptr;
int32_t g_freeTypeSpread = 8;

// Can be called any number of times. After a failure the handle is null again, so the next call
// makes a new attempt.
void StartFreeType()
{
    if (g_freeType) return;
    if (const FT_Error e = FT_Init_FreeType(&g_freeType)) {
        g_DebugConsole.Output("Error while initialising FreeType %d\n", e);
        g_freeType = nullptr;
        return;
    }
    FT_Int spread = 0;
    // If the query fails, the spread stays at its starting value of 8 and FreeType is still
    // usable.
    if (const FT_Error e = FT_Property_Get(g_freeType, "bsdf", "spread", &spread))
        g_DebugConsole.Output("Couldn't get SDF spread value from FreeType %d\n", e);
    else g_freeTypeSpread = spread;
}

// FreeType counts in 64ths of a pixel, and this rounds up to whole pixels: 64 gives 1, 65 gives 2,
// -65 gives -1.
int32_t Ceil64(FT_Pos v) { return static_cast<int32_t>(std::ceil(static_cast<double>(v) / 64.0)); }

// A system font whose file is named `name`, "" when none.
std::string SystemFont(const std::string& name)
{
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return {};
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* fields = FcObjectSetBuild(FC_FILE, nullptr);
    // The pattern is empty and so matches every font fontconfig knows; only the file paths are
    // asked for.
    FcFontSet* fonts = FcFontList(config, pattern, fields);
    std::string found;
    for (int i = 0; fonts && i < fonts->nfont && found.empty(); ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
        // The string belongs to the font set, so it is copied before the set is destroyed below.
        const std::string path = reinterpret_cast<const char*>(file);
        const size_t slash = path.rfind('/');
        // The whole file name has to match, case included: "a.ttf" finds "/fonts/a.ttf" but not
        // "/fonts/A.ttf".
        if (path.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, name) == 0) found = path;
    }
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(fields);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return found;
}

// In one read where the size is known: a font file grown byte by byte
// was copied over and over into fresh memory.
bool ReadWhole(const std::string& path, std::vector<uint8_t>* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();  // -1: not a file that seeks
    in.seekg(0);
    // A failed seek leaves the stream in an error state that would stop all reading, so it is
    // cleared before the byte-wise copy.
    if (size < 0 || !in) {
        in.clear();
        out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return true;
    }
    out->resize(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(out->data()), static_cast<std::streamsize>(size));
    // Cuts the buffer to what was really read, in case the file gave fewer bytes than its size
    // promised.
    out->resize(static_cast<size_t>(in.gcount()));
    return true;
}

bool FindFontFile(const char* name, std::vector<uint8_t>* out)
{
    const std::string found = File_FindForReading(name);
    if (!found.empty() && ReadWhole(found, out)) return true;
    // Files found by File_FindForReading win over system fonts. There the name is tried as given
    // and then with ".ttf", so a bare font name works as well.
    for (const std::string& candidate : {std::string(name), std::string(name) + ".ttf"}) {
        const std::string path = SystemFont(candidate);
        if (!path.empty() && ReadWhole(path, out)) return true;
    }
    return false;
}

bool Failed(CFont* font, FT_Error error, const char* what)
{
    g_DebugConsole.Output("FreeType :: error = %08x(%d) :: %s\n", static_cast<uint32_t>(error), error, what);
    font->loaded = false;
    return false;
}

bool OpenFace(CFont* font, const char* file, FT_Face* face)
{
    if (!FindFontFile(file, &font->fontFile)) {
        g_DebugConsole.Output("FreeType :: unable to find font file %s\n", file);
        font->loaded = false;
        return false;
    }
    // FreeType reads from this memory for as long as the face lives and makes no copy, so the
    // bytes stay in font->fontFile and must not be changed or freed before the face is done.
    FT_Error e = FT_New_Memory_Face(g_freeType, font->fontFile.data(), static_cast<FT_Long>(font->fontFile.size()), 0, face);
    if (e) {
        g_DebugConsole.Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", static_cast<uint32_t>(e), e, file);
        font->loaded = false;
        return false;
    }
    // The size is in points at 96 dpi, passed in 64ths: 12 becomes 768 and gives 16 pixels per em.
    // The width of 0 means the same as the height.
    if ((e = FT_Set_Char_Size(*face, 0, Real_ToInt64Trunc(static_cast<double>(font->size) * 64), 96, 96)))
        return Failed(font, e, "Unable to set font pixel size");
    if ((e = FT_Select_Charmap(*face, FT_ENCODING_UNICODE)))
        return Failed(font, e, "Unable to select unicode font character map");
    return true;
}

std::vector<FT_ULong> MapCodes(FT_Face face)
{
    std::vector<FT_ULong> codes;
    FT_UInt index;
    // Index 0 marks the end of the map. The codes are those of the Unicode map, which OpenFace has
    // to have selected before.
    for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0; c = FT_Get_Next_Char(face, c, &index)) codes.push_back(c);
    return codes;
}

// Kerning pairs (p, this code) for every p of the map inside first..last.
std::vector<int16_t> KerningOf(FT_Face face, FT_ULong code, const std::vector<FT_ULong>& codes, const CFont& font)
{
    std::vector<int16_t> pairs;
    const FT_UInt right = FT_Get_Char_Index(face, code);
    for (FT_ULong p : codes) {
        if (p == code || static_cast<int64_t>(p) < font.first || static_cast<int64_t>(p) > font.last) continue;
        FT_Vector k;
        if (FT_Get_Kerning(face, FT_Get_Char_Index(face, p), right, FT_KERNING_DEFAULT, &k) || k.x == 0) continue;
        // Codes here are at most font.last, which CreateFreeTypeFont limits to 255, so they fit
        // the 16-bit pair.
        pairs.push_back(static_cast<int16_t>(p));
        pairs.push_back(static_cast<int16_t>(Ceil64(k.x)));
    }
    return pairs;
}

void BuildGlyphs(CFont* font, FT_Face face, const std::vector<FT_ULong>& codes)
{
    std::vector<GlyphSpec> specs;
    GlyphSpec space;
    // The space is measured now, and its x and y stay 0, so the loop at the end does not mark it
    // as unmeasured. If it cannot be loaded, its advance stays 0.
    space.glyph.code = 32;
    if (FT_Load_Char(face, 32, FT_LOAD_DEFAULT) == 0) space.glyph.shift = static_cast<int16_t>(Ceil64(face->glyph->advance.x));
    specs.push_back(space);
    const bool kerning = FT_HAS_KERNING(face);
    for (FT_ULong code : codes) {
        // The record holds 16 bits, so a code such as 0x1F600 would be cut to 0xF600 and pass for
        // another character.
        if (code >= kPlaneEnd) continue;
        GlyphSpec s;
        s.glyph.code = static_cast<uint16_t>(code);
        s.glyph.x = s.glyph.y = -1;
        // Kerning compares a glyph with each code of the map, so it is limited to first..last to
        // keep the work small for big fonts.
        if (kerning && static_cast<int64_t>(code) >= font->first && static_cast<int64_t>(code) <= font->last)
            s.kerning = KerningOf(face, code, codes, *font);
        specs.push_back(std::move(s));
    }
    // The records are sorted in this call, so the unmeasured flags, which go by glyph index, can
    // only be filled afterwards.
    font->SetOwnedGlyphs(std::move(specs));
    // The map's glyphs (out of the cache, unlike the space above) are
    // measured when first looked up.
    font->unmeasured.resize(font->glyphs.size());
    for (size_t i = 0; i < font->glyphs.size(); ++i)
        font->unmeasured[i] = font->glyphs[i]->x == -1 && font->glyphs[i]->y == -1;
}

// The cache side: the page size halved while the cells it holds exceed
// four for each character of the map.
int32_t CacheSide(FT_Face face, size_t mapCount)
{
    int64_t side = g_FontTexturePageSize;
    const int64_t cell = (Ceil64(face->size->metrics.max_advance) + 4) * (Ceil64(face->size->metrics.height) + 4);
    // With a page of 2048, a cell of 20 by 24 pixels and 100 codes, 404 cells are wanted. The side
    // is halved past 512 (546 cells) and ends at 256, which holds 136, so not every glyph need fit
    // at once.
    const auto wanted = static_cast<int64_t>(4 * (1 + mapCount));
    while (side > 1 && cell > 0 && side * side / cell > wanted) side /= 2;
    return static_cast<int32_t>(side);
}

bool CreateCache(CFont* font, FT_Face face, size_t mapCount)
{
    auto cache = std::make_unique<FontGlyphCache>();
    cache->face = face;
    cache->spread = font->sdfSpread;
    const int32_t side = CacheSide(face, mapCount);
    cache->texture = GR_Texture_Create(side, side, false, TEXFORMAT_RGBA8);
    TexturePage* page = GR_Texture_Get(cache->texture, false, true, true, true);
    // The font owns the cache from here on, even if the texture turns out unusable, so the failure
    // path works through font->cache.
    font->cache = std::move(cache);
    if (!page || !page->native || !page->native->pixels) {
        if (font->cache->texture >= 0) GR_Texture_Free(font->cache->texture);
        // The texture is already freed, so its id must not stay behind for a later clean-up to
        // free again.
        font->cache->texture = -1;
        font->loaded = false;
        return false;
    }
    FontGlyphCache& c = *font->cache;
    c.image = page->native;
    c.width = page->native->width, c.height = page->native->height;
    // White with zero alpha: empty cells are invisible, and filtering at a glyph's edge blends
    // with white instead of black.
    std::fill_n(reinterpret_cast<uint32_t*>(c.image->pixels), static_cast<size_t>(c.width) * c.height, 0x00FFFFFFu);
    Graphics::UpdateTextureRect(c.image, 0, 0, c.width, c.height);
    font->texture = c.texture;
    font->textureWidth = c.width, font->textureHeight = c.height;
    // One entry per glyph, so BuildGlyphs has to run before the cache is created.
    font->cacheSlots.assign(static_cast<size_t>(font->glyphCount), nullptr);
    return true;
}

// *cacheMissing: the font failed for want of its cache texture.
CFont* CreateFreeTypeFont(const char* file, float size, bool bold, bool italic, int32_t first, int32_t last,
                          bool* cacheMissing)
{
    StartFreeType();
    auto* font = new CFont();
    font->name = file;
    font->size = size;
    font->bold = bold, font->italic = italic;
    font->first = std::max(first, 0);
    // With the line above this keeps the range within 0 to 255, so 32 to 1000 becomes 32 to 255.
    // In this code the range limits the kerning pairs and does not drop glyphs.
    font->last = std::min(last, 255);
    font->antialias = Font_AddAntialiasing() ? 3 : 0;
    font->sdfSpread = g_freeTypeSpread;
    FT_Face face = nullptr;
    if (!OpenFace(font, file, &face)) {
        // The face may be open even though setting its size or character map failed. No cache has
        // taken it over yet, so it is closed here.
        if (face) FT_Done_Face(face);
        return font;
    }
    const std::vector<FT_ULong> codes = MapCodes(face);
    BuildGlyphs(font, face, codes);
    font->lineHeight = Ceil64(face->size->metrics.height);
    *cacheMissing = !CreateCache(font, face, codes.size());
    return font;
}

}  // namespace

void Font_Init()
{
    StartFreeType();
    Font_FreeAll();
}

int32_t Font_FreeTypeSpread() { return g_freeTypeSpread; }

bool Font_SetFreeTypeSpreadProperty(int32_t spread)
{
    if (!g_freeType) return false;
    FT_Int value = spread;
    // The stored copy changes only when FreeType accepts the value, so after a refusal
    // Font_BeginSDFDraw still sees a difference and tries again at the next pass.
    if (FT_Property_Set(g_freeType, "bsdf", "spread", &value)) return false;
    g_freeTypeSpread = spread;
    return true;
}

int32_t Font_Add(const char* file, float size, bool bold, bool italic, int32_t first, int32_t last)
{
    // Written as a negated comparison so that a NaN size is refused as well; exactly 512 is
    // accepted.
    if (!(size <= kFontMaxSize)) {
        g_DebugConsole.Output("font_add() - font size %g is larger than the limit of %g\n", static_cast<double>(size),
                              static_cast<double>(kFontMaxSize));
        return -1;
    }
    bool cacheMissing = false;
    CFont* font = CreateFreeTypeFont(file, size, bold, italic, first, last, &cacheMissing);
    // The table takes the font or destroys it, so the pointer must not be used after this call.
    const int32_t index = Font_AddToTable(font);
    // Raised only after the table has dealt with the font, so nothing is left without an owner.
    // The flag is a separate variable because the font may be gone by now.
    if (cacheMissing) Error_Raise("Couldn't initialise glyph cache due to missing texture");
    return index;
}
