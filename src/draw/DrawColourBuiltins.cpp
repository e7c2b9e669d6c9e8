// The draw colour built-ins, clearing the target and reading one pixel back.
#include "draw/DrawBuiltins.h"
#include "draw/DrawHooks.h"

#include "core/Colour.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "gfx/DrawColour.h"
#include "gfx/Graphics.h"
#include "gfx/Texture.h"
#include "gfx/VertexBatch.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"

#include <cmath>
#include <cstring>

namespace {

DrawHooks g_hooks;

// A counted old value is released first, because overwriting its kind and payload would lose the
// reference it holds.
void SetReal(RValue& result, double d)
{
    if (RValue_IsCounted(result.kind)) RValue_Free(&result);
    result.kind = RV_NUMBER;
    result.flags = 0;
    result.real = d;
}

// The alpha byte in its place at the top of a colour word. 0.5 becomes 127.5, is cut to 127 and
// gives 0x7F000000.
uint32_t AlphaWord(float alpha)
{
    const float clamped = alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha);
    return static_cast<uint32_t>(std::trunc(clamped * 255.0f)) << 24;
}

// Expands a 16-bit half float: 1 sign bit, 5 exponent bits, 10 mantissa bits. Exponent 0 means
// zero or a subnormal, with no implied leading bit; 31 means infinity, or NaN when the mantissa is
// not 0. Otherwise 1024 restores the leading bit: 0x3C00 has exponent 15, so 1024 * 2^-10 = 1, and
// 0xC000 gives -2.
float HalfToFloat(uint16_t h)
{
    const int32_t exponent = (h >> 10) & 0x1F;
    const float mantissa = static_cast<float>(h & 0x3FF);
    float v;
    if (exponent == 0) {
        v = std::ldexp(mantissa, -24);
    } else if (exponent == 31) {
        v = mantissa ? NAN : INFINITY;
    } else {
        v = std::ldexp(mantissa + 1024.0f, exponent - 25);
    }
    return (h & 0x8000) ? -v : v;
}

// Stretches the four bits at shift to a whole byte, so 0 stays 0 and 15 becomes 255. Fractions are
// cut off.
uint32_t Nibble(uint32_t word, int shift)
{
    const uint32_t v = static_cast<uint32_t>(static_cast<float>((word >> shift) & 0xF) / 15.0f * 255.0f);
    return v > 255 ? 255 : v;
}

// One pixel as the script sees it: a number, or four reals.
struct PixelValue {
    // Says which member holds the value: f when true, real when false.
    bool array = false;
    double real = 0;
    float f[4] = {};
};

PixelValue Number(uint32_t v)
{
    PixelValue out;
    out.real = v;
    return out;
}

// Copied bytewise because p need not be aligned for a 16-bit read.
uint16_t HalfAt(const uint8_t* p)
{
    uint16_t h;
    memcpy(&h, p, 2);
    return h;
}

// Starts out as an array and fills f for the float formats. The integer formats return through
// Number, which builds a fresh value with array false. Elements a format does not supply stay 0.
PixelValue DecodePixel(int32_t format, const uint8_t* p)
{
    PixelValue out;
    out.array = true;
    switch (format) {
    case 6: {
        uint32_t word;
        memcpy(&word, p, 4);
        return Number(word);
    }
    case 9:
        out.f[0] = HalfToFloat(HalfAt(p));
        return out;
    case 10:
        memcpy(out.f, p, 4);
        return out;
    // Four 4-bit channels in a word stored low byte first, widened and reordered: bits 12-15 go to
    // the top byte, 0-3 to the next, 4-7 to the one below and 8-11 to the lowest. The word 0xF00F
    // becomes 0xFFFF0000.
    case 11: {
        const uint32_t w = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
        return Number(Nibble(w, 12) << 24 | Nibble(w, 0) << 16 | Nibble(w, 4) << 8 | Nibble(w, 8));
    }
    case 12:
        return Number(p[0]);
    case 13:
        return Number(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8);
    case 14:
        for (int i = 0; i < 4; ++i) out.f[i] = HalfToFloat(HalfAt(p + 2 * i));
        return out;
    case 15:
        memcpy(out.f, p, 16);
        return out;
    // A format not listed reads as the number 0, and ReadPixel still reports success.
    default:
        return Number(0);
    }
}

