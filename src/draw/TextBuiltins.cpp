// The text built-ins: the draw font and alignment, measuring, the
// draw_text family, and the font inspection built-ins.
#include "draw/DrawBuiltins.h"
#include "draw/Font.h"
#include "draw/FontEffects.h"
#include "draw/TextDraw.h"
#include "draw/TextLayout.h"

#include "core/Error.h"
#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "core/UTF8.h"
#include "core/VariableNames.h"
#include "gfx/DrawColour.h"
#include "gfx/TextureTable.h"
#include "startup/AssetRegistry.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "vm/StructBuilder.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns a null string into an empty one, so the measuring and drawing calls below can rely on a
// valid pointer.
const char* Text(RValue* args, int32_t n)
{
    const char* s = QZGS(args, n);
    return s ? s : "";
}

// A real clamped to int32 and rounded half away from zero.
int32_t RoundedInt(RValue* args, int32_t n)
{
    // Clamping first keeps the cast defined: both limits are whole numbers that a double holds
    // exactly, so rounding cannot step outside them. 3e9 gives 2147483647, and -2.5 gives -3.
    const double v = std::clamp(QZGR(args, n), -2147483648.0, 2147483647.0);
    return static_cast<int32_t>(std::round(v));
}

// Values other than 1 and 2 fall back to 0, so the two setters below store nothing outside 0 to 2.
int32_t Alignment(RValue* args)
{
    const int32_t a = QZGI32(args, 0);
    return a == 1 || a == 2 ? a : 0;
}

// An index without a font is not an error: it selects the default font, recorded as -1.
void F_DrawSetFont(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t index = QZGRef(args, 0, REFKIND_FONT, false);
    if (Font_Exists(index)) {
        g_TextDraw.drawFont = index;
        return;
    }
    // The default font is made available before -1 is stored, so that later text calls find it.
    Font_EnsureDefault();
    g_TextDraw.drawFont = -1;
}

// Gives a font reference rather than a plain number; it holds -1 while the default font is
// selected.
void F_DrawGetFont(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    Asset_SetRef(&result, ASSET_FONT, g_TextDraw.drawFont);
}

