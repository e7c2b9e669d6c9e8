/*
 * Keeps the matrices, the view rectangle, the viewport and scissor and the stack of render
 * targets, and hands changes to the GL backend. The Graphics setters for these flush the vertex
 * batch before they change the state, so that queued geometry is drawn with what it was queued
 * under. Matrix changes then rebuild the combined products and set a dirty bit, while target
 * changes reach the device through ApplyRenderTargets. A clear looks at the current target level
 * and viewport to choose between a direct device clear and a drawn quad.
 */
#include "gfx/DeviceState.h"
#include "gfx/Graphics.h"
#include "gfx/Multisample.h"
#include "gfx/RenderState.h"
#include "gfx/Shader.h"
#include "gfx/Surface.h"
#include "gfx/Texture.h"
#include "gfx/VertexBatch.h"
#include "gfx/gl/GLBackend.h"
#include "os/Window.h"
#include "platform/Window.h"

#include <algorithm>
#include <cmath>
#include <cstring>

Transforms g_Transforms;
// Position, size and angle are the view as it was set; left, top, right and bottom are the upright
// box around it that SetViewBounds works out.
ViewRect g_ViewRect;
Viewport g_DeviceViewport, g_Scissor, g_StoredViewport;
// The entry at g_TargetLevel is the one in force; lower entries wait to be popped back to.
RenderTargetLevel g_TargetStack[kTargetLevels];
int32_t g_TargetLevel = 0;

namespace {

constexpr float kDegrees = 0.017453292f;

// Any index other than view or projection means the world matrix.
Matrix& MatrixAt(int32_t index)
{
    Transforms& t = g_Transforms;
    return index == MATRIX_VIEW ? t.view : index == MATRIX_PROJECTION ? t.projection : t.world;
}

// Takes only the first three floats, so a four-float plane or matrix row can be passed and its
// last element is ignored.
float Length3(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The rectangle the drawn clear covers: four corners of clip space.
void DrawClearQuad(uint32_t colour, float depth)
{
    auto* v = static_cast<Vertex16*>(Graphics::AllocVerts(PRIM_TRIANGLESTRIP, nullptr, 16, 4));
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (int i = 0; i < 4; ++i) v[i] = {corners[i][0], corners[i][1], depth, colour};
    // Drawn at once: the callers change the targets, matrices and state words straight afterwards.
    Graphics::Flush();
}

// Sets the state for the clear quad: no culling, blending or alpha test, and writes only to the
// parts being cleared. The stencil value keeps its low byte, so 0x1FF is written as 0xFF.
void SetWords(bool colour, bool depth, bool stencil, uint32_t stencilValue)
{
    DeviceState& d = g_DeviceState;
    d.cullMode = 0;
    d.alphaTestEnable = 0;
    d.blendEnable = 0;
    d.colourWriteMask = colour ? 15 : 0;
    d.depthEnable = depth;
    d.depthFunc = 8;
    d.depthWrite = depth;
    d.stencilEnable = stencil;
    d.stencilFunc = 8;
    d.stencilReadMask = d.stencilWriteMask = -1;
    d.stencilPass = 3;
    d.stencilFail = d.stencilDepthFail = 1;
    d.stencilRef = static_cast<int32_t>(stencilValue & 0xFF);
    g_DeviceDirty |= DIRTY_ALL_BUT_BUFFERS;
}

// Clears by drawing a quad, which the viewport limits to its own rectangle. Matrices and state
// words are saved, replaced for the quad and put back at the end.
void DrawnClear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags, int32_t colourTargets)
{
    // The order must match the matrix indices 0 to 2, since the loops below pass their counter to
    // SetMatrix.
    const Matrix saved[3] = {g_Transforms.view, g_Transforms.projection, g_Transforms.world};
    const Matrix identity = Matrix_Identity();
    for (int32_t i = 0; i < 3; ++i) Graphics::SetMatrix(i, identity);
    const DeviceState savedWords = g_DeviceState;
    SetWords(flags & CLEAR_COLOUR, flags & CLEAR_DEPTH, flags & CLEAR_STENCIL, stencil);
    // A level is pushed only for several colour targets. If the stack is full, one quad is drawn
    // into the targets as they are bound.
    const bool pushed = colourTargets > 1 && Graphics::PushRenderTarget();
    if (pushed) {
        // A copy, because the loop overwrites the live level while it still needs the full list.
        const RenderTargetLevel all = g_TargetStack[g_TargetLevel];
        for (int32_t i = 0; i < 4; ++i) {
            if (!all.colour[i]) continue;
            RenderTargetLevel& l = g_TargetStack[g_TargetLevel];
            // Each target takes its turn alone in slot 0. With A and B bound, the first pass draws
            // into A and the second into B; the level's depth target stays the same.
            for (int32_t j = 0; j < 4; ++j) l.colour[j] = j == 0 ? all.colour[i] : nullptr;
            Graphics::ApplyRenderTargets();
            DrawClearQuad(colour, depth);
        }
        Graphics::PopRenderTarget();
        // Popping only changes the stack, so the device has to be given the old targets again.
        Graphics::ApplyRenderTargets();
    } else {
        DrawClearQuad(colour, depth);
    }
    for (int32_t i = 0; i < 3; ++i) Graphics::SetMatrix(i, saved[i]);
    g_DeviceState = savedWords;
    g_BuiltinLighting = g_DeviceState.lighting;
    g_DeviceDirty |= DIRTY_ALL_BUT_BUFFERS;
}

}  // namespace

