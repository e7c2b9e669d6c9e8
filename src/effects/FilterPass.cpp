/*
 * Runs a layer's filter between a begin and an end call, drawing a surface through the filter's
 * shader under identity matrices. In single-layer mode the begin call redirects drawing into a
 * pooled surface and notes it in the host's tempSurface; the end call takes that field as its cue
 * to composite the surface onto the earlier target. Otherwise the end call filters the current
 * target into a pooled surface and copies it back. Parameter values go from the host's variables
 * through the sink to the applied shader. Render states and transforms are saved before the pass
 * and restored after it.
 */
#include "effects/FilterPass.h"

#include "core/Error.h"
#include "core/ScriptArray.h"
#include "draw/Sprite.h"
#include "effects/EffectInfo.h"
#include "effects/EffectHost.h"
#include "effects/FilterHost.h"
#include "effects/TempSurfaces.h"
#include "gfx/Graphics.h"
#include "gfx/RenderState.h"
#include "gfx/Shader.h"
#include "gfx/Surface.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"
#include "layers/Camera.h"
#include "layers/View.h"
#include "vm/ArgGetters.h"
#include "vm/Conversions.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "world/Events.h"
#include "world/Instance.h"
#include "world/Room.h"

#include <cmath>
#include <vector>

namespace {

constexpr uint32_t kBlendOne = 2, kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6, kBlendInvDestAlpha = 8;
constexpr uint32_t kAddressWrap = 0, kAddressClamp = 1;

bool MainDrawPass() { return g_EventState.kind == EVENT_DRAW && g_EventState.number == 0; }

RenderStateManager& State() { return g_RenderStateManager; }

double Seconds(const CFilterHost* host) { return static_cast<double>(host->elapsed) / 1000000.0; }

float Texel(int32_t size) { return size < 1 ? 0.0f : 1.0f / static_cast<float>(size); }

void Floats(int32_t handle, std::initializer_list<float> values)
{
    // A negative handle means the shader has no such uniform, so the value is dropped here and
    // callers need not check.
    if (handle >= 0) FilterPass_Sink().floats(handle, static_cast<int32_t>(values.size()), values.begin());
}

// --- The default sink: the applied shader ------------------------------------------------------

void BindSprite(int32_t stage, int32_t sprite, bool repeat, bool linear)
{
    const CSprite* s = Sprite_Get(sprite);
    int32_t setStage;
    // The setter is looked up by name on each call. Without it, a live sprite and a stage in
    // range, nothing is bound and the sampler states stay as they are.
    if (!s || stage < 0 || stage >= SS_STAGES || !Function_Find("texture_set_stage", &setStage)) return;
    RValue args[2] = {{{0.0}, 0, RV_NUMBER}, {{0.0}, 0, RV_PTR}};
    args[0].real = stage;
    args[1].i64 = s->GetTexture(0);
    RValue ignored{{0.0}, 0, RV_UNDEFINED};
    Function_Call(setStage, ignored, nullptr, nullptr, 2, args);
    const uint32_t address = repeat ? kAddressWrap : kAddressClamp;
    State().SetSamplerState(stage, SS_ADDRESSU, address);
    State().SetSamplerState(stage, SS_ADDRESSV, address);
    State().SetSamplerState(stage, SS_MAGFILTER, linear ? 1 : 0);
    State().SetSamplerState(stage, SS_MINFILTER, linear ? 1 : 0);
}

// --- Parameters -----------------------------------------------------------------------------------

const CSprite* LiveBitmapSprite(const RValue& value, int32_t* index)
{
    *index = QZGRef(&value, 0, REFKIND_SPRITE, false);
    const CSprite* s = Sprite_Get(*index);
    // Other sprite kinds count as no sprite here, though FilterPass_CheckSamplers lets them
    // through: such a parameter raises no error and is just not uploaded.
    return s && s->kind == SPRITE_BITMAP ? s : nullptr;
}

void UploadSampler(CFilterHost* host, size_t k, const EffectParameter& p, const RValue& value)
{
    int32_t sprite;
    const CSprite* s = LiveBitmapSprite(value, &sprite);
    if (!s) return;
    if (host->parameterHandles[k] >= 0) FilterPass_Sink().sampler(host->parameterHandles[k], sprite, p.repeat, p.filter);
    // The sizes are the sprite's own, and they are uploaded even when the shader has no stage for
    // the sampler: 64 by 32 gives {64, 32} and {0.015625, 0.03125}.
    Floats(host->dimensionHandles[k], {static_cast<float>(s->width), static_cast<float>(s->height)});
    Floats(host->texelSizeHandles[k], {Texel(s->width), Texel(s->height)});
}

void UploadArray(int32_t handle, const EffectParameter& p, const ScriptArray& a, double seconds)
{
    const int32_t n = a.length;
    // Each float element is modulated on its own, so elements of different size ramp at different
    // rates under one period. Ints and bools are converted but not modulated, and other types
    // upload nothing.
    if (p.type == EFFECT_PARAM_FLOAT) {
        std::vector<float> values(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) values[i] = FilterPass_Modulate(RValue_ToReal(&a.items[i]), p.period, seconds);
        FilterPass_Sink().floats(handle, n, values.data());
    } else if (p.type == EFFECT_PARAM_INT || p.type == EFFECT_PARAM_BOOL) {
        std::vector<int32_t> values(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) values[i] = RValue_ToInt32(&a.items[i]);
        FilterPass_Sink().ints(handle, n, values.data());
    }
}

void UploadParameter(CFilterHost* host, size_t k, const EffectParameter& p, const RValue& value)
{
    const int32_t handle = host->parameterHandles[k];
    if (p.type == EFFECT_PARAM_SAMPLER) {
        if (RValue_GetKind(&value) != RV_ARRAY) UploadSampler(host, k, p, value);
        return;
    }
    if (handle < 0) return;
    if (RValue_GetKind(&value) == RV_ARRAY) {
        if (value.arr) UploadArray(handle, p, *value.arr, Seconds(host));
    } else if (p.type == EFFECT_PARAM_FLOAT) {
        const float v = FilterPass_Modulate(RValue_ToReal(&value), p.period, Seconds(host));
        FilterPass_Sink().floats(handle, 1, &v);
    } else if (p.type == EFFECT_PARAM_INT || p.type == EFFECT_PARAM_BOOL) {
        const int32_t v = RValue_ToInt32(&value);
        FilterPass_Sink().ints(handle, 1, &v);
    }
}

// The host's own value of a parameter; null when it has none.
const RValue* OwnValue(CFilterHost* host, const EffectParameter& p)
{
    const RValue* v = host->FindVariableByName(p.name.c_str());
    return v && RValue_GetKind(v) != RV_UNSET ? v : nullptr;
}

// --- The pass ---------------------------------------------------------------------------------------

struct Size {
    int32_t w, h;
};

Size TargetSize()
{
    const int32_t target = g_Surfaces.colour[0];
    if (target != -1) return {GR_Surface_GetWidth(target), GR_Surface_GetHeight(target)};
    return {g_Display.backBufferWidth, g_Display.backBufferHeight};
}

void SetIdentity()
{
    const Matrix identity = Matrix_Identity();
    for (int32_t m : {MATRIX_VIEW, MATRIX_PROJECTION, MATRIX_WORLD}) Graphics::SetMatrix(m, identity);
}

// Draws a surface over the whole target under identity matrices.
void CoverTarget(int32_t surface, Size size)
{
    // Under identity matrices the target spans -1 to 1 on both axes. Starting at (-1, 1), a 640 by
    // 480 surface scaled by 2/640 and -2/480 reaches 2 units right and 2 down, which is the whole
    // target. The size must therefore be the surface's own. The flush draws it before callers
    // change the shader, matrices or target.
    GR_Surface_DrawExt(surface, -1, 1, 2.0f / static_cast<float>(size.w), -2.0f / static_cast<float>(size.h), 0,
                       0xFFFFFF, 1);
    Graphics::Flush();
}

void SetLayerCamera(CCamera* camera, const CFilterHost* host)
{
    if (!camera) return;
    camera->SetViewMat(host->savedView);
    camera->SetProjMat(host->layerProjection);
    camera->Apply();
}

CCamera* FallbackCamera()
{
    CameraManager& cm = g_CameraManager;
    if (!cm.fallback) cm.fallback = CameraManager::CreateCamera();
    return cm.fallback;
}

void UploadBuiltins(CFilterHost* host, Size size, float camX, float camY, bool single)
{
    const float seconds = static_cast<float>(Seconds(host));
    const float w = static_cast<float>(size.w), h = static_cast<float>(size.h);
    Floats(host->uniforms[FILTER_V_TIME], {seconds});
    Floats(host->uniforms[FILTER_P_TIME], {seconds});
    Floats(host->uniforms[FILTER_SURFACE_DIMENSIONS], {w, h});
    Floats(host->uniforms[FILTER_SURFACE_TEXEL_SIZE], {Texel(size.w), Texel(size.h)});
    Floats(host->uniforms[FILTER_CAM_OFFSET], {camX, camY});
    Floats(host->uniforms[FILTER_PREMULTIPLY_ALPHA], {single ? 1.0f : 0.0f});
}

void SetPassStates(bool single)
{
    RenderStateManager& s = State();
    s.SetRenderState(RS_ZTESTENABLE, 0);
    s.SetRenderState(RS_ZWRITEENABLE, 0);
    // With blending off the shader's output, alpha included, replaces what the destination held.
    s.SetRenderState(RS_ALPHABLENDENABLE, 0);
    s.SetRenderState(RS_COLORWRITEENABLE, 0xFFFFFFFFu);
    s.SetRenderState(RS_CULLMODE, 0);
    if (!single) return;
    s.SetRenderState(RS_ALPHABLENDENABLE, 1);
    s.SetRenderState(RS_SEPARATEALPHABLENDENABLE, 0);
    // Source colours already carry their alpha, so they are added whole: a half-covered white
    // pixel is 0.5, and over a background of 0.4 it gives 0.5 + 0.4 * 0.5 = 0.7.
    s.SetRenderState(RS_SRCBLEND, kBlendOne);
    s.SetRenderState(RS_DESTBLEND, kBlendInvSrcAlpha);
}

// What the pass changes and puts back. The viewport and scissor are put
// back too, so that the layers after a filter draw into their view.
struct SavedDrawing {
    int32_t shader;
    Matrix world, view, projection;
    float depth;
    Viewport viewport, scissor;
};

SavedDrawing Save()
{
    SavedDrawing s{Shader_Selected(), g_Transforms.world, g_Transforms.view, g_Transforms.projection,
                   g_DrawDepth,       g_StoredViewport,  g_Scissor};
    // Pushes one state level, which Restore pops, so a return after Save has to go through
    // Restore.
    State().SaveState();
    return s;
}

void Restore(const SavedDrawing& s)
{
    Graphics::SetViewport(s.viewport.x, s.viewport.y, s.viewport.width, s.viewport.height);
    GR_D3D_SetScissor(s.scissor.x, s.scissor.y, s.scissor.width, s.scissor.height);
    State().RestoreState(true);
    Shader_Select(s.shader);
    Shader_Apply();
    g_DrawDepth = s.depth;
    Graphics::SetMatrix(MATRIX_WORLD, s.world);
    Graphics::SetMatrix(MATRIX_VIEW, s.view);
    Graphics::SetMatrix(MATRIX_PROJECTION, s.projection);
}

// Single-layer mode: back from the layer's surface to the target before it.
int32_t EndLayerSurface(CFilterHost* host)
{
    // Pops the level that FilterPass_LayerBegin pushed, and its alpha blending with it, before
    // Save captures the outer state.
    State().RestoreState(true);
    GR_Surface_ResetTarget();
    Graphics::SetMatrix(MATRIX_WORLD, host->savedWorld);
    SetLayerCamera(FallbackCamera(), host);
    return host->tempSurface;
}

void ReleaseLayerSurface(CFilterHost* host)
{
    if (host->tempSurface == -1) return;
    TempSurface_Release(host->tempSurface);
    host->tempSurface = -1;
}

// With views the filter covers the view being drawn: its own surface, or
// its port on the target.
void ScissorToView()
{
    const CRoom* room = g_World.room;
    // Without an active view the scissor is left as it was.
    if (!room || !room->viewsEnabled || g_Views.current < 0 || g_Views.current >= kRoomViewCount) return;
    const CView& view = room->views[g_Views.current];
    if (view.surfaceId != -1 && GR_Surface_Exists(view.surfaceId))
        return GR_D3D_SetScissor(0, 0, GR_Surface_GetWidth(view.surfaceId), GR_Surface_GetHeight(view.surfaceId));
    // The port is scaled to target pixels: portX 100 at a scale of 1.5 starts at pixel 150, and
    // fractions are cut off.
    const float sx = g_Views.portScaleX, sy = g_Views.portScaleY;
    GR_D3D_SetScissor(static_cast<int32_t>(static_cast<float>(view.portX) * sx),
                      static_cast<int32_t>(static_cast<float>(view.portY) * sy),
                      static_cast<int32_t>(static_cast<float>(view.portWidth) * sx),
                      static_cast<int32_t>(static_cast<float>(view.portHeight) * sy));
}

void RunShader(CFilterHost* host, int32_t source, Size size, bool single)
{
    const CCamera* camera = g_CameraManager.active;
    const float camX = camera ? camera->m_viewX : 0, camY = camera ? camera->m_viewY : 0;
    // The default sink writes to the applied shader, so this must come before both uploads.
    Shader_Select(host->shader);
    Shader_Apply();
    SetPassStates(single);
    SetIdentity();
    UploadBuiltins(host, size, camX, camY, single);
    FilterPass_UploadParameters(host);
    g_DrawDepth = 0;
    ScissorToView();
    CoverTarget(source, size);
}

// Not single-layer: the filtered copy replaces the target's content.
void CopyBack(int32_t destination, Size size)
{
    // The target goes back to the surface that was filtered. Shader -1 selects none, for a plain
    // copy, and SetPassStates has left blending off, so nothing of the old content shows through.
    GR_Surface_ResetTarget();
    Graphics::SetViewport(0, 0, size.w, size.h);
    SetIdentity();
    Shader_Select(-1);
    Shader_Apply();
    CoverTarget(destination, size);
    TempSurface_Release(destination);
}

}  // namespace