// False when the read failed (the value is then the number 0).
bool ReadPixel(int32_t x, int32_t y, PixelValue* out)
{
    // Draws still waiting in the batch must reach the target first, or the pixel read would miss
    // them.
    Graphics::Flush();
    *out = PixelValue();
    NativeTexture* target = g_BackBufferTarget;
    const int32_t format = target ? target->format : TEXFORMAT_RGBA8;
    auto* pixel = static_cast<uint8_t*>(target ? Graphics::ReadTexturePixels(target, x, y, 1, 1) : nullptr);
    if (!pixel) return false;
    *out = DecodePixel(format, pixel);
    // The pixels come back in an engine allocation that is ours to release once decoded.
    MemoryManager::Free(pixel);
    return true;
}

// Writes a number or a new array into result. elements matters only for arrays, where 3 drops the
// fourth value. The old value is released before the array takes its place, as SetReal does for
// numbers.
void SetPixelResult(const PixelValue& v, int32_t elements, RValue* result)
{
    if (!v.array) return SetReal(*result, static_cast<double>(static_cast<uint32_t>(v.real)));
    if (RValue_IsCounted(result->kind)) RValue_Free(result);
    const double d[4] = {v.f[0], v.f[1], v.f[2], v.f[3]};
    if (elements == 3) return Array_CreateReals(result, 3, d[0], d[1], d[2]);
    Array_CreateReals(result, 4, d[0], d[1], d[2], d[3]);
}

void F_DrawSetColour(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { Draw_SetColour(QZGI32(args, 0)); }
void F_DrawSetAlpha(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { Draw_SetAlpha(QZGF(args, 0)); }
void F_DrawGetColour(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    // Only the low 24 bits reach the script; whatever the top byte holds is masked off.
    SetReal(result, g_DrawColour.drawColour & 0xFFFFFFu);
}
void F_DrawGetAlpha(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { SetReal(result, Draw_GetAlpha()); }
void F_ShaderEnableCornerId(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    g_DrawColour.cornerIdEnabled = QZGB(args, 0);
}

// Red is the lowest byte and blue the highest of the three: (1, 2, 3) gives 3 * 65536 + 2 * 256 +
// 1 = 197121. The parts are added without clamping, so a red of 256 raises green by one.
void F_MakeColourRgb(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const uint32_t r = static_cast<uint32_t>(QZGI32(args, 0)), g = static_cast<uint32_t>(QZGI32(args, 1));
    const uint32_t b = static_cast<uint32_t>(QZGI32(args, 2));
    SetReal(result, static_cast<int32_t>((b << 16) + (g << 8) + r));
}

float Clamp255(float v) { return v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v); }

void F_MakeColourHsv(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The three inputs are limited to 0..255 here, before the conversion sees them.
    const ColourHSV hsv{Clamp255(QZGF(args, 0)), Clamp255(QZGF(args, 1)), Clamp255(QZGF(args, 2))};
    SetReal(result, Colour_FromHSV(hsv));
}

void F_ColourGetRed(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    SetReal(result, QZGI32(args, 0) & 0xFF);
}
// Shifts the channel down and masks it, so bits above it are ignored: 197121 gives 2.
void F_ColourGetGreen(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    SetReal(result, (QZGI32(args, 0) >> 8) & 0xFF);
}
void F_ColourGetBlue(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    SetReal(result, (QZGI32(args, 0) >> 16) & 0xFF);
}

// Shared by the hue, saturation and value getters, which each convert the whole colour and take
// one field.
ColourHSV HsvOf(RValue* args)
{
    ColourHSV hsv;
    Colour_ToHSV(&hsv, static_cast<uint32_t>(QZGI32(args, 0)));
    return hsv;
}
void F_ColourGetHue(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) { SetReal(result, HsvOf(args).hue); }
void F_ColourGetSaturation(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    SetReal(result, HsvOf(args).saturation);
}
void F_ColourGetValue(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    SetReal(result, HsvOf(args).value);
}
void F_MergeColour(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    SetReal(result, Colour_Merge(static_cast<uint32_t>(QZGI32(args, 0)), static_cast<uint32_t>(QZGI32(args, 1)),
                                 QZGF(args, 2)));
}

// The flush comes first so that draws already batched land before the clear and are wiped by it,
// instead of appearing on top afterwards.
void Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags)
{
    Graphics::Flush();
    Graphics::Clear(colour, depth, stencil, flags);
}

void F_DrawClear(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The top byte is forced to full alpha, whatever the script's colour holds there.
    Draw_ClearColour(static_cast<uint32_t>(QZGI32(args, 0)) | 0xFF000000u);
}
void F_DrawClearAlpha(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    Draw_ClearColourAlpha(QZGI32(args, 0), QZGF(args, 1));
}
// The flag confines the clear to depth; the colour and stencil passed are only fillers. With a
// wrong argument count an error is raised and nothing is cleared.
void F_DrawClearDepth(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc != 1) return Error_Raise("draw_clear_depth() - should be passed a single parameter");
    Clear(0, QZGF(args, 0), 0, CLEAR_DEPTH);
}
void F_DrawClearStencil(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc != 1) return Error_Raise("draw_clear_stencil() - should be passed a single parameter");
    Clear(0, 1.0f, static_cast<uint32_t>(QZGI32(args, 0)), CLEAR_STENCIL);
}

