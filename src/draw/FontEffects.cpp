// SDF text passes and font effect settings. The SDF shaders are game data
// found by name; without them SDF text draws with the default shader.
#include "draw/FontEffects.h"
#include "draw/Font.h"

#include "core/DebugConsole.h"
#include "core/RValue.h"
#include "core/ScriptObject.h"
#include "core/VariableNames.h"
#include "gfx/RenderState.h"
#include "gfx/Shader.h"
#include "vm/ArgGetters.h"
#include "vm/StructBuilder.h"

#include <algorithm>
#include <cstddef>

namespace {

// Turns a font's effect settings into shader uniforms, sets up and takes down the state around an
// SDF text pass, and moves the settings to and from script structs. Font_BeginSDFDraw works on
// g_TextDraw.currentFont: it refreshes the shader lookup when the shader table has changed,
// computes the uniforms, selects the shader and saves the sampler states. Font_EndSDFDraw undoes
// this. g_activeMode links the two, so passes do not nest and an end without a started pass does
// nothing. The kKeys table drives both struct directions, so a setting added there is read and
// written alike.
enum class Kind { Bool, Float, Colour };

// One setting that scripts can name. The offset leads to the field inside FontEffects, and kind
// must match the field's C++ type, because Field casts to what the kind implies. The range applies
// to Float rows only; the others carry 0, 0.
struct EffectKey {
    const char* name;
    const char* altName;  // the "Color" spelling, read only without the first
    Kind kind;
    size_t offset;
    float lo, hi;
};

// Just below the largest finite float, so shadow offsets are practically free while an infinite
// one is still cut to a finite value.
constexpr float kAny = 3.4e38f;

// The field's own name becomes the script name through #field, so renaming a member of FontEffects
// changes what scripts have to write.
#define KEY(field, alt, kind, lo, hi) {#field, alt, Kind::kind, offsetof(FontEffects, field), lo, hi}
const EffectKey kKeys[] = {
    KEY(thickness, nullptr, Float, -32, 32),
    KEY(coreColour, "coreColor", Colour, 0, 0),
    KEY(coreAlpha, nullptr, Float, 0, 1),
    KEY(glowEnable, nullptr, Bool, 0, 0),
    KEY(glowStart, nullptr, Float, 0, 64),
    KEY(glowEnd, nullptr, Float, 0, 64),
    KEY(glowColour, "glowColor", Colour, 0, 0),
    KEY(glowAlpha, nullptr, Float, 0, 1),
    KEY(outlineEnable, nullptr, Bool, 0, 0),
    KEY(outlineDistance, nullptr, Float, 0, 64),
    KEY(outlineColour, "outlineColor", Colour, 0, 0),
    KEY(outlineAlpha, nullptr, Float, 0, 1),
    KEY(dropShadowEnable, nullptr, Bool, 0, 0),
    KEY(dropShadowSoftness, nullptr, Float, 0, 64),
    KEY(dropShadowOffsetX, nullptr, Float, -kAny, kAny),
    KEY(dropShadowOffsetY, nullptr, Float, -kAny, kAny),
    KEY(dropShadowColour, "dropShadowColor", Colour, 0, 0),
    KEY(dropShadowAlpha, nullptr, Float, 0, 1),
};
#undef KEY

template <class T>
T& Field(FontEffects& e, const EffectKey& k)
{
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(&e) + k.offset);
}

template <class T>
const T& Field(const FontEffects& e, const EffectKey& k)
{
    return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(&e) + k.offset);
}

// The member's value when the struct holds it set.
RValue* Member(CScriptObject* s, const char* name)
{
    // Rows without a second spelling pass null, which counts as not set.
    if (!name) return nullptr;
    RValue* v = s->GetOwnVariable(Variable_GetOrCreateId(name));
    return v && RValue_GetKind(v) != RV_UNSET && RValue_GetKind(v) != RV_UNDEFINED ? v : nullptr;
}

// The lowest byte goes first and the top byte is ignored, since alpha has a setting of its own.
// 0xFF8000 gives 0, 0.502 and 1.0.
void SetColour(float out[4], uint32_t colour, float alpha)
{
    out[0] = static_cast<float>(colour & 0xFF) / 255.0f;
    out[1] = static_cast<float>(colour >> 8 & 0xFF) / 255.0f;
    out[2] = static_cast<float>(colour >> 16 & 0xFF) / 255.0f;
    out[3] = alpha;
}

// The pass in progress (-1 between passes).
int32_t g_activeMode = -1;

}  // namespace

// Greater distances from the glyph's edge give lower thresholds. With spread 8, distance 0 gives
// 0.5, 4 gives 0.25, and 8 gives 0, which is raised to 0.001. The spread must not be 0.
float Font_SDFThreshold(float distance, int32_t spread)
{
    const float k = 1.0f / (2.0f * static_cast<float>(spread));
    return std::clamp(1.0f - (distance * k + 0.5f), 0.001f, 0.9999f);
}

