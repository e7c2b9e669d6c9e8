// The font resource built-ins (query, add, rebuild from sprites, delete,
// the anti-aliasing switch) and the SDF and effect built-ins. Each checks
// its arguments and hands the work to the font table.
#include "draw/DrawBuiltins.h"
#include "draw/Font.h"
#include "draw/FontEffects.h"
#include "draw/GlyphCache.h"
#include "draw/Sprite.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "startup/AssetRegistry.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "vm/ValueMakers.h"

namespace {

// Gives scripts access to the font table and to each font's SDF and effect settings. Most
// functions turn argument 0 into a table index through CheckedIndex, get the CFont with Font_Get
// and then read a field, change a setting or call on into the table code. An empty slot gives a
// null font, which the plain queries answer with a fallback value and the SDF functions report as
// an error. Settings that alter how glyphs are rendered are copied to the font's glyph cache,
// which is cleared when its pixels no longer fit them. Two registrars at the end publish the
// functions by name.
constexpr int32_t kMinSpread = 2, kMaxSpread = 32;

// Several callers store 0 here first and overwrite it on success, so that an early return still
// leaves a defined result.
void Real(RValue& r, double d)
{
    r.kind = RV_NUMBER;
    r.flags = 0;
    r.real = d;
}

void FontRef(RValue& r, int32_t index) { Asset_SetRef(&r, ASSET_FONT, index); }

// The font of argument n after the range check (empty slots pass silently).
int32_t CheckedIndex(RValue* args, int32_t n)
{
    return QZGRefChecked(args, n, REFKIND_FONT, Font_Count(), nullptr, false, false);
}

// Null when the slot is empty even though the index passed the range check, so callers have to
// test the result.
CFont* Checked(RValue* args) { return Font_Get(CheckedIndex(args, 0)); }

void F_FontExists(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    Real(result, 0);
    const uint32_t kind = RValue_GetKind(&args[0]);
    // Undefined and struct values answer 0 here, before QZGI32 is asked to make a number of them.
    if (kind == RV_UNDEFINED || kind == RV_OBJECT) return;
    // An index inside a reference to another asset kind could also be a filled font slot, so the
    // kind is compared before the index is used.
    if (kind == RV_REF && RefKind_CodeOf(args[0].i64) != REFKIND_FONT) return;
    const int32_t index = kind == RV_REF ? RefKind_IndexOf(args[0].i64) : QZGI32(args, 0);
    Real(result, Font_Exists(index) ? 1 : 0);
}

void F_FontGetName(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Looks the name up by index alone and needs no CFont, so an index without a font gives
    // Font_GetName's "<undefined>" text.
    RValue_InitString(&result, Font_GetName(QZGRef(args, 0, REFKIND_FONT, true)));
}

void F_FontGetFontName(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CFont* f = Checked(args);
    // This is the name stored in the font, not the one of its table slot. For a font made by
    // font_add it is the file argument, while font_get_name gives "__newfont<index>".
    RValue_InitString(&result, f ? f->name.c_str() : "");
}

// The getter is a template argument, so each property becomes a separate function that fits the
// table's signature. Fallback is the answer for an empty slot: 0 for size, bold and italic, -1 for
// first and last.
template <double (*Field)(const CFont&), int Fallback>
void F_Field(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CFont* f = Checked(args);
    Real(result, f ? Field(*f) : Fallback);
}

double Size(const CFont& f) { return f.size; }
double Bold(const CFont& f) { return f.bold ? 1 : 0; }
double Italic(const CFont& f) { return f.italic ? 1 : 0; }
double First(const CFont& f) { return f.first; }
double Last(const CFont& f) { return f.last; }

void F_FontAdd(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const char* name = QZGS(args, 0);
    // A refused font comes back as -1, and that index goes into the reference as it is.
    FontRef(result, Font_Add(name ? name : "", QZGF(args, 1), QZGB(args, 2), QZGB(args, 3), QZGI32(args, 4),
                             QZGI32(args, 5)));
}

bool SpriteExists(int32_t sprite) { return Sprite_Get(sprite) != nullptr; }

void F_FontAddSprite(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t sprite = QZGI32(args, 0);
    // The sprite is tested before any font is built, so a missing one raises an error and leaves
    // the font table unchanged.
    if (!SpriteExists(sprite)) {
        Error_Raise("Trying to create font from non-existing sprite.");
        return;
    }
    FontRef(result, Font_AddSprite(sprite, QZGI32(args, 1), QZGB(args, 2), QZGI32(args, 3)));
}

void F_FontAddSpriteExt(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t sprite = QZGI32(args, 0);
    if (!SpriteExists(sprite)) {
        Error_Raise("Trying to create font from non-existing sprite.");
        return;
    }
    const char* mapping = QZGS(args, 1);
    FontRef(result, Font_AddSpriteExt(sprite, mapping ? mapping : "", QZGB(args, 2), QZGI32(args, 3)));
}

// The checks both replace built-ins make first; false when they refused.
bool ReplaceAllowed(RValue* args, int32_t* font, int32_t* sprite)
{
    *font = CheckedIndex(args, 0);
    *sprite = QZGI32(args, 1);
    if (!Font_Exists(*font)) Error_Raise("Trying to replace non-existing font.");
    if (*font < 0 || !SpriteExists(*sprite)) {
        Error_Raise("Trying to replace font from non-existing sprite.");
        return false;
    }
    return true;
}

void F_FontReplaceSprite(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    int32_t font, sprite;
    // Set before the checks, so a refused replacement reports 0 to the script.
    Real(result, 0);
    if (!ReplaceAllowed(args, &font, &sprite)) return;
    Real(result, Font_ReplaceSprite(font, sprite, QZGI32(args, 2), QZGB(args, 3), QZGI32(args, 4)) ? 1 : 0);
}

void F_FontReplaceSpriteExt(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    int32_t font, sprite;
    Real(result, 0);
    if (!ReplaceAllowed(args, &font, &sprite)) return;
    const char* mapping = QZGS(args, 2);
    CFont* made = Font_CreateFromSprite(sprite, mapping ? mapping : "", QZGB(args, 3), QZGI32(args, 4));
    // The new font belongs to this function until Font_ReplaceInTable takes it. The upper bound is
    // tested again here because the slot is about to be written, and a font that is not stored has
    // to be deleted.
    if (!made->loaded || font >= Font_Count()) {
        delete made;
        return;
    }
    Font_ReplaceInTable(font, made);
    Real(result, 1);
}

void F_FontDelete(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t index = CheckedIndex(args, 0);
    Real(result, 0);
    // An empty slot passes the range check, so it is caught here before the delete.
    if (!Font_Exists(index)) {
        Error_Raise("Trying to delete non-existing font.");
        return;
    }
    Real(result, Font_Delete(index) ? 1 : 0);
}

// --- SDF and effects ----------------------------------------------------------------------

// The font of argument 0, or null after "<name>() - font not found".
CFont* Found(RValue* args, const char* name)
{
    CFont* f = Checked(args);
    // The caller passes its script name, so the shared message still tells which built-in failed.
    if (!f) Error_Raise("%s() - font not found", name);
    return f;
}

void F_FontEnableSdf(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CFont* f = Found(args, "font_enable_sdf");
    if (!f) return;
    // Fonts from the data file and sprite fonts have no glyph cache, and the lines below
    // dereference it, so this test has to come first.
    if (!f->IsFreeType()) {
        Error_Raise("font_enable_sdf() - SDF rendering mode can only be dynamically enabled\\disabled for freetype "
                    "fonts added using font_add()");
        return;
    }
    f->sdfEnabled = QZGB(args, 1);
    // Pixels already in the cache were rendered for the other mode and must go when the mode
    // changes. Comparing first keeps them when a script sets the same value again.
    if (f->cache->sdf != f->sdfEnabled) {
        f->cache->sdf = f->sdfEnabled;
        f->cache->Clear();
    }
}

void F_FontGetSdfEnabled(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CFont* f = Found(args, "font_get_sdf_enabled");
    Real(result, f && f->sdfEnabled ? 1 : 0);
}

void F_FontSdfSpread(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CFont* f = Found(args, "font_sdf_spread");
    if (!f) return;
    if (!f->IsFreeType()) {
        Error_Raise("font_sdf_spread() - SDF spread value can only be changed for freetype fonts added using font_add()");
        return;
    }
    const int32_t spread = QZGI32(args, 1);
    // Both ends are allowed: 2 and 32 are taken, while 1 or 33 prints a console line and leaves
    // the old spread.
    if (spread < kMinSpread || spread > kMaxSpread) {
        g_DebugConsole.Output("font_sdf_spread() - specified spread value %d out of range (must be between %d and %d)\n",
                              spread, kMinSpread, kMaxSpread);
        return;
    }
    // The spread is held twice: the font's copy feeds the shader uniforms and FreeType's property,
    // the cache's copy goes with the glyphs rendered into it.
    f->sdfSpread = spread;
    if (f->cache->spread == spread) return;
    f->cache->spread = spread;
    // Only SDF pixels depend on the spread. A cache of plain glyphs is kept, and turning SDF on
    // later clears it in F_FontEnableSdf.
    if (f->cache->sdf) f->cache->Clear();
}

void F_FontGetSdfSpread(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CFont* f = Found(args, "font_get_sdf_spread");
    Real(result, f ? f->sdfSpread : 0);
}

void F_FontEnableEffects(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // No range check is needed here, since Font_Get gives null for an index outside the table.
    CFont* f = Font_Get(QZGI32(args, 0));
    if (!f) {
        Error_Raise("font_enable_effects() - font not found");
        return;
    }
    f->effects.effectsEnabled = QZGB(args, 1);
    // The struct is optional, and the switch above is stored with or without it. The settings
    // table has no effectsEnabled row, so the struct cannot change that switch.
    if (argc > 2 && RValue_GetKind(&args[2]) == RV_OBJECT)
        if (CScriptObject* s = QZGStruct(args, 2)) Font_SetEffects(f, s);
}

}  // namespace