// Clears just the buffers whose arguments are given; a missing or undefined one leaves its buffer
// alone. Colour and alpha form one word, so one without the other is an error. (undefined,
// undefined, 1) clears only depth, to 1.
void F_DrawClearExt(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The count is tested first, so arguments beyond argc are not read.
    auto present = [&](int32_t i) { return i < argc && RValue_GetKind(args + i) != RV_UNDEFINED; };
    if (present(0) && !present(1))
        return Error_Raise("draw_clear_ext() - argument alpha must be specified if argument col is not undefined");
    if (present(1) && !present(0))
        return Error_Raise("draw_clear_ext() - argument col must be specified if argument alpha is not undefined");
    const uint32_t col = present(0) ? static_cast<uint32_t>(QZGI32(args, 0)) : 0;
    const float alpha = present(1) ? QZGF(args, 1) : 0.0f;
    const float depth = present(2) ? QZGF(args, 2) : 0.0f;
    const uint32_t stencil = present(3) ? static_cast<uint32_t>(QZGI32(args, 3)) : 0;
    const uint32_t flags = (present(0) ? CLEAR_COLOUR : 0) | (present(2) ? CLEAR_DEPTH : 0) |
                           (present(3) ? CLEAR_STENCIL : 0);
    Clear(col | AlphaWord(alpha), depth, stencil, flags);
}

// Arguments are room coordinates and go through the view mapping before the read. The success flag
// can be ignored because ReadPixel has already set v to the number 0 when it fails.
PixelValue PixelAt(RValue* args)
{
    int32_t px, py;
    Draw_RoomToPort(QZGF(args, 0), QZGF(args, 1), &px, &py);
    PixelValue v;
    ReadPixel(px, py, &v);
    return v;
}

void F_DrawGetPixelExt(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    SetPixelResult(PixelAt(args), 4, &result);
}

void F_DrawGetPixel(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    PixelValue v = PixelAt(args);
    // Drops the top byte of a number result. For a float format real is 0 and unused; there the 3
    // passed below leaves out the fourth element.
    v.real = static_cast<double>(static_cast<uint32_t>(v.real) & 0xFFFFFFu);
    SetPixelResult(v, 3, &result);
}

}  // namespace

