// The lighting built-ins: the ambient colour and eight directional or point
// lights kept for the lit shaders, the lighting switch, and the two batch
// flushes that sit with them.
#include "gfx/Builtins3D.h"
#include "gfx/DeviceState.h"
#include "gfx/RenderState.h"
#include "gfx/Texture.h"
#include "gfx/VertexBatch.h"

#include "core/DebugEvents.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "startup/GameHeader.h"
#include "stdlib/Results.h"
#include "vm/ArgGetters.h"

#include <cmath>

namespace {

// As a float this lies a hair above 1/255, so a byte scaled by it and then by 255 does not land
// below itself, and the truncation in F_LightGet gives the same byte back.
constexpr float kByteToUnit = 0.003921569f;

// The script side: directions are stored negated with w 1, positions with
// the range in w; colours as floats with alpha always 1.
struct ScriptLight {
    // Holds 0 or 1 as a number because Lights_ForShaders multiplies by it.
    float enabled = 0;
    // 0 for a directional light, 1 for a point light. The vector the kind does not use is kept at
    // zero.
    int32_t kind = 0;
    float position[4] = {};
    float direction[4] = {};
    float colour[4] = {};
};

// What scripts read back and Lights_ForShaders copies out. The define and enable functions write
// g_Lights as well, so a change to a light has to reach both.
struct Lighting {
    ScriptLight lights[8];
    uint32_t ambient = 0xFF000000u;
    bool enabled = false;
};
Lighting g_lighting;

// Draws still waiting in the batch were made under the lights as they are:
// they go out before a light changes.
void LightsChanging() { Graphics::Flush(); }

// The light to change; raises when the index names none.
bool LightIndex(const RValue* args, int32_t* index)
{
    *index = QZGI32(args, 0);
    // A valid index flushes the batch here, before the caller changes anything. A bad one raises
    // and returns false with no flush, and the caller must then leave the lights alone.
    if (*index >= 0 && *index < 8) {
        LightsChanging();
        return true;
    }
    Error_Raise("Light index out of range - must be between 0 and 7 (inclusive)");
    return false;
}

// Unpacks the colour from the low byte up, into both copies of the light. 0x0000FF80 becomes
// 0xFF00FF80 and gives 128/255 (about 0.502), 1, 0 and alpha 1.
void SetColour(ScriptLight& light, LightSlot& slot, uint32_t word)
{
    word |= 0xFF000000u;
    for (int32_t i = 0; i < 4; ++i) light.colour[i] = static_cast<float>(word >> (8 * i) & 0xFF) * kByteToUnit;
    for (int32_t i = 0; i < 3; ++i) slot.colour[i] = static_cast<float>(word >> (8 * i) & 0xFF) / 255.0f;
    slot.colour[3] = 1.0f;
    // Also covers the position or direction that both define functions write to the slot before
    // calling here.
    g_DeviceDirty |= DIRTY_LIGHTS;
}

float ArgF(const RValue* args, int32_t i) { return QZGF(args, i); }

void F_DefineAmbient(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    LightsChanging();
    // The word is kept as given, top byte included, for F_GetAmbient and Lights_ForShaders; the
    // device copy gets its three low bytes as fractions and a fourth component of 1.
    g_lighting.ambient = static_cast<uint32_t>(QZGI32(args, 0));
    for (int32_t i = 0; i < 3; ++i)
        g_Lights.ambient[i] = static_cast<float>(g_lighting.ambient >> (8 * i) & 0xFF) / 255.0f;
    g_Lights.ambient[3] = 1.0f;
    g_DeviceDirty |= DIRTY_LIGHTS;
}

// A zero direction gives non-finite components; nothing divides by them later.
void F_DefineDirection(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    int32_t index;
    if (!LightIndex(args, &index)) return;
    float d[3] = {ArgF(args, 1), ArgF(args, 2), ArgF(args, 3)};
    // Scales the direction to length 1: (0, 3, 4) has length 5, so it becomes (0, 0.6, 0.8).
    const float scale = 1.0f / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (float& c : d) c *= scale;
    ScriptLight& light = g_lighting.lights[index];
    LightSlot& slot = g_Lights.lights[index];
    light.kind = 0;
    light.position[0] = light.position[1] = light.position[2] = light.position[3] = 0;
    light.direction[0] = -d[0], light.direction[1] = -d[1], light.direction[2] = -d[2], light.direction[3] = 1.0f;
    slot.kind = 0;
    // The slot takes the direction unnegated, unlike the script side just above.
    slot.x = d[0], slot.y = d[1], slot.z = d[2];
    SetColour(light, slot, static_cast<uint32_t>(QZGI32(args, 4)));
}

void F_DefinePoint(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    int32_t index;
    if (!LightIndex(args, &index)) return;
    ScriptLight& light = g_lighting.lights[index];
    LightSlot& slot = g_Lights.lights[index];
    light.kind = 1;
    // Arguments 1 to 3 are the position and argument 4 is the range, which lands in w. The
    // direction is cleared so that nothing stays from an earlier directional definition.
    for (int32_t i = 0; i < 4; ++i) light.position[i] = ArgF(args, 1 + i), light.direction[i] = 0;
    slot.kind = 1;
    slot.x = light.position[0], slot.y = light.position[1], slot.z = light.position[2], slot.range = light.position[3];
    SetColour(light, slot, static_cast<uint32_t>(QZGI32(args, 5)));
}

void F_LightEnable(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    int32_t index;
    if (!LightIndex(args, &index)) return;
    const bool on = QZGB(args, 1);
    // Defining a light does not touch this value and enabling does not touch the definition, so
    // the two calls may come in either order.
    g_lighting.lights[index].enabled = on ? 1.0f : 0.0f;
    g_Lights.lights[index].enabled = on;
    g_DeviceDirty |= DIRTY_LIGHTS;
}

void F_SetLighting(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The switch is separate from the eight lights' own enabled values, which stay as they are.
    g_lighting.enabled = QZGB(args, 0);
    g_RenderStateManager.SetRenderState(RS_LIGHTING, g_lighting.enabled ? 1 : 0);
}

void F_GetAmbient(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { Result_Real(result, g_lighting.ambient); }

void F_GetLighting(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    Result_Real(result, g_lighting.enabled ? 1 : 0);
}

void F_LightGet(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc != 1) return Error_Raise("draw_light_get() - wrong number of arguments - should take light index");
    const int32_t index = QZGI32(args, 0);
    if (index < 0 || index > 7) return Error_Raise("draw_light_get() - light index out of range");
    const ScriptLight& l = g_lighting.lights[index];
    const bool point = l.kind == 1;
    // Puts the colour word together as a double, byte i weighted by 2^(8i), so the top byte cannot
    // turn it negative. A light defined with 0x0000FF reads back as 255 + 255 * 2^24 = 4278190335;
    // one never defined reads 0.
    double colour = 0;
    for (int32_t i = 0; i < 4; ++i)
        colour += static_cast<double>(static_cast<uint32_t>(l.colour[i] * 255.0f)) * std::ldexp(1.0, 8 * i);
    // Negating the stored direction again returns the one the script gave, at unit length. The
    // sixth value is the range of a point light, or the w of a directional one.
    const double values[7] = {l.enabled,
                              static_cast<double>(l.kind),
                              point ? l.position[0] : -l.direction[0],
                              point ? l.position[1] : -l.direction[1],
                              point ? l.position[2] : -l.direction[2],
                              point ? l.position[3] : l.direction[3],
                              colour};
    Result_Reals(result, values, 7);
}

void F_DrawFlush(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    Result_Real(result, 0);
    Graphics::Flush();
}

// Render targets keep their device objects: they have no CPU copy to be
// rebuilt from, so dropping them would lose what was drawn into surfaces.
void F_DrawTextureFlush(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    Result_Real(result, 0);
    // Waiting draws may still use the textures about to be evicted, so they go out first.
    Graphics::Flush();
    // The walk reads t->next after evicting t, so eviction has to leave the entry itself alive and
    // linked.
    for (NativeTexture* t = g_TextureList; t; t = t->next)
        if (!(t->flags & (TEXFLAG_KEEP | TEXFLAG_TARGET | TEXFLAG_DEPTH))) Graphics::EvictTexture(t);
    if (!g_GameHeader.debuggerDisabled) Debug_AddEvent(4, "Flushed all textures");
}

}  // namespace