FilterUniformSink& FilterPass_Sink()
{
    static FilterUniformSink sink{Shader_SetFloats, Shader_SetInts, BindSprite};
    return sink;
}

float FilterPass_Modulate(double value, float period, double seconds)
{
    // A zero value would divide by zero below, and without a positive period there is no ramp;
    // both go out unchanged.
    if (period <= 0 || value == 0) return static_cast<float>(value);
    // With value -2, period 1 and 0.75 seconds the span is 0.5, fmod leaves 0.25, and the result
    // is -0.5.
    const double span = period / std::fabs(value);
    return static_cast<float>(std::copysign(std::fmod(seconds, span) / span, value));
}

void FilterPass_CheckSamplers(CFilterHost* host)
{
    if (!host->info) return;
    for (const EffectParameter& p : host->info->parameters) {
        const RValue* value = p.type == EFFECT_PARAM_SAMPLER ? OwnValue(host, p) : nullptr;
        if (!value || RValue_GetKind(value) == RV_ARRAY) continue;
        const int32_t index = QZGRef(value, 0, REFKIND_SPRITE, false);
        if (!Sprite_Get(index))
            Error_Raise("%s argument %d invalid reference to (%s) - requested %d max is %d", QZG_CurrentName(), 1,
                        RefKind_GetName(REFKIND_SPRITE), index, Sprite_Count());
    }
}

