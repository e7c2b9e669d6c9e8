/*
 * Keeps the CPU copy of the device's render states and turns it into the constants the built-in
 * shaders read. Graphics::SetRenderState stores a value in g_DeviceState and marks the matching
 * group in g_DeviceDirty; nothing is sent to the device here. The StateManager_Fill functions then
 * derive fog, alpha test and light constants from g_DeviceState and g_Lights without changing
 * either.
 */
#include "gfx/DeviceState.h"

#include "gfx/RenderState.h"

#include <cstring>

DeviceState g_DeviceState;
// Starts with all groups marked, so the first use sends the complete state.
uint32_t g_DeviceDirty = DIRTY_ALL;
uint8_t g_BuiltinLighting = 0;
LightData g_Lights;

namespace {

// Marks the group even if the value is the same as before; nothing is compared here.
void SetWord(int32_t* word, uint32_t value, uint32_t dirty)
{
    *word = static_cast<int32_t>(value);
    g_DeviceDirty |= dirty;
}

// Reduces the value to 0 or 1, so a state set to 2 is stored as 1.
void SetFlag(uint8_t* word, uint32_t value, uint32_t dirty)
{
    *word = value != 0;
    g_DeviceDirty |= dirty;
}

}  // namespace

// Each case names the word to store and the group that depends on it. Fog enable marks two groups
// because both the vertex and the pixel constants carry it.
void Graphics::SetRenderState(int32_t index, uint32_t value)
{
    DeviceState& d = g_DeviceState;
    switch (index) {
    case RS_ZTESTENABLE: SetFlag(&d.depthEnable, value, DIRTY_DEPTH_STENCIL); break;
    case RS_FILLMODE: SetWord(&d.fillMode, value, DIRTY_RASTER); break;
    case RS_ZWRITEENABLE: SetFlag(&d.depthWrite, value, DIRTY_DEPTH_STENCIL); break;
    case RS_ALPHATESTENABLE: SetFlag(&d.alphaTestEnable, value, DIRTY_PIXEL_MATERIAL); break;
    case RS_SRCBLEND: SetWord(&d.srcBlend, value, DIRTY_BLEND); break;
    case RS_DESTBLEND: SetWord(&d.destBlend, value, DIRTY_BLEND); break;
    case RS_CULLMODE: SetWord(&d.cullMode, value, DIRTY_RASTER); break;
    case RS_ZFUNC: SetWord(&d.depthFunc, value, DIRTY_DEPTH_STENCIL); break;
    case RS_ALPHAREF: SetWord(&d.alphaRef, value, DIRTY_PIXEL_MATERIAL); break;
    case RS_ALPHABLENDENABLE: SetFlag(&d.blendEnable, value, DIRTY_BLEND); break;
    case RS_FOGENABLE: SetFlag(&d.fogEnable, value, DIRTY_PIXEL_MATERIAL | DIRTY_VERTEX_MATERIAL); break;
    case RS_FOGCOLOR: SetWord(&d.fogColour, value, DIRTY_PIXEL_MATERIAL); break;
    // The value holds the bits of a float, not a whole number: 0x3F800000 is 1.0. Converting it as
    // an integer would give a huge distance.
    case RS_FOGSTART:
        d.fogStart = BitsFloat(value);
        g_DeviceDirty |= DIRTY_VERTEX_MATERIAL;
        break;
    case RS_FOGEND:
        d.fogEnd = BitsFloat(value);
        g_DeviceDirty |= DIRTY_VERTEX_MATERIAL;
        break;
    case RS_LIGHTING:
        SetFlag(&d.lighting, value, DIRTY_VERTEX_MATERIAL);
        // Copied from the stored flag, so it is 0 or 1 as well.
        g_BuiltinLighting = d.lighting;
        break;
    case RS_COLORWRITEENABLE: SetWord(&d.colourWriteMask, value, DIRTY_BLEND); break;
    case RS_STENCILENABLE: SetFlag(&d.stencilEnable, value, DIRTY_DEPTH_STENCIL); break;
    case RS_STENCILFAIL: SetWord(&d.stencilFail, value, DIRTY_DEPTH_STENCIL); break;
    case RS_STENCILZFAIL: SetWord(&d.stencilDepthFail, value, DIRTY_DEPTH_STENCIL); break;
    case RS_STENCILPASS: SetWord(&d.stencilPass, value, DIRTY_DEPTH_STENCIL); break;
    case RS_STENCILFUNC: SetWord(&d.stencilFunc, value, DIRTY_DEPTH_STENCIL); break;
    case RS_STENCILREF: SetWord(&d.stencilRef, value, DIRTY_DEPTH_STENCIL); break;
    case RS_STENCILREADMASK: SetWord(&d.stencilReadMask, value, DIRTY_DEPTH_STENCIL); break;
    case RS_STENCILWRITEMASK: SetWord(&d.stencilWriteMask, value, DIRTY_DEPTH_STENCIL); break;
    case RS_SRCBLENDALPHA: SetWord(&d.srcBlendAlpha, value, DIRTY_BLEND); break;
    case RS_DESTBLENDALPHA: SetWord(&d.destBlendAlpha, value, DIRTY_BLEND); break;
    case RS_BLENDOP: SetWord(&d.blendOp, value, DIRTY_BLEND); break;
    case RS_BLENDOPALPHA: SetWord(&d.blendOpAlpha, value, DIRTY_BLEND); break;
    default: break;  // reserved states have no device word
    }
}