std::vector<Builtin3D> Lights_Builtins()
{
    return {
        {"draw_texture_flush", F_DrawTextureFlush},
        {"draw_flush", F_DrawFlush},
        {"draw_light_define_ambient", F_DefineAmbient},
        {"draw_light_define_direction", F_DefineDirection},
        {"draw_light_define_point", F_DefinePoint},
        {"draw_light_enable", F_LightEnable},
        {"draw_set_lighting", F_SetLighting},
        {"draw_light_get_ambient", F_GetAmbient},
        {"draw_light_get", F_LightGet},
        {"draw_get_lighting", F_GetLighting},
    };
}

// Copies all eight lights, disabled ones too, and shows the enabled state only through w. A point
// light with range 200 goes out with w 200 when enabled and 0 when disabled, its position and
// colour unchanged either way.
void Lights_ForShaders(ShaderLights* out)
{
    for (int32_t i = 0; i < 8; ++i) {
        const ScriptLight& l = g_lighting.lights[i];
        for (int32_t c = 0; c < 4; ++c) {
            out->direction[i][c] = l.direction[c];
            out->posRange[i][c] = l.position[c];
            out->colour[i][c] = l.colour[c];
        }
        out->direction[i][3] *= l.enabled;
        out->posRange[i][3] *= l.enabled;
    }
    out->ambient = g_lighting.ambient;
    out->enabled = g_lighting.enabled;
}