void FilterPass_UploadParameters(CFilterHost* host)
{
    if (!host->info) return;
    const std::vector<EffectParameter>& params = host->info->parameters;
    // The handles were collected when the host was built, so both lengths bound the loop. A
    // parameter the host has no value for is not written.
    for (size_t k = 0; k < params.size() && k < host->parameterHandles.size(); ++k)
        if (const RValue* value = OwnValue(host, params[k])) UploadParameter(host, k, params[k], *value);
}

void FilterPass_LayerBegin(CFilterHost* host)
{
    if (!MainDrawPass() || !host->m_variables || !EffectHost_SingleLayer(host)) return;
    const Size size = TargetSize();
    const int32_t surface = TempSurface_Acquire(size.w, size.h);
    // On failure tempSurface is not set; while it is -1, FilterPass_LayerEnd filters the whole
    // target as if the mode were off.
    if (surface < 0) return;
    host->tempSurface = surface;
    host->savedWorld = g_Transforms.world;
    host->savedView = g_Transforms.view;
    // Drawn into a surface the layer's rows come out the other way up.
    host->layerProjection = g_Transforms.projection;
    for (int32_t row = 0; row < 4; ++row) host->layerProjection.m[row][1] = -host->layerProjection.m[row][1];
    GR_Surface_SetTarget(0, surface, -1);
    // Colour and alpha start at 0, so pixels the layer never touches reach the shader fully
    // transparent.
    Graphics::Clear(0, 1, 0, CLEAR_COLOUR);
    Graphics::SetMatrix(MATRIX_WORLD, host->savedWorld);
    SetLayerCamera(g_CameraManager.active, host);
    RenderStateManager& s = State();
    s.SaveState();
    // The layer's alpha accumulates coverage, for compositing it afterwards.
    if (s.GetRenderState(RS_SEPARATEALPHABLENDENABLE) == 0 && s.GetRenderState(RS_SRCBLEND) == kBlendSrcAlpha &&
        s.GetRenderState(RS_DESTBLEND) == kBlendInvSrcAlpha) {
        // Alpha becomes src * (1 - dst) + dst, so 0.5 drawn over 0.5 gives 0.75, where the
        // ordinary factors would give 0.5. Only the ordinary alpha blend is changed; other blend
        // modes keep their factors.
        s.SetRenderState(RS_SEPARATEALPHABLENDENABLE, 1);
        s.SetRenderState(RS_SRCBLENDALPHA, kBlendInvDestAlpha);
        s.SetRenderState(RS_DESTBLENDALPHA, kBlendOne);
    }
}