SDFUniforms Font_SDFUniforms(const CFont& font, const FontEffects& e, bool shadowPass)
{
    SDFUniforms u;
    // Switched-off effects win over everything, even in a shadow pass. A shadow pass for a font
    // without a drop shadow uses mode 1.
    u.mode = !e.effectsEnabled ? 0 : (shadowPass && e.dropShadowEnable ? 2 : 1);
    const int32_t spread = font.sdfSpread;
    // Scales with the texture size and shrinks with the spread: a texture 1024 wide with spread 8
    // gives 1024 * 0.05 = 51.2.
    const float q = 0.4f / static_cast<float>(spread);
    u.distUV[0] = static_cast<float>(font.textureWidth) * q;
    u.distUV[1] = static_cast<float>(font.textureHeight) * q;
    auto T = [&](float d) { return Font_SDFThreshold(d, spread); };
    u.drawGlow = e.glowEnable ? 1.0f : 0.0f;
    // The far end of the glow has the lower threshold, so glowEnd fills the minimum. With the
    // default settings and spread 8 the pair is 0.001 (cut from -1.5) and 0.5.
    u.glowMinMax[0] = T(e.thickness + e.glowEnd);
    u.glowMinMax[1] = T(e.thickness + e.glowStart);
    SetColour(u.glowColour, e.glowColour, e.glowAlpha);
    u.drawOutline = e.outlineEnable ? 1.0f : 0.0f;
    u.outlineThreshold = T(e.thickness + e.outlineDistance);
    SetColour(u.outlineColour, e.outlineColour, e.outlineAlpha);
    u.coreThreshold = T(e.thickness);
    SetColour(u.coreColour, e.coreColour, e.coreAlpha);
    const float h = e.dropShadowSoftness * 0.5f, k = 1.0f / (2.0f * static_cast<float>(spread));
    u.blurMinMax[0] = T(e.thickness + h);
    // Half the softness lies on each side of the edge: softness 4 with spread 8 and no thickness
    // gives 0.375 to 0.625. This upper end is not clamped.
    u.blurMinMax[1] = 1.0f - ((e.thickness - h) * k + 0.5f);
    SetColour(u.blurColour, e.dropShadowColour, e.dropShadowAlpha);
    return u;
}

namespace {

constexpr int32_t kSDFModes = 3;
constexpr int32_t kSDFUniforms = 9;
constexpr const char* kSDFShaderNames[kSDFModes] = {"__qz_sdf_shader", "__qz_sdf_effect_shader",
                                                    "__qz_sdf_blur_shader"};
// A name's place in its row is the handle index SetUniforms uses, so the two must change together.
// Places left out are null and get handle -1.
constexpr const char* kSDFUniformNames[kSDFModes][kSDFUniforms] = {
    {"vx_SDF_Dist_UV"},
    {"vx_SDF_Dist_UV", "vx_SDF_DrawGlow", "vx_SDF_Glow_MinMax", "vx_SDF_Glow_Col", "vx_SDF_DrawOutline",
     "vx_SDF_Outline_Thresh", "vx_SDF_Outline_Col", "vx_SDF_Core_Thresh", "vx_SDF_Core_Col"},
    {"vx_SDF_Blur_MinMax", "vx_SDF_Blur_Col"},
};

// The SDF shaders found in the game's table, kept until the table changes.
struct SDFShaders {
    uint32_t generation = ~0u;
    int32_t slot[kSDFModes] = {-1, -1, -1};
    int32_t handles[kSDFModes][kSDFUniforms] = {};
    uint32_t savedSampler[2] = {};
};
SDFShaders g_sdf;

void FindSDFShaders()
{
    // Slots and uniform handles belong to the shader table they were found in, so a new generation
    // means looking all of them up again.
    if (g_sdf.generation != Shader_TableGeneration()) Font_InitSDFShaders();
}

void SetUniforms(const SDFUniforms& u)
{
    const int32_t* h = g_sdf.handles[u.mode];
    // The blur shader's handles 0 and 1 are its own two uniforms and not the distance scale, so
    // this mode has to leave before the uploads below.
    if (u.mode == 2) {
        Shader_SetFloats(h[0], 2, u.blurMinMax);
        Shader_SetFloats(h[1], 4, u.blurColour);
        return;
    }
    Shader_SetFloats(h[0], 2, u.distUV);
    // The plain shader has just the one uniform.
    if (u.mode == 0) return;
    Shader_SetFloats(h[1], 1, &u.drawGlow);
    Shader_SetFloats(h[2], 2, u.glowMinMax);
    Shader_SetFloats(h[3], 4, u.glowColour);
    Shader_SetFloats(h[4], 1, &u.drawOutline);
    Shader_SetFloats(h[5], 1, &u.outlineThreshold);
    Shader_SetFloats(h[6], 4, u.outlineColour);
    Shader_SetFloats(h[7], 1, &u.coreThreshold);
    Shader_SetFloats(h[8], 4, u.coreColour);
}

// SDF glyphs are sampled with linear filtering (states 0 and 1 of the stage).
void SwapSamplers(bool begin)
{
    const int32_t stage = Shader_BaseTextureStage();
    if (stage < 0 || stage >= SS_STAGES) return;
    for (int32_t state = 0; state < 2; ++state) {
        if (begin) g_sdf.savedSampler[state] = g_RenderStateManager.GetSamplerState(stage, state);
        g_RenderStateManager.SetSamplerState(stage, state, begin ? 1 : g_sdf.savedSampler[state]);
    }
}

}  // namespace

