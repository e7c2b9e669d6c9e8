// SDF fonts and their effects: FreeType's SDF spread, the three SDF shaders
// found by name with their uniforms, the state set around each SDF text
// pass, and the effect settings read from and written to scripts.
// Main thread only.
#pragma once

#include <cstdint>

struct FontEffects;
struct RValue;
class CFont;
class CScriptObject;

// T(d) = clamp(1 - (d / (2 spread) + 0.5), 0.001, 0.9999).
float Font_SDFThreshold(float distance, int32_t spread);
// The uniform values of one pass (mode 0 plain, 1 effect, 2 blur).
struct SDFUniforms {
    int32_t mode = 0;
    float distUV[2] = {};
    float drawGlow = 0, glowMinMax[2] = {}, glowColour[4] = {};
    float drawOutline = 0, outlineThreshold = 0, outlineColour[4] = {};
    float coreThreshold = 0, coreColour[4] = {};
    float blurMinMax[2] = {}, blurColour[4] = {};
};
SDFUniforms Font_SDFUniforms(const CFont& font, const FontEffects& effects, bool shadowPass);

// Finds the SDF shaders (after the game's shaders are loaded).
void Font_InitSDFShaders();
// True while a user shader is applied (text then draws through it, no SDF state).
bool Font_UserShaderApplied();
// Brackets one SDF text pass of the current font (null settings: its own).
void Font_BeginSDFDraw(bool shadowPass, const FontEffects* settings);
void Font_EndSDFDraw();
// FreeType's current SDF spread.
int32_t Font_FreeTypeSpread();
// Sets FreeType's SDF spread; false when FreeType refused it.
bool Font_SetFreeTypeSpreadProperty(int32_t spread);

// Effect settings from a struct's members (clamped), and all of them as a new struct.
void Font_SetEffects(CFont* font, CScriptObject* settings);
void Font_GetEffects(const CFont& font, RValue* result);