Matrix Matrix_Identity()
{
    Matrix m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// Must run after any change to world, view or projection. Vectors are rows, so the factors stand
// in the order they apply: world, view, projection.
void Graphics_UpdateMatrixProducts()
{
    Transforms& t = g_Transforms;
    Matrix_Multiply(&t.worldView, &t.world, &t.view);
    Matrix_Multiply(&t.worldViewProj, &t.worldView, &t.projection);
    Shader_MatricesChanged();
}

// Inverts in place by cofactors: inv collects the transposed cofactors, which are then divided by
// the determinant. It is a separate buffer because every element of the input is read many times.
// A zero determinant returns false and leaves the matrix as it was.
bool Matrix_Inverse(Matrix* matrix)
{
    const float* a = &matrix->m[0][0];
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Expansion along the first row, reusing the four cofactors already worked out for it.
    const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    if (det == 0.0f) return false;
    float* out = &matrix->m[0][0];
    for (int i = 0; i < 16; ++i) out[i] = inv[i] / det;
    return true;
}

// The matrices are the game's state, kept with or without a device: a
// game reads the same ones whether or not its device has started yet.
void Graphics::SetMatrix(int32_t index, const Matrix& matrix)
{
    if (GR_HasDevice()) Flush();
    MatrixAt(index) = matrix;
    Graphics_UpdateMatrixProducts();
    g_DeviceDirty |= DIRTY_MATRICES;
    // The frustum comes from view and projection alone, so a new world matrix leaves the cached
    // planes valid.
    if (index != MATRIX_WORLD) g_Transforms.frustumDirty = true;
}

// Each plane is a sum or difference of matrix columns, because a row vector times a column gives
// one clip coordinate. A point is inside when its product with every plane is not negative. In
// order they are left, right, top, bottom, near and far, with near at clip z 0. For the identity
// the first plane is (1, 0, 0, 1), which means x >= -1.
void Graphics::ComputeFrustum(const Matrix& matrix, float planes[6][4])
{
    float c[4][4];  // columns
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) c[col][row] = matrix.m[row][col];
    for (int i = 0; i < 4; ++i) {
        planes[0][i] = c[3][i] + c[0][i];
        planes[1][i] = c[3][i] - c[0][i];
        planes[2][i] = c[3][i] - c[1][i];
        planes[3][i] = c[3][i] + c[1][i];
        planes[4][i] = c[2][i];
        planes[5][i] = c[3][i] - c[2][i];
    }
    for (int p = 0; p < 6; ++p) {
        const float length = Length3(planes[p]);
        // A plane without a direction cannot be scaled to unit length and is left as it is.
        if (length == 0.0f) continue;
        for (int i = 0; i < 4; ++i) planes[p][i] /= length;
    }
}

// Recomputes the planes only when view or projection changed since the last call. The pointer
// leads into g_Transforms, so a later recomputation changes what the caller sees.
const float (*Graphics::GetFrustum())[4]
{
    Transforms& t = g_Transforms;
    if (t.frustumDirty) {
        Matrix vp;
        Matrix_Multiply(&vp, &t.view, &t.projection);
        ComputeFrustum(vp, t.frustum);
        t.frustumDirty = false;
    }
    return t.frustum;
}