DrawHooks& Draw_Hooks() { return g_hooks; }

void Draw_RoomToPort(float x, float y, int32_t* px, int32_t* py)
{
    if (g_hooks.roomToPort) return g_hooks.roomToPort(x, y, px, py);
    *px = static_cast<int32_t>(std::rint(x));
    *py = static_cast<int32_t>(std::rint(y));
}

void Draw_ClearColour(uint32_t colour) { Clear(colour, 1.0f, 0, CLEAR_COLOUR | CLEAR_DEPTH | CLEAR_STENCIL); }

void Draw_ClearColourAlpha(int32_t colour, float alpha)
{
    // The alpha is ORed in, so the colour's own top byte must be 0 for the given alpha to come out
    // exactly.
    Draw_ClearColour(static_cast<uint32_t>(colour) | AlphaWord(alpha));
}

// Takes pixel coordinates of the target directly, unlike the script built-ins, which map room
// positions first.
bool Draw_GetPixel(int32_t x, int32_t y, RValue* result)
{
    PixelValue v;
    const bool ok = ReadPixel(x, y, &v);
    SetPixelResult(v, 4, result);
    return ok;
}

// The colour and color spellings share one handler, so a change to either must be made to both
// lines. The last number is the argument count; draw_clear_ext passes -1 because it accepts a
// varying number and checks argc itself.
void Draw_RegisterColourFunctions()
{
    Function_Add("draw_set_colour", F_DrawSetColour, 1);
    Function_Add("draw_set_color", F_DrawSetColour, 1);
    Function_Add("draw_set_alpha", F_DrawSetAlpha, 1);
    Function_Add("draw_get_colour", F_DrawGetColour, 0);
    Function_Add("draw_get_color", F_DrawGetColour, 0);
    Function_Add("draw_get_alpha", F_DrawGetAlpha, 0);
    Function_Add("shader_enable_corner_id", F_ShaderEnableCornerId, 1);
    Function_Add("make_colour_rgb", F_MakeColourRgb, 3);
    Function_Add("make_color_rgb", F_MakeColourRgb, 3);
    Function_Add("make_colour_hsv", F_MakeColourHsv, 3);
    Function_Add("make_color_hsv", F_MakeColourHsv, 3);
    Function_Add("colour_get_red", F_ColourGetRed, 1);
    Function_Add("color_get_red", F_ColourGetRed, 1);
    Function_Add("colour_get_green", F_ColourGetGreen, 1);
    Function_Add("color_get_green", F_ColourGetGreen, 1);
    Function_Add("colour_get_blue", F_ColourGetBlue, 1);
    Function_Add("color_get_blue", F_ColourGetBlue, 1);
    Function_Add("colour_get_hue", F_ColourGetHue, 1);
    Function_Add("color_get_hue", F_ColourGetHue, 1);
    Function_Add("colour_get_saturation", F_ColourGetSaturation, 1);
    Function_Add("color_get_saturation", F_ColourGetSaturation, 1);
    Function_Add("colour_get_value", F_ColourGetValue, 1);
    Function_Add("color_get_value", F_ColourGetValue, 1);
    Function_Add("merge_colour", F_MergeColour, 3);
    Function_Add("merge_color", F_MergeColour, 3);
    Function_Add("draw_clear", F_DrawClear, 1);
    Function_Add("draw_clear_alpha", F_DrawClearAlpha, 2);
    Function_Add("draw_clear_depth", F_DrawClearDepth, 1);
    Function_Add("draw_clear_stencil", F_DrawClearStencil, 1);
    Function_Add("draw_clear_ext", F_DrawClearExt, -1);
    Function_Add("draw_getpixel", F_DrawGetPixel, 2);
    Function_Add("draw_getpixel_ext", F_DrawGetPixelExt, 2);
}