void Font_RegisterResourceFunctions()
{
    Function_Add("font_exists", F_FontExists, 1);
    Function_Add("font_get_name", F_FontGetName, 1);
    Function_Add("font_get_fontname", F_FontGetFontName, 1);
    Function_Add("font_get_size", F_Field<Size, 0>, 1);
    Function_Add("font_get_bold", F_Field<Bold, 0>, 1);
    Function_Add("font_get_italic", F_Field<Italic, 0>, 1);
    Function_Add("font_get_first", F_Field<First, -1>, 1);
    Function_Add("font_get_last", F_Field<Last, -1>, 1);
    // The number is how many arguments the function reads: F_FontAdd uses args[0] to args[5],
    // hence 6.
    Function_Add("font_add", F_FontAdd, 6);
    Function_Add("font_add_sprite", F_FontAddSprite, 4);
    Function_Add("font_add_sprite_ext", F_FontAddSpriteExt, 4);
    Function_Add("font_replace_sprite", F_FontReplaceSprite, 5);
    Function_Add("font_replace_sprite_ext", F_FontReplaceSpriteExt, 5);
    Function_Add("font_delete", F_FontDelete, 1);
}

// InitGraphicFunctions calls this one, while the resource functions above are handed to the
// registry as a registrar of their own.
void Font_RegisterEffectFunctions()
{
    Function_Add("font_enable_sdf", F_FontEnableSdf, 2);
    Function_Add("font_get_sdf_enabled", F_FontGetSdfEnabled, 1);
    Function_Add("font_sdf_spread", F_FontSdfSpread, 2);
    Function_Add("font_get_sdf_spread", F_FontGetSdfSpread, 1);
    Function_Add("font_enable_effects", F_FontEnableEffects, 2);
}
