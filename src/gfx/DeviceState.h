// The device's copy of the render state as plain words, the dirty word that
// says which groups must be rebuilt before the next draw, and the constant
// data the built-in pipelines read. The render-state cache writes here at
// its flush; the back-end turns dirty groups into GL state right before a
// draw. Main thread only.
#pragma once

#include <cstdint>

struct DeviceState {
    int32_t srcBlend, destBlend, srcBlendAlpha, destBlendAlpha, blendOp, blendOpAlpha;
    int32_t colourWriteMask;
    uint8_t blendEnable, depthEnable;
    int32_t depthFunc;
    uint8_t depthWrite, lighting;
    int32_t cullMode, fillMode;
    int32_t magFilter[8], minFilter[8], mipFilter[8], addressU[8], addressV[8];
    float minMip[8], maxMip[8], mipBias[8];
    int32_t maxAniso[8];
    uint8_t alphaTestEnable;
    int32_t alphaRef;
    uint8_t fogEnable;
    int32_t fogColour;
    float fogStart, fogEnd;
    uint8_t stencilEnable;
    int32_t stencilRef, stencilReadMask, stencilWriteMask, stencilFunc, stencilFail, stencilDepthFail, stencilPass;
};

enum : uint32_t {
    DIRTY_MATRICES = 0x0001,
    DIRTY_BLEND = 0x0002,
    DIRTY_DEPTH_STENCIL = 0x0004,
    DIRTY_RASTER = 0x0008,
    DIRTY_SAMPLER0 = 0x0010,  // << stage
    DIRTY_SAMPLERS = 0x0FF0,
    DIRTY_PIXEL_MATERIAL = 0x1000,
    DIRTY_VERTEX_MATERIAL = 0x2000,
    DIRTY_LIGHTS = 0x4000,
    DIRTY_ALL_BUT_BUFFERS = 0x3FFE,  // what a direct write of the words puts back
    DIRTY_ALL = 0x7FFF,
};

extern DeviceState g_DeviceState;
extern uint32_t g_DeviceDirty;
// The built-in pipelines' lighting choice, set with the lighting word.
extern uint8_t g_BuiltinLighting;

// One light as the lighting built-ins keep it: kind 0 directional, 1 point.
struct LightSlot {
    bool enabled = false;
    int32_t kind = 0;
    float x = 0, y = 0, z = 0, range = 0;  // direction or position
    float colour[4] = {};
};
struct LightData {
    float ambient[4] = {};
    LightSlot lights[8];
};
// Filled by the lighting built-ins; uploaded when DIRTY_LIGHTS is set.
extern LightData g_Lights;

// The constant blocks of the built-in pipelines, std140 in the order the
// shaders declare them.
struct MatrixConstants {
    float world[16], worldView[16], worldViewProj[16];
};
struct VertexMaterialConstants {
    int32_t lightingEnable, fogEnable;
    float fogStart, rcpFogRange;
};
struct PixelMaterialConstants {
    int32_t fogEnable;
    int32_t pad0[3];
    float fogColour[3];
    int32_t alphaTestEnable;
    float alphaRef;
    float pad1[3];
};
struct LightConstants {
    float ambient[4];
    float directional[8][2][4];  // direction, colour
    float point[8][2][4];        // position with range in w, colour
};

void StateManager_FillVertexMaterial(VertexMaterialConstants* out);
void StateManager_FillPixelMaterial(PixelMaterialConstants* out);
void StateManager_FillLights(LightConstants* out);

namespace Graphics {
// Stores a render state in its device word and dirties its group.
void SetRenderState(int32_t index, uint32_t value);
}  // namespace Graphics