void Graphics::SetViewBounds(float x, float y, float w, float h, float angle)
{
    ViewRect& r = g_ViewRect;
    // An unturned view gets a margin of just under one unit on every side.
    if (std::fabs(angle) < 0.001f) {
        r.left = x - 0.999f;
        r.top = y - 0.999f;
        r.right = x + w + 0.999f;
        r.bottom = y + h + 0.999f;
        return;
    }
    // A turned view gets the upright box that encloses it, around the same centre. A 200 x 100
    // view at 0, 0 turned by 90 degrees has a box 100 wide and 200 high: left 50, right 150, top
    // -50, bottom 150.
    const float s = std::fabs(std::sin(angle * kDegrees)), c = std::fabs(std::cos(angle * kDegrees));
    const float ew = c * w + s * h, eh = s * w + c * h;
    r.left = x + (w - ew) / 2;
    r.right = x + (w + ew) / 2;
    r.top = y + (h - eh) / 2;
    r.bottom = y + (h + eh) / 2;
}

void Graphics::SetOrthoView(float x, float y, float w, float h, float angle)
{
    ViewRect& r = g_ViewRect;
    r.x = x, r.y = y, r.width = w, r.height = h, r.angle = angle;
    SetViewBounds(x, y, w, h, angle);
    // The eye stands 16000 in front of the z = 0 plane and looks straight at the view's centre.
    // With the near and far distances below, z from -15999 to 16000 is visible.
    const float eye[3] = {x + w / 2, y + h / 2, -16000.0f};
    const float target[3] = {x + w / 2, y + h / 2, 0.0f};
    // Turning the up vector is what rotates the view; at angle 0 it is plain +y.
    const float up[3] = {std::sin(-angle * kDegrees), std::cos(-angle * kDegrees), 0.0f};
    Matrix view, projection;
    Matrix_BuildLookAt(&view, eye, target, up);
    // The negative height flips y, so that larger y lies lower on the screen.
    Matrix_BuildOrtho(&projection, w, -h, 1.0f, 32000.0f);
    if (GR_HasDevice()) Flush();
    // Both matrices are written directly rather than through SetMatrix, so the flush and the
    // products are done once for the pair.
    g_Transforms.view = view;
    g_Transforms.projection = projection;
    g_Transforms.frustumDirty = true;
    Graphics_UpdateMatrixProducts();
    g_DeviceDirty |= DIRTY_MATRICES;
}

// Works backwards from matrices to the view rectangle and its bounds; g_Transforms is not changed.
// Inverses the caller already has can be passed in, and a null one is computed here.
void Graphics::SetViewFromMatrices(const Matrix& view, const Matrix& projection, const Matrix* inverseView,
                                   const Matrix* inverseViewProj)
{
    ViewRect& r = g_ViewRect;
    // A perspective projection takes w from z, so no single flat rectangle describes what it
    // shows; a unit rectangle stands in.
    if (projection.m[2][3] != 0.0f) {
        // No room is running in the device layer's view of the world.
        r.x = r.y = 0, r.width = r.height = 1, r.angle = 0;
        SetViewBounds(0, 0, 1, 1, 0);
        return;
    }
    Matrix iv = inverseView ? *inverseView : view;
    if (!inverseView) Matrix_Inverse(&iv);
    Matrix ivp;
    if (inverseViewProj) {
        ivp = *inverseViewProj;
    } else {
        Matrix_Multiply(&ivp, &view, &projection);
        Matrix_Inverse(&ivp);
    }
    // Rows 0 and 1 of the inverse say how far one clip unit reaches in the world along each screen
    // axis. Clip space is two units across, hence the doubling: a row of length 320 means a view
    // 640 wide.
    const float* r0 = ivp.m[0];
    const float* r1 = ivp.m[1];
    const float width = 2 * Length3(r0), height = 2 * Length3(r1);
    const float length1 = Length3(r1);
    // The angle between row 1 and the +y axis. The clamp keeps rounding from pushing the cosine
    // outside what acos accepts.
    float angle = std::acos(std::clamp(length1 != 0 ? r1[1] / length1 : 1.0f, -1.0f, 1.0f));
    // acos covers only half a turn, so the sign of x picks the other half: a row along -x gives 90
    // degrees first, then 270.
    if (r1[0] < 0) angle = 2 * 3.14159265f - angle;
    angle = angle * 360.0f / (2 * 3.14159265f);
    // Row 3 of the inverse view is the eye's position, the centre of the view; half the size leads
    // back to its corner.
    r.x = iv.m[3][0] - width / 2, r.y = iv.m[3][1] - height / 2, r.width = width, r.height = height, r.angle = angle;
    SetViewBounds(r.x, r.y, width, height, angle);
}

