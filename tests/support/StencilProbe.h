// Whether the stencil of the current target reads 0 everywhere in a
// side x side square: a white quad drawn where it equals 0 must cover it
// all. Clears the colour first; leaves the stencil test off.
#pragma once

#include "gfx/Graphics.h"
#include "gfx/RenderState.h"
#include "gfx/VertexBatch.h"
#include "support/GLReadBack.h"

inline bool StencilReadsZero(int32_t side, NativeTexture* target)
{
    Graphics::Clear(0, 1.0f, 0, CLEAR_COLOUR);
    RenderStateManager& rs = g_RenderStateManager;
    rs.SetRenderState(RS_STENCILENABLE, 1);
    rs.SetRenderState(RS_STENCILFUNC, 3);
    rs.SetRenderState(RS_STENCILREF, 0);
    const float s = static_cast<float>(side);
    auto* v = static_cast<Vertex16*>(Graphics::AllocVerts(PRIM_TRIANGLELIST, nullptr, 16, 6));
    const float corners[6][2] = {{0, 0}, {s, 0}, {0, s}, {s, 0}, {s, s}, {0, s}};
    for (int i = 0; i < 6; ++i) v[i] = {corners[i][0], corners[i][1], 0, 0xFFFFFFFFu};
    Graphics::Flush();
    const PixelImage image = ReadTexturePixels(target);
    rs.SetRenderState(RS_STENCILENABLE, 0);
    rs.SetRenderState(RS_STENCILFUNC, 8);
    for (uint8_t byte : image.bytes)
        if (byte != 255) return false;
    return true;
}