void F_SetHalign(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { g_TextDraw.halign = Alignment(args); }
void F_SetValign(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { g_TextDraw.valign = Alignment(args); }
void F_GetHalign(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { RValue_SetReal(&result, g_TextDraw.halign); }
void F_GetValign(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { RValue_SetReal(&result, g_TextDraw.valign); }

void F_StringWidth(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // -1 stands where string_width_ext passes its width argument.
    RValue_SetReal(&result, Text_StringWidth(Text(args, 0), -1));
}

void F_StringHeight(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The two -1 values take the places of the separation and width that string_height_ext
    // supplies.
    RValue_SetReal(&result, Text_StringHeight(Text(args, 0), -1, -1));
}

void F_StringWidthExt(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    RoundedInt(args, 1);  // read but not used
    RValue_SetReal(&result, Text_StringWidth(Text(args, 0), RoundedInt(args, 2)));
}

void F_StringHeightExt(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    RValue_SetReal(&result, Text_StringHeight(Text(args, 0), RoundedInt(args, 1), RoundedInt(args, 2)));
}

// Maps the byte alpha of the draw state to the 0 to 1 range: 255 gives 1, 128 about 0.502.
float DrawAlpha() { return static_cast<float>(g_DrawColour.drawAlpha) / 255.0f; }

// The arguments after x, y and the string come in the order of each form.

template <bool Ext, bool Transformed, bool Gradient>
void F_DrawText(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    TextArgs a;
    a.x = QZGF(args, 0);
    a.y = QZGF(args, 1);
    a.text = Text(args, 2);
    // `n` walks the optional groups in a fixed order: two values for Ext, three for Transformed,
    // five for Gradient. With all three, separation and width are 3 and 4, the scales and angle 5
    // to 7, the colours 8 to 11 and alpha 12. Reordering these blocks would change which script
    // argument each field gets.
    int32_t n = 3;
    // The comma operator evaluates left to right, so each n++ is finished before the next read.
    // Without Ext both fields keep the defaults of TextArgs.
    if (Ext) a.sep = QZGI32(args, n++), a.width = QZGI32(args, n++);
    a.transformed = Transformed;
    if (Transformed) a.xscale = QZGF(args, n++), a.yscale = QZGF(args, n++), a.angle = QZGF(args, n++);
    a.gradient = Gradient;
    if (Gradient) {
        a.c1 = static_cast<uint32_t>(QZGI32(args, n++));
        a.c2 = static_cast<uint32_t>(QZGI32(args, n++));
        a.c3 = static_cast<uint32_t>(QZGI32(args, n++));
        a.c4 = static_cast<uint32_t>(QZGI32(args, n++));
        a.alpha = QZGF(args, n++);
    } else {
        // Keeps the low 24 bits of the draw colour; opacity comes separately from the draw alpha,
        // so a top byte cannot leak in.
        a.colour = g_DrawColour.drawColour & 0xFFFFFFu;
        a.alpha = DrawAlpha();
    }
    Text_DrawAny(a);
}

// --- Inspection ---------------------------------------------------------------------------

using Builder = StructBuilder;

Builder NewStruct(RValue* out) { return StructBuilder_New(out); }

void GlyphStruct(const CFont& f, const CFontGlyph& g, RValue* out)
{
    Builder b = NewStruct(out);
    // For a font with a sprite index the struct ends after "char", which is taken from `w` here
    // and not from `code`.
    if (f.spriteIndex >= 0) {
        b.Real("char", g.w);
        return;
    }
    // Glyph positions are relative to the font's page entry; adding the entry's corner makes them
    // positions on the texture page. An entry at 128, 64 moves a glyph at 10, 5 to 138, 69.
    // Without an entry they stay as stored.
    const float px = f.tpe ? f.tpe->x : 0, py = f.tpe ? f.tpe->y : 0;
    b.Real("char", g.code);
    b.Real("x", g.x + px);
    b.Real("y", g.y + py);
    b.Real("w", g.w);
    b.Real("h", g.h);
    b.Real("shift", g.shift);
    b.Real("offset", g.offset);
    b.Real("yoffset", g.yoffset);
    // A glyph without kerning gets no "kerning" member at all, rather than an empty array.
    if (g.kerningCount <= 0) return;
    RValue pairs{};
    pairs.arr = Array_Create();
    pairs.kind = RV_ARRAY;
    // Each kerning pair is two consecutive numbers, and they are copied flat: three pairs make an
    // array of six.
    for (int32_t i = 0; i < 2 * g.kerningCount; ++i) {
        RValue v;
        RValue_SetReal(&v, g.Kerning()[i]);
        pairs.arr->Push(&v);
    }
    b.Value("kerning", &pairs);
}

void F_FontGetInfo(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t index = QZGRefChecked(args, 0, REFKIND_FONT, Font_Count(), nullptr, false, false);
    const CFont* f = Font_Get(index);
    // No struct is built for a missing font; the result is left as the caller set it.
    if (!f) return;
    Builder b = NewStruct(&result);
    b.Int("ascenderOffset", f->ascenderOffset);
    b.Int("ascender", f->ascender);
    b.Real("size", f->size);
    b.Ref("spriteIndex", REFKIND_SPRITE, f->spriteIndex);
    b.Real("texture", f->TextureId());
    b.String("name", f->name.c_str());
    b.Bool("bold", f->bold);
    b.Bool("italic", f->italic);
    b.Bool("freetype", f->IsFreeType());
    b.Real("sdfSpread", f->sdfSpread);
    b.Bool("sdfEnabled", f->sdfEnabled);
    b.Bool("effectsEnabled", f->effects.effectsEnabled);
    RValue effects;
    Font_GetEffects(*f, &effects);
    b.Value("effectParams", &effects);
    RValue glyphs;
    Builder g = NewStruct(&glyphs);
    // Must stay ahead of the loop, which copies sizes and positions out of the glyphs.
    f->MeasureAll();
    for (int32_t i = 0; i < f->glyphCount; ++i) {
        const CFontGlyph* glyph = f->glyphs[static_cast<size_t>(i)];
        // Glyph slots can be null, so the struct may end up with fewer members than glyphCount.
        if (!glyph) continue;
        // The member name is the character itself. UTF-8 needs at most four bytes, so the zeroed
        // buffer also supplies the terminator: code 233 becomes the bytes C3 A9 followed by zero.
        char name[8] = {};
        UTF8_EncodeChar(name, glyph->code);
        RValue one;
        GlyphStruct(*f, *glyph, &one);
        g.Value(name, &one);
    }
    b.Value("glyphs", &glyphs);
}

void F_FontCacheGlyph(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t index = QZGRefChecked(args, 0, REFKIND_FONT, Font_Count(), nullptr, false, false);
    CFont* f = Font_Get(index);
    // The index check does not replace this test, as the lookup can still yield null.
    if (!f) {
        Error_Raise("trying to get texture from non-existing font");
        return;
    }
    // The glyph is fetched before its position is read, and it is used through a pointer that is
    // not freed here. When there is none, the result is left untouched.
    const CFontGlyph* glyph = f->GetGlyph(QZGI32(args, 1), true);
    if (!glyph) return;
    Builder b = NewStruct(&result);
    // Uses the same shift by the page entry's corner as font_get_info, so both report matching
    // positions.
    b.Real("x", glyph->x + (f->tpe ? f->tpe->x : 0));
    b.Real("y", glyph->y + (f->tpe ? f->tpe->y : 0));
}

}  // namespace

// The count given for each draw_text form has to match what its template flags make F_DrawText
// read: 3, plus 2 for Ext, 3 for Transformed and 5 for Gradient. draw_text_ext_colour is 3 + 2 + 5
// = 10. Both spellings of colour share one instantiation.
void Font_RegisterTextFunctions()
{
    Function_Add("draw_set_font", F_DrawSetFont, 1);
    Function_Add("draw_get_font", F_DrawGetFont, 0);
    Function_Add("draw_set_halign", F_SetHalign, 1);
    Function_Add("draw_get_halign", F_GetHalign, 0);
    Function_Add("draw_set_valign", F_SetValign, 1);
    Function_Add("draw_get_valign", F_GetValign, 0);
    Function_Add("string_width", F_StringWidth, 1);
    Function_Add("string_height", F_StringHeight, 1);
    Function_Add("string_width_ext", F_StringWidthExt, 3);
    Function_Add("string_height_ext", F_StringHeightExt, 3);
    Function_Add("draw_text", F_DrawText<false, false, false>, 3);
    Function_Add("draw_text_ext", F_DrawText<true, false, false>, 5);
    Function_Add("draw_text_transformed", F_DrawText<false, true, false>, 6);
    Function_Add("draw_text_ext_transformed", F_DrawText<true, true, false>, 8);
    Function_Add("draw_text_colour", F_DrawText<false, false, true>, 8);
    Function_Add("draw_text_color", F_DrawText<false, false, true>, 8);
    Function_Add("draw_text_transformed_colour", F_DrawText<false, true, true>, 11);
    Function_Add("draw_text_transformed_color", F_DrawText<false, true, true>, 11);
    Function_Add("draw_text_ext_colour", F_DrawText<true, false, true>, 10);
    Function_Add("draw_text_ext_color", F_DrawText<true, false, true>, 10);
    Function_Add("draw_text_ext_transformed_colour", F_DrawText<true, true, true>, 13);
    Function_Add("draw_text_ext_transformed_color", F_DrawText<true, true, true>, 13);
    Function_Add("font_get_info", F_FontGetInfo, 1);
    Function_Add("font_cache_glyph", F_FontCacheGlyph, 2);
}
