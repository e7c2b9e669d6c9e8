/*
 * Turns one frame of widget draw data into engine vertex batches between a begin and an end step.
 * The frame call walks the lists in order and gives each command its own clip rectangle, flush and
 * scissor, then expands its indexed triangles into vertices reserved from the batch. The begin
 * step copies the engine's states, matrices and viewport into one shared record, and the end step
 * puts them back from it, so the two must run as a pair.
 */
#include "debug/OverlayBackend.h"

#include "gfx/Graphics.h"
#include "gfx/RenderState.h"
#include "gfx/VertexBatch.h"

#include <imgui.h>

namespace {

// There is a single copy, so begin/end pairs can't nest: a second begin before the end would
// overwrite the engine's values with the overlay's.
struct RememberedState {
    Matrix view, projection;
    Viewport viewport;
    uint32_t cull = 0, depthTest = 0, lighting = 0, fog = 0;
};
RememberedState g_remembered;

void SetWindowMatrices(int32_t w, int32_t h);

int32_t WindowWidth() { return g_Display.backBufferWidth; }
int32_t WindowHeight() { return g_Display.backBufferHeight; }

void RememberRenderStates()
{
    g_remembered.cull = g_RenderStateManager.GetRenderState(RS_CULLMODE);
    g_remembered.depthTest = g_RenderStateManager.GetRenderState(RS_ZTESTENABLE);
    g_remembered.lighting = g_RenderStateManager.GetRenderState(RS_LIGHTING);
    g_remembered.fog = g_RenderStateManager.GetRenderState(RS_FOGENABLE);
}

void RestoreRenderStatesAndMatrices()
{
    g_RenderStateManager.SetRenderState(RS_CULLMODE, g_remembered.cull);
    g_RenderStateManager.SetRenderState(RS_ZTESTENABLE, g_remembered.depthTest);
    g_RenderStateManager.SetRenderState(RS_LIGHTING, g_remembered.lighting);
    g_RenderStateManager.SetRenderState(RS_FOGENABLE, g_remembered.fog);
    g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
    // Vertices still batched were placed in window pixels, so they must be drawn before the
    // engine's matrices return.
    Graphics::Flush();
    // Without a device the begin step set neither matrices nor viewport, so there is nothing to
    // put back.
    if (!GR_HasDevice()) return;
    Graphics::SetMatrix(MATRIX_VIEW, g_remembered.view);
    Graphics::SetMatrix(MATRIX_PROJECTION, g_remembered.projection);
    const Viewport& v = g_remembered.viewport;
    Graphics::SetViewport(v.x, v.y, v.width, v.height);
}

void DrawCommand(const ImDrawList& list, const ImDrawCmd& cmd, const ImDrawData& data)
{
    OverlayScissor scissor;
    if (!OverlayBackend_ClipRect(cmd, data.DisplayPos.x, data.DisplayPos.y, data.FramebufferScale.x,
                                 data.FramebufferScale.y, &scissor))
        return;
    // Draws what earlier commands batched while their own scissor is still set; otherwise this
    // command's rectangle would clip them.
    Graphics::Flush();
    GR_D3D_SetScissor(scissor.x, scissor.y, scissor.width, scissor.height);
    // The texture id is used as a NativeTexture pointer, so whatever sets one for the widget
    // library must store exactly that.
    auto* texture = static_cast<NativeTexture*>(cmd.GetTexID());
    auto count = static_cast<int32_t>(cmd.ElemCount);
    auto* out = static_cast<Vertex24*>(Graphics::AllocVerts(PRIM_TRIANGLELIST, texture, sizeof(Vertex24), count));
    // A failed expansion has written nothing, so the reserved vertices are handed back instead of
    // being drawn with stale contents.
    if (out && !OverlayBackend_ExpandCommand(list, cmd, data.FramebufferScale.x, data.FramebufferScale.y, out))
        Graphics::ReturnVerts(count);
}

void DrawList(const ImDrawList& list, const ImDrawData& data)
{
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        // This value is a marker, not a callable function, so it must be tested before the general
        // callback branch.
        if (cmd.UserCallback == ImDrawCallback_ResetRenderState)
            ImGuiImpl_SetupRenderState();
        else if (cmd.UserCallback)
            cmd.UserCallback(&list, &cmd);
        else
            DrawCommand(list, cmd, data);
    }
}

}  // namespace

bool OverlayBackend_ClipRect(const ImDrawCmd& cmd, float originX, float originY, float scaleX, float scaleY,
                             OverlayScissor* out)
{
    float x1 = (cmd.ClipRect.x - originX) * scaleX, x2 = (cmd.ClipRect.z - originX) * scaleX;
    float y1 = (cmd.ClipRect.y - originY) * scaleY, y2 = (cmd.ClipRect.w - originY) * scaleY;
    // Written as negated comparisons so that a NaN coordinate is rejected too.
    if (!(x1 < x2) || !(y1 < y2))
        return false;
    *out = {static_cast<int32_t>(x1), static_cast<int32_t>(y1), static_cast<int32_t>(x2 - x1),
            static_cast<int32_t>(y2 - y1)};
    return true;
}