void StateManager_FillVertexMaterial(VertexMaterialConstants* out)
{
    const DeviceState& d = g_DeviceState;
    out->lightingEnable = d.lighting;
    out->fogEnable = d.fogEnable;
    out->fogStart = d.fogStart;
    const float range = d.fogEnd - d.fogStart;
    // Start 100 and end 300 give 0.005. An empty or reversed range gives 1, which avoids a
    // division by zero.
    out->rcpFogRange = range > 0 ? 1.0f / range : 1.0f;
}

// Colour bytes and the alpha reference are scaled from 0..255 to 0..1, so a reference of 128
// becomes about 0.502.
void StateManager_FillPixelMaterial(PixelMaterialConstants* out)
{
    const DeviceState& d = g_DeviceState;
    *out = PixelMaterialConstants{};
    out->fogEnable = d.fogEnable;
    // Red is the lowest byte: 0xFF8000 gives 0, about 0.502 and 1.
    for (int i = 0; i < 3; ++i)
        out->fogColour[i] = static_cast<float>((static_cast<uint32_t>(d.fogColour) >> (8 * i)) & 0xFF) * (1.0f / 255.0f);
    out->alphaTestEnable = d.alphaTestEnable;
    out->alphaRef = static_cast<float>(d.alphaRef) / 255.0f;
}

// A light keeps its slot number: slot 3 fills record 3 of either the directional or the point
// array, and record 3 of the other stays empty.
void StateManager_FillLights(LightConstants* out)
{
    static const float kEmpty[2][4] = {{0, 1, 0, 1}, {0, 0, 0, 0}};
    memcpy(out->ambient, g_Lights.ambient, sizeof out->ambient);
    for (int i = 0; i < 8; ++i) {
        memcpy(out->directional[i], kEmpty, sizeof kEmpty);
        memcpy(out->point[i], kEmpty, sizeof kEmpty);
    }
    // Disabled lights and kinds other than 0 and 1 leave the empty records, with their zero
    // colour, in place.
    for (int i = 0; i < 8; ++i) {
        const LightSlot& l = g_Lights.lights[i];
        if (!l.enabled || (l.kind != 0 && l.kind != 1)) continue;
        // Kind 0 is directional, kind 1 a point light. The first row takes x, y, z and the range,
        // the second the colour.
        float(*record)[4] = l.kind == 0 ? out->directional[i] : out->point[i];
        record[0][0] = l.x;
        record[0][1] = l.y;
        record[0][2] = l.z;
        record[0][3] = l.range;
        memcpy(record[1], l.colour, sizeof l.colour);
    }
}