// Recorded even without a device. The scissor is reset to the same rectangle, so a narrower one
// has to be set after the viewport.
void GR_D3D_SetViewport(int32_t x, int32_t y, int32_t w, int32_t h)
{
    g_DeviceViewport = {x, y, w, h};
    if (GR_HasDevice()) GL_SetViewport(x, y, w, h);
    GR_D3D_SetScissor(x, y, w, h);
}

void GR_D3D_SetScissor(int32_t x, int32_t y, int32_t w, int32_t h)
{
    g_Scissor = {x, y, w, h};
    if (GR_HasDevice()) GL_SetScissor(x, y, w, h);
}

// Does nothing without a device, unlike GR_D3D_SetViewport, and also records the rectangle in
// g_StoredViewport.
void Graphics::SetViewport(int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (!GR_HasDevice()) return;
    Flush();
    g_StoredViewport = {x, y, w, h};
    GR_D3D_SetViewport(x, y, w, h);
}

namespace {

void ClearTargets(uint32_t colour, float depth, uint32_t stencil, uint32_t flags)
{
    const RenderTargetLevel& level = g_TargetStack[g_TargetLevel];
    int32_t targets = 0;
    const NativeTexture* first = nullptr;
    for (NativeTexture* c : level.colour) {
        if (!c) continue;
        // Device objects only: a resolve here would be stale at once.
        Graphics::PrepareTexture(c, false);
        if (!first) first = c;
        ++targets;
    }
    // The first bound colour target gives the size to compare with; with none bound it is the back
    // buffer's.
    const int32_t width = first ? first->width : g_Display.backBufferWidth;
    const int32_t height = first ? first->height : g_Display.backBufferHeight;
    const Viewport& v = g_DeviceViewport;
    // The direct clear is used only when the viewport covers the target exactly. A 320 x 240
    // viewport on a 640 x 480 target goes to the drawn quad, which leaves the rest alone.
    if (v.x == 0 && v.y == 0 && v.width == width && v.height == height) {
        float rgba[4];
        // The lowest byte becomes the first component: 0xFF000080 gives about 0.5, 0, 0 and 1.
        for (int i = 0; i < 4; ++i) rgba[i] = static_cast<float>((colour >> (8 * i)) & 0xFF) / 255.0f;
        GL_ClearTargets(flags & CLEAR_COLOUR, rgba, flags & CLEAR_DEPTH, depth, flags & CLEAR_STENCIL,
                        static_cast<int32_t>(stencil & 0xFF));
        g_DeviceDirty |= DIRTY_ALL_BUT_BUFFERS;
        return;
    }
    // An empty viewport (a device not yet given one) lets no pixel through:
    // drawing the quad would only cost its program's compile.
    if (v.width <= 0 || v.height <= 0) return;
    DrawnClear(colour, depth, stencil, flags, targets);
}

}  // namespace

// A clear drawn as a quad must not run through a game shader: none is
// applied for it, and the selection comes back afterwards.
void Graphics::Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags)
{
    if (!GR_HasDevice() || !flags) return;
    // Queued geometry has to go out before the shader it was meant for is deselected.
    Flush();
    const int32_t selected = Shader_Selected();
    Shader_Select(-1);
    ClearTargets(colour, depth, stencil, flags);
    Shader_Select(selected);
}

// The new level starts as a copy, so the same targets stay in force until one is replaced. Returns
// false when the stack is full.
bool Graphics::PushRenderTarget()
{
    if (g_TargetLevel >= kTargetLevels - 1) return false;
    ++g_TargetLevel;
    g_TargetStack[g_TargetLevel] = g_TargetStack[g_TargetLevel - 1];
    return true;
}

// The level being left is emptied so that it keeps no texture pointers. Nothing is bound here: the
// caller follows with ApplyRenderTargets. The bottom level cannot be popped.
bool Graphics::PopRenderTarget()
{
    if (g_TargetLevel <= 0) return false;
    g_TargetStack[g_TargetLevel] = RenderTargetLevel();
    --g_TargetLevel;
    return true;
}

