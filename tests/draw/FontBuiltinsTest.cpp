// The font and text built-ins over a small font table: lenient and range
// checked queries, the refusal messages of delete and the sprite forms,
// the alignment and draw-font state, the SDF spread range and effects.
#include "DrawFixture.h"

#include <gmock/gmock.h>

#include "draw/Font.h"
#include "draw/FontEffects.h"
#include "draw/FontTableInternal.h"
#include "draw/TextDraw.h"
#include "core/ScriptObject.h"
#include "core/VariableNames.h"
#include "gfx/TextureTable.h"
#include "vm/RefKind.h"

namespace font_builtins_test {

namespace {

// For built-ins called for their effect: the result is freed here because DrawCalls::Call leaves
// that to its caller.
void Do(const char* name, std::vector<RValue> args)
{
    RValue r = DrawCalls::Call(name, std::move(args));
    RValue_Free(&r);
}

class FontBuiltinsTest : public testing::Test {
protected:
    // Register comes first because it shuts the function table down before filling it, which would
    // undo earlier registrations. The font is handed to the table, and the tests leave its release
    // to Font_FreeAll.
    void SetUp() override
    {
        DrawCalls::Register();
        Font_RegisterResourceFunctions();
        Font_ResizeTable(2);
        auto* f = new CFont();
        f->first = 40;
        Font_StoreLoaded(0, f, "fnt_a");  // slot 1 stays empty
    }
    void TearDown() override
    {
        Font_FreeAll();
        GR_Texture_ClearTable();  // the built-in font's texture, made on first use
        Text_ResetDrawState();
        Function_Shutdown();
    }
};

TEST_F(FontBuiltinsTest, QueriesOfEmptySlotsGiveTheirFallbacks)
{
    // A plain number and a font reference both name a slot, but a sprite reference with the same
    // index is not a font.
    EXPECT_EQ(1, DrawCalls::Number("font_exists", {Ref(REFKIND_FONT, 0)}));
    EXPECT_EQ(0, DrawCalls::Number("font_exists", {Real(1)}));
    EXPECT_EQ(0, DrawCalls::Number("font_exists", {Ref(REFKIND_SPRITE, 0)}));
    EXPECT_EQ(40, DrawCalls::Number("font_get_first", {Real(0)}));
    // Slot 1 is empty but within the table, so the query falls back to -1. Index 5 lies past the
    // table's size of 2 and raises instead.
    EXPECT_EQ(-1, DrawCalls::Number("font_get_first", {Real(1)}));
    EXPECT_THAT(DrawCalls::Raised("font_get_last", {Real(5)}),
                testing::HasSubstr("font_get_last argument 1 invalid reference to (font) - requested 5 max is 2"));
    RValue name = DrawCalls::Call("font_get_name", {Real(1)});
    EXPECT_EQ("string <undefined>", ShowValue(name));
    RValue_Free(&name);
}

TEST_F(FontBuiltinsTest, RefusalsAreRaised)
{
    // The first delete empties slot 0, so the second one finds nothing there and raises.
    EXPECT_EQ(1, DrawCalls::Number("font_delete", {Real(0)}));
    EXPECT_THAT(DrawCalls::Raised("font_delete", {Real(0)}),
                testing::HasSubstr("Trying to delete non-existing font."));
    EXPECT_THAT(DrawCalls::Raised("font_add_sprite", {Real(3), Real(48), Real(0), Real(0)}),
                testing::HasSubstr("Trying to create font from non-existing sprite."));
    // Slot 1 needs a font, so that the refusal is about the missing sprite 3 and not about the
    // font. The refused replacement must leave that font in place.
    Font_StoreLoaded(1, new CFont(), "fnt_b");
    EXPECT_THAT(DrawCalls::Raised("font_replace_sprite", {Real(1), Real(3), Real(48), Real(0), Real(0)}),
                testing::HasSubstr("Trying to replace font from non-existing sprite."));
    EXPECT_TRUE(Font_Exists(1));
}

TEST_F(FontBuiltinsTest, AlignmentAndDrawFontState)
{
    // 5 is not a valid alignment and reads back as 0, while 2 is stored as given.
    Do("draw_set_halign", {Real(5)});
    EXPECT_EQ(0, DrawCalls::Number("draw_get_halign"));
    Do("draw_set_valign", {Real(2)});
    EXPECT_EQ(2, DrawCalls::Number("draw_get_valign"));
    // No font, an empty slot and an index past the table all read back as a font reference with
    // index -1. The kind is asserted before i64 is read from the value.
    for (double index : {-1.0, 1.0, 9.0}) {
        Do("draw_set_font", {Real(index)});
        const RValue r = DrawCalls::Call("draw_get_font");
        ASSERT_EQ(RV_REF, RValue_GetKind(&r));
        EXPECT_EQ(-1, RefKind_IndexOf(r.i64)) << index;
    }
    Draw_SetDepth(20000);
    EXPECT_EQ(16000, g_DrawDepth);
    // The depth is a global too, so it is put back for later tests.
    Draw_SetDepth(0);
}

TEST_F(FontBuiltinsTest, SdfThresholdsAndUniforms)
{
    // A first argument of 0 gives the midpoint 0.5. One as large as the spread gives 0.001, so the
    // threshold does not reach zero.
    EXPECT_FLOAT_EQ(0.5f, Font_SDFThreshold(0, 8));
    EXPECT_FLOAT_EQ(0.001f, Font_SDFThreshold(8, 8));
    CFont font;
    font.sdfSpread = 8;
    font.textureWidth = 256, font.textureHeight = 128;
    FontEffects e;
    e.effectsEnabled = true;
    e.glowColour = 0x0000FF;
    // The last argument picks the pass: false gives mode 1, and true with the drop shadow enabled
    // gives mode 2. The distance scale follows the texture's size, 256 * 0.05 = 12.8 across, and
    // the glow colour has red in its low byte, so red arrives in element 0.
    const SDFUniforms u = Font_SDFUniforms(font, e, false);
    EXPECT_EQ(1, u.mode);
    EXPECT_FLOAT_EQ(256 * 0.05f, u.distUV[0]);
    EXPECT_FLOAT_EQ(1.0f, u.glowColour[0]);
    EXPECT_FLOAT_EQ(0.0f, u.glowColour[2]);
    e.dropShadowEnable = true;
    EXPECT_EQ(2, Font_SDFUniforms(font, e, true).mode);
}

TEST_F(FontBuiltinsTest, SdfBuiltInsRefuseFontsThatAreNotFreeType)
{
    // The font in slot 0 was built by hand and not added from a file, so its spread cannot be
    // changed. The getter is asked about the empty slot 1 and raises a different message.
    EXPECT_THAT(DrawCalls::Raised("font_sdf_spread", {Real(0), Real(8)}),
                testing::HasSubstr("font_sdf_spread() - SDF spread value can only be changed for freetype fonts added using font_add()"));
    EXPECT_THAT(DrawCalls::Raised("font_get_sdf_spread", {Real(1)}),
                testing::HasSubstr("font_get_sdf_spread() - font not found"));
    EXPECT_EQ(0, DrawCalls::Number("font_get_sdf_enabled", {Real(0)}));
}

TEST_F(FontBuiltinsTest, EffectStructsChangeOnlyTheKeysTheyHold)
{
    CFont font;
    // The struct has no glowEnd key, so this value must survive the call.
    font.effects.glowEnd = 20;
    CScriptObject* s = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    Struct_Init(s);
    s->AddBoolAt(Variable_GetOrCreateId("glowEnable"), true);
    // Both spellings are present with different values. The check below expects glowColour to win,
    // although glowColor is added after it.
    s->AddRealAt(Variable_GetOrCreateId("glowColour"), 0x123456);
    s->AddRealAt(Variable_GetOrCreateId("glowColor"), 0x654321);
    s->AddRealAt(Variable_GetOrCreateId("coreAlpha"), 1.5);  // clamped
    Font_SetEffects(&font, s);
    EXPECT_TRUE(font.effects.glowEnable);
    EXPECT_EQ(0x123456u, font.effects.glowColour);
    EXPECT_EQ(1.0f, font.effects.coreAlpha);
    EXPECT_EQ(20.0f, font.effects.glowEnd);
    EXPECT_FALSE(font.effects.outlineEnable);
}

}  // namespace

}  // namespace font_builtins_test
