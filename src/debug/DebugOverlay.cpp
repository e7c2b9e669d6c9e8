#include "debug/DebugOverlay.h"

#include "gfx/Graphics.h"
#include "gfx/RenderState.h"
#include "gfx/VertexBatch.h"

namespace {

struct SavedView {
    Matrix view, projection, world;
    Viewport viewport;
};
SavedView g_saved;

}  // namespace

void DebugOverlay_BeginRender()
{
    Graphics::Flush();
    g_saved = {g_Transforms.view, g_Transforms.projection, g_Transforms.world, g_StoredViewport};
    g_RenderStateManager.SaveState();
    g_RenderStateManager.SetRenderState(RS_ZTESTENABLE, 0);
    g_RenderStateManager.SetRenderState(RS_ZWRITEENABLE, 0);
    const float w = static_cast<float>(g_Display.backBufferWidth), h = static_cast<float>(g_Display.backBufferHeight);
    Graphics::SetViewport(0, 0, g_Display.backBufferWidth, g_Display.backBufferHeight);
    Matrix view = Matrix_Identity();
    view.m[3][0] = -w * 0.5f;
    view.m[3][1] = -h * 0.5f;
    view.m[3][2] = 16000.0f;
    Matrix projection;
    Matrix_BuildOrtho(&projection, w, -h, 1.0f, 32000.0f);
    Graphics::SetMatrix(MATRIX_WORLD, Matrix_Identity());
    Graphics::SetMatrix(MATRIX_VIEW, view);
    Graphics::SetMatrix(MATRIX_PROJECTION, projection);
}

void DebugOverlay_EndRender()
{
    Graphics::Flush();
    g_RenderStateManager.RestoreState(true);
    Graphics::SetMatrix(MATRIX_WORLD, g_saved.world);
    Graphics::SetMatrix(MATRIX_VIEW, g_saved.view);
    Graphics::SetMatrix(MATRIX_PROJECTION, g_saved.projection);
    const Viewport& v = g_saved.viewport;
    Graphics::SetViewport(v.x, v.y, v.width, v.height);
}