bool Graphics::SetRenderTarget(int32_t slot, NativeTexture* texture, NativeTexture* depth)
{
    Flush();
    if (slot < 0 || slot > 3) return false;
    RenderTargetLevel& level = g_TargetStack[g_TargetLevel];
    level.colour[slot] = texture;
    // Slot 0 also decides the depth target: the given one, or else the colour texture itself. For
    // the other slots the depth argument is ignored.
    if (slot == 0) level.depth = depth ? depth : texture;
    ApplyRenderTargets();
    return true;
}

void Graphics::ApplyRenderTargets()
{
    if (!GR_HasDevice()) return;
    RenderTargetLevel& level = g_TargetStack[g_TargetLevel];
    NativeTexture* colour[4] = {};
    for (int32_t i = 0; i < 4; ++i) {
        NativeTexture* c = level.colour[i];
        // A target about to be drawn into needs its device objects, not a resolve.
        if (!c || !PrepareTexture(c, false)) continue;
        colour[i] = c;
        for (int32_t stage = 0; stage < 8; ++stage) {
            // A texture cannot be sampled while it is being drawn into, so it is taken off every
            // stage where it is bound.
            if (BoundDeviceTexture(stage) == c) SetTexture(stage, nullptr, true);
        }
    }
    NativeTexture* depth = level.depth && PrepareTexture(level.depth, false) ? level.depth : nullptr;
    GL_BindTargets(colour, depth);
}

// Goes through the whole stack, since a waiting level would bring the pointer back when popped to.
// The device binding is not touched.
void Graphics_ForgetTarget(NativeTexture* texture)
{
    for (RenderTargetLevel& level : g_TargetStack) {
        for (NativeTexture*& c : level.colour)
            if (c == texture) c = nullptr;
        if (level.depth == texture) level.depth = nullptr;
    }
}

void GR_Window_SetSize(int32_t w, int32_t h)
{
    const WindowState* s = Window_State();
    // The drawing size never exceeds the window's client area: asking for 1920 in a client 1280
    // wide gives 1280.
    w = std::min(w, s->clientWidth);
    h = std::min(h, s->clientHeight);
    DisplayState& d = g_Display;
    if (w == d.drawWidth && h == d.drawHeight) return;
    d.drawWidth = w;
    d.drawHeight = h;
    if (GR_HasDevice()) {
        Graphics::Flush();
        g_StoredViewport = {0, 0, w, h};
        GR_D3D_SetViewport(0, 0, w, h);
    }
    // The default view follows the new size with or without a device.
    Graphics::SetOrthoView(0, 0, static_cast<float>(w), static_cast<float>(h), 0);
}

// Applies the stored size in windowed mode only; a negative width or height means there is none to
// apply.
void GR_Window_ApplyStoredSize()
{
    const WindowState* s = Window_State();
    if (s->fullscreen || s->exclusiveFullscreen) return;
    if (g_DisplayReset.pendingWidth < 0 || g_DisplayReset.pendingHeight < 0) return;
    // The window is resized first because GR_Window_SetSize caps its request to the client area.
    os::Window_SetClientSize(g_MainWindow.handle, g_DisplayReset.pendingWidth, g_DisplayReset.pendingHeight);
    GR_Window_SetSize(g_DisplayReset.pendingWidth, g_DisplayReset.pendingHeight);
}

// The level display_reset asked for takes effect here: surfaces are made
// again (the application surface by the next frame's room drawing) and the
// back-buffer target with the window mode, all at the new sample count.
bool GR_D3D_Reset()
{
    const uint32_t level = static_cast<uint32_t>(g_DisplayReset.antialias);
    // A level counts only if its bit is in the supported mask; otherwise multisampling is off.
    // With a mask of 6, level 4 is kept and level 8 becomes 0.
    g_Display.multisampleLevel = level && (level & Graphics_MultisampleMask()) ? static_cast<int32_t>(level) : 0;
    GR_Surface_FreeAll();
    GR_D3D_ApplyWindowMode();
    Graphics::Clear(0, 1.0f, 0, CLEAR_COLOUR | CLEAR_DEPTH | CLEAR_STENCIL);
    // Marking everything dirty makes the flush send all the render states again, not just those
    // that changed.
    g_RenderStateManager.MarkAllDirty();
    g_RenderStateManager.Flush();
    return true;
}