void FilterPass_LayerEnd(CFilterHost* host)
{
    if (!MainDrawPass()) return;
    int32_t source = g_Surfaces.colour[0];
    if (source == -1) return;
    // The surface, not the mode setting, decides, so a layer whose mode is switched between begin
    // and end still finishes the way it began.
    const bool single = host->tempSurface != -1;
    if (single) source = EndLayerSurface(host);
    const Size size{GR_Surface_GetWidth(source), GR_Surface_GetHeight(source)};
    // A bad sampler is raised before anything is pushed, with the layer's
    // surface given back.
    try {
        FilterPass_CheckSamplers(host);
    } catch (...) {
        ReleaseLayerSurface(host);
        throw;
    }
    // Saved only now, after the layer's surface has been left, so that Restore returns to the
    // outer target's drawing state.
    const SavedDrawing saved = Save();
    int32_t destination = -1;
    if (!single) {
        // A surface cannot reliably be read while it is drawn to, so the shader writes into a
        // second one of the same size.
        destination = TempSurface_Acquire(size.w, size.h);
        if (destination < 0 || !GR_Surface_SetTarget(0, destination, -1)) {
            // A surface that was acquired but refused as a target goes back to the pool, and the
            // content is left unfiltered.
            if (destination >= 0) TempSurface_Release(destination);
            return Restore(saved);
        }
    }
    RunShader(host, source, size, single);
    if (single) ReleaseLayerSurface(host);
    else CopyBack(destination, size);
    Restore(saved);
}