void Font_InitSDFShaders()
{
    g_sdf = SDFShaders();
    g_sdf.generation = Shader_TableGeneration();
    for (int32_t m = 0; m < kSDFModes; ++m) {
        // A negative slot marks a shader the game does not have, and Font_BeginSDFDraw tests for
        // it.
        g_sdf.slot[m] = Shader_FindByName(kSDFShaderNames[m]);
        for (int32_t u = 0; u < kSDFUniforms; ++u)
            g_sdf.handles[m][u] = kSDFUniformNames[m][u] ? Shader_GetUniform(g_sdf.slot[m], kSDFUniformNames[m][u]) : -1;
    }
}

// During an SDF pass the selected shader is the one chosen here, so a selected shader counts as
// the user's only between passes.
bool Font_UserShaderApplied() { return Shader_Selected() != -1 && g_activeMode == -1; }

void Font_BeginSDFDraw(bool shadowPass, const FontEffects* settings)
{
    CFont* font = g_TextDraw.currentFont;
    if (!font || font->TextureId() < 0 || font->textureWidth == 0 || font->textureHeight == 0) return;
    // The spread is one value for the whole FreeType library, so it is switched to this font's
    // before its text is drawn. It comes before the user shader test because glyphs may be
    // rendered under a user shader too. A refusal only prints a line.
    if (font->IsFreeType() && font->sdfSpread != Font_FreeTypeSpread() &&
        !Font_SetFreeTypeSpreadProperty(font->sdfSpread))
        g_DebugConsole.Output("Could not set spread value of %d for SDF rendering of font %s\n", font->sdfSpread,
                              font->name.empty() ? "unknown" : font->name.c_str());
    if (Font_UserShaderApplied() || g_activeMode != -1) return;
    FindSDFShaders();
    const SDFUniforms u = Font_SDFUniforms(*font, settings ? *settings : font->effects, shadowPass);
    // Without the mode's shader the pass draws with the default shader.
    if (g_sdf.slot[u.mode] < 0) return;
    Shader_Select(g_sdf.slot[u.mode]);
    SetUniforms(u);
    SwapSamplers(true);
    // Set last, so that each early return above leaves -1 and the matching Font_EndSDFDraw touches
    // nothing.
    g_activeMode = u.mode;
}

void Font_EndSDFDraw()
{
    if (g_activeMode == -1) return;
    // The samplers go back while the SDF shader is still selected, so the stage is asked for under
    // the same shader as at the start.
    SwapSamplers(false);
    Shader_Select(-1);
    g_activeMode = -1;
}

void Font_SetEffects(CFont* font, CScriptObject* s)
{
    FontEffects& e = font->effects;
    RValue holder;
    // Members the struct lacks are skipped, so a script can change one setting and keep the rest.
    for (const EffectKey& k : kKeys) {
        RValue* v = Member(s, k.name);
        if (!v) v = Member(s, k.altName);
        if (!v) continue;
        // The argument getters take an array and an index, so the member is copied into an array
        // of one and read at 0.
        holder = *v;
        switch (k.kind) {
        case Kind::Bool: Field<bool>(e, k) = QZGB(&holder, 0); break;
        case Kind::Colour: Field<uint32_t>(e, k) = QZGU32(&holder, 0); break;
        // Values out of range are cut, not refused: a coreAlpha of 1.5 becomes 1 and a thickness
        // of -40 becomes -32.
        case Kind::Float: Field<float>(e, k) = std::clamp(QZGF(&holder, 0), k.lo, k.hi); break;
        }
    }
}

void Font_GetEffects(const CFont& font, RValue* result)
{
    StructBuilder b = StructBuilder_New(result);
    const FontEffects& e = font.effects;
    // Only the first spelling is written, so a value set as "glowColor" comes back as
    // "glowColour".
    for (const EffectKey& k : kKeys) {
        switch (k.kind) {
        case Kind::Bool: b.Bool(k.name, Field<bool>(e, k)); break;
        case Kind::Colour: b.Real(k.name, Field<uint32_t>(e, k)); break;
        case Kind::Float: b.Real(k.name, Field<float>(e, k)); break;
        }
    }
}