bool OverlayBackend_ExpandCommand(const ImDrawList& list, const ImDrawCmd& cmd, float scaleX, float scaleY,
                                  Vertex24* out)
{
    const auto indexCount = static_cast<uint64_t>(list.IdxBuffer.Size);
    const auto vertexCount = static_cast<uint64_t>(list.VtxBuffer.Size);
    // The sums here and below are 64-bit, so a large offset can't wrap round and pass the check.
    if (uint64_t{cmd.IdxOffset} + cmd.ElemCount > indexCount)
        return false;
    // A full pass over the indices before any write keeps out untouched on failure.
    for (uint32_t k = 0; k < cmd.ElemCount; ++k)
        if (uint64_t{cmd.VtxOffset} + list.IdxBuffer[cmd.IdxOffset + k] >= vertexCount)
            return false;
    for (uint32_t k = 0; k < cmd.ElemCount; ++k) {
        // Indices are relative to the command's vertex offset: offset 100 with index 3 reads
        // vertex 103.
        const ImDrawVert& v = list.VtxBuffer[cmd.VtxOffset + list.IdxBuffer[cmd.IdxOffset + k]];
        out[k] = {v.uv.x, v.uv.y, v.col, v.pos.x * scaleX, v.pos.y * scaleY, 0.0f};
    }
    return true;
}

void ImGuiImpl_SetupRenderState()
{
    if (GR_HasDevice()) SetWindowMatrices(WindowWidth(), WindowHeight());
    g_RenderStateManager.SetRenderState(RS_CULLMODE, 0);
    g_RenderStateManager.SetRenderState(RS_ZTESTENABLE, 0);
    g_RenderStateManager.SetRenderState(RS_LIGHTING, 0);
    g_RenderStateManager.SetRenderState(RS_FOGENABLE, 0);
    g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
}

void OverlayBackend_BeginDraw()
{
    // The engine's pending vertices must be drawn before any state changes under them.
    Graphics::Flush();
    g_RenderStateManager.SaveState();
    RememberRenderStates();
    // Remembered here, not where the states are set: a command's reset of
    // the render state sets them again and must not take the overlay's own
    // matrices for the engine's.
    g_remembered.view = g_Transforms.view;
    g_remembered.projection = g_Transforms.projection;
    g_remembered.viewport = g_StoredViewport;
    ImGuiImpl_SetupRenderState();
    if (GR_HasDevice()) Graphics::SetViewport(0, 0, WindowWidth(), WindowHeight());
}

void OverlayBackend_EndDraw()
{
    RestoreRenderStatesAndMatrices();
    g_RenderStateManager.RestoreState(false);
    Graphics::Flush();
    GR_D3D_SetScissor(0, 0, WindowWidth(), WindowHeight());
}

namespace {

// The window-pixel matrices (y down), world identity.
void SetWindowMatrices(int32_t w, int32_t h)
{
    Graphics::Flush();
    Matrix view = Matrix_Identity();
    // Moves the origin from the window's centre to its corner with a tiny nudge: a width of 1280
    // gives -640 - 1/1280. The zero tests avoid dividing by zero.
    view.m[3][0] = static_cast<float>(-(w / 2)) - (w ? 1.0f / static_cast<float>(w) : 0.0f);
    view.m[3][1] = static_cast<float>(-(h / 2)) + (h ? 1.0f / static_cast<float>(h) : 0.0f);
    // Puts the overlay's z 0 vertices near the middle of the 1 to 32000 depth range, clear of both
    // planes.
    view.m[3][2] = 16000.0f;
    Matrix projection;
    // The negative height flips the vertical axis, so y grows downwards.
    Matrix_BuildOrtho(&projection, static_cast<float>(w), static_cast<float>(-h), 1.0f, 32000.0f);
    Graphics::SetMatrix(MATRIX_WORLD, Matrix_Identity());
    Graphics::SetMatrix(MATRIX_VIEW, view);
    Graphics::SetMatrix(MATRIX_PROJECTION, projection);
}

}  // namespace

void ImGuiImpl_RenderDrawData(ImDrawData* drawData)
{
    if (!drawData)
        return;
    // The product is truncated, so an area under one pixel, as with a minimised window, also skips
    // the frame before any state is touched.
    if (static_cast<int>(drawData->DisplaySize.x * drawData->FramebufferScale.x) == 0 ||
        static_cast<int>(drawData->DisplaySize.y * drawData->FramebufferScale.y) == 0)
        return;
    OverlayBackend_BeginDraw();
    // Depth testing is off, so list order alone decides what covers what: later lists land on top.
    for (int i = 0; i < drawData->CmdListsCount; ++i)
        DrawList(*drawData->CmdLists[i], *drawData);
    OverlayBackend_EndDraw();
}
