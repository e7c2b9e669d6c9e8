/*
 * Draws the layers of the running room, walking them from the tail of the list to its head.
 * Layer_DrawAll draws every kind of element, while the event passes perform one draw event on the
 * instances alone. Both put the same steps around a layer, opened in one order and closed in the
 * reverse: view state, effect hook, shader, script. Vertices are batched, so the code flushes
 * before it changes a scissor, shader or matrix that queued vertices still depend on.
 * LayerDraw_Install hands the passes to the room drawing as function pointers.
 */
#include "layers/LayerDraw.h"

#include "core/Error.h"
#include "draw/Sprite.h"
#include "gfx/Graphics.h"
#include "gfx/RenderState.h"
#include "gfx/Shader.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"
#include "layers/Camera.h"
#include "layers/Layer.h"
#include "layers/LayerViewState.h"
#include "layers/TilemapDraw.h"
#include "layers/View.h"
#include "layers/ViewFrame.h"
#include "platform/Window.h"
#include "world/EventLists.h"
#include "world/Events.h"
#include "world/Instance.h"
#include "world/InstanceSkeleton.h"
#include "world/ObjectType.h"
#include "world/Room.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// While forceDepth is set, its forcedDepth replaces the depth of every layer drawn.
LayerDrawState g_LayerDraw;

namespace {

// Visible, and neither destroyed, deactivated nor waiting to be destroyed.
constexpr uint32_t kVisibilityMask = INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_VISIBLE | INSTANCE_PENDING_DESTROY;
// Both set: a sequence draws the instance.
constexpr uint32_t kSequenceDrawn = 0x800000 | INSTANCE_DRAWN_BY_SEQUENCE;
// Scale 1, angle 0, white, opaque: the untransformed draw will do.
constexpr uint32_t kSimpleDraw = 0x4000;

bool Visible(const CInstance* i) { return (i->m_instanceFlags & kVisibilityMask) == INSTANCE_VISIBLE; }
// Not the opposite of Visible: a hidden or deactivated instance is not dying. TryShortcut uses
// this to tell whether an instance still counts.
bool Dying(const CInstance* i) { return (i->m_instanceFlags & (INSTANCE_DESTROYED | INSTANCE_PENDING_DESTROY)) != 0; }
bool InstanceDeactivated(const CInstance* i) { return (i->m_instanceFlags & INSTANCE_DEACTIVATED) != 0; }
bool RoomLayer(const CLayer* l) { return l->kind == LAYER_KIND_ROOM; }

void SetViewBounds(const DrawBounds& b)
{
    ViewRect& r = g_ViewRect;
    r.left = b.left, r.top = b.top, r.right = b.right, r.bottom = b.bottom;
}

void SetLayerDepth(const CLayer* l)
{
    // The limit applies to the layer's own depth only: a layer beyond it is drawn at the limit,
    // while a forced depth is taken as it stands.
    const LayerDrawState& s = g_LayerDraw;
    g_DrawDepth = s.forceDepth ? s.forcedDepth
                               : std::clamp(static_cast<float>(l->depth), -kLayerDepthLimit, kLayerDepthLimit);
}

// --- View state of view-space UI layers ------------------------------------------------------

LayerViewFrame CurrentViewFrame()
{
    // A snapshot of the globals, taken afresh at the begin and at the end of a layer because the
    // scripts and hooks between them can change the camera or the viewport.
    LayerViewFrame f;
    const Viewport& v = g_DeviceViewport;
    f.viewport[0] = v.x, f.viewport[1] = v.y, f.viewport[2] = v.width, f.viewport[3] = v.height;
    if (const CCamera* c = g_CameraManager.active) {
        f.cameraActive = true;
        f.cameraView[0] = c->m_viewX, f.cameraView[1] = c->m_viewY;
        f.cameraView[2] = c->m_viewWidth, f.cameraView[3] = c->m_viewHeight;
        f.cameraAngle = c->m_angle;
    }
    const CRoom* room = g_World.room;
    f.roomUsesViews = room && room->viewsEnabled;
    if (f.roomUsesViews) {
        // The index is clamped, so a current view outside the range reads the first or the last
        // view and not memory beyond the array.
        const CView& view = room->views[std::clamp(g_Views.current, 0, kRoomViewCount - 1)];
        f.port[0] = view.portX, f.port[1] = view.portY, f.port[2] = view.portWidth, f.port[3] = view.portHeight;
    }
    f.portScaleX = g_Views.portScaleX, f.portScaleY = g_Views.portScaleY;
    return f;
}

void ApplyViewChange(const LayerViewChange& c)
{
    if (c.setViewport) Graphics::SetViewport(c.viewport[0], c.viewport[1], c.viewport[2], c.viewport[3]);
    if (c.setupCamera)
        View_SetupCamera(c.camera[0], c.camera[1], c.camera[2], c.camera[3], c.angle, g_CameraManager.active);
}

void BeginViewState(CLayer* l)
{
    if (l->kind != LAYER_KIND_VIEW_UI) return;
    // The camera's script runs and is applied before the snapshot is taken, so that
    // LayerView_BeginState works from what the script has just set.
    if (CCamera* c = g_CameraManager.active) {
        c->RunScript(c->m_beginScript);
        c->Apply();
    }
    ApplyViewChange(LayerView_BeginState(l, CurrentViewFrame()));
}

void EndViewState(CLayer* l)
{
    if (l->kind != LAYER_KIND_VIEW_UI) return;
    // The camera's end script comes first, while the layer's own view is still set up; the change
    // returned by LayerView_EndState follows.
    if (CCamera* c = g_CameraManager.active) c->RunScript(c->m_endScript);
    ApplyViewChange(LayerView_EndState(l, CurrentViewFrame()));
}

// --- The steps around a layer --------------------------------------------------------------------

struct LayerSteps {
    int32_t number = 0;  // the draw event the steps run for
    // Cleared for the pre-draw pass, which works without any view setup.
    bool viewState = true;
    bool scripts = true;
};

bool EffectHooked(const CLayer* l) { return RValue_GetKind(&l->effect) != RV_UNDEFINED && l->effectApplied; }

// The begin script runs last, so it already has the layer's view, effect and shader. Whatever is
// added here needs its counterpart at the mirrored place in CloseLayer.
void OpenLayer(CLayer* l, const LayerSteps& s)
{
    if (s.viewState) BeginViewState(l);
    if (EffectHooked(l)) Layer_CallEffectHook(l, "layer_begin", s.number);
    Layer_ApplyShader(l->shader);
    if (s.scripts) Layer_RunScript(l->id, l->beginScript, s.number);
}

void CloseLayer(CLayer* l, const LayerSteps& s)
{
    // The end script still runs under the layer's shader. The shader is dropped before the
    // effect's end hook and the view state last, the reverse of OpenLayer.
    if (s.scripts) Layer_RunScript(l->id, l->endScript, s.number);
    Layer_ResetShader(l->shader);
    if (EffectHooked(l)) Layer_CallEffectHook(l, "layer_end", s.number);
    if (s.viewState) EndViewState(l);
}

// --- Clip rectangles ------------------------------------------------------------------------------

struct ClipState {
    Viewport saved;  // the scissor in force when the walk began
    bool clipped = false;
    // The rectangle last set, meaningful only while clipped is true; ClipFor compares against it
    // to avoid needless flushes.
    float rect[4] = {0, 0, 0, 0};
};

void SetClip(const CLayer* l, const float* r)
{
    const Viewport& vp = g_DeviceViewport;
    float sx = 1, sy = 1;
    const CCamera* camera = g_CameraManager.active;
    // Only view UI rectangles are scaled, from camera units to viewport pixels. The size tests
    // keep the divisions below from dividing by zero; without a usable camera the scale stays 1.
    if (l->kind == LAYER_KIND_VIEW_UI && camera && camera->m_viewWidth != 0 && camera->m_viewHeight != 0) {
        sx = static_cast<float>(vp.width) / camera->m_viewWidth;
        sy = static_cast<float>(vp.height) / camera->m_viewHeight;
    }
    const bool views = g_World.room && g_World.room->viewsEnabled;
    const float ox = views ? static_cast<float>(vp.x) : 0, oy = views ? static_cast<float>(vp.y) : 0;
    float x1 = r[0] * sx + ox, y1 = r[1] * sy + oy;
    // The right and bottom edges belong to the rectangle, hence the + 1: from 10 to 109 is 100
    // units wide. At scale 1 and no offset x1 is 10 and x2 is 110. With a viewport of 1280 over a
    // view of 640 the scale is 2, x1 is 20 and x2 is 20 + 100 * 2 = 220.
    float x2 = x1 + (r[2] - r[0] + 1) * sx, y2 = y1 + (r[3] - r[1] + 1) * sy;
    if (l->kind == LAYER_KIND_GUI) {
        const Matrix& m = g_Transforms.view;
        // The view matrix gives positions measured from the centre of the back buffer, so half its
        // size is added to get pixels from the corner.
        const float hw = static_cast<float>(g_Display.backBufferWidth / 2);
        const float hh = static_cast<float>(g_Display.backBufferHeight / 2);
        auto through = [&](float* x, float* y) {
            // The new x is held back in tx because the line for y still needs the old one.
            const float tx = *x * m.m[0][0] + *y * m.m[1][0] + m.m[3][0];
            *y = *x * m.m[0][1] + *y * m.m[1][1] + m.m[3][1] + hh;
            *x = tx + hw;
        };
        through(&x1, &y1);
        through(&x2, &y2);
    }
    // Vertices already queued belong to the old scissor and have to be drawn before it changes.
    Graphics::Flush();
    GR_D3D_SetScissor(static_cast<int32_t>(x1), static_cast<int32_t>(y1), static_cast<int32_t>(x2 - x1),
                      static_cast<int32_t>(y2 - y1));
}

void RestoreClip(ClipState& c)
{
    // A layer without clipped elements leaves here, with no flush and no scissor call.
    if (!c.clipped) return;
    Graphics::Flush();
    GR_D3D_SetScissor(c.saved.x, c.saved.y, c.saved.width, c.saved.height);
    c.clipped = false;
}

void ClipFor(ClipState& c, const CLayer* l, const CLayerElement* e)
{
    if (!e->clip) return RestoreClip(c);
    // Compared by value, so neighbouring elements with equal rectangles share one clip and stay in
    // one batch.
    if (c.clipped && std::memcmp(c.rect, e->clip, sizeof c.rect) == 0) return;
    SetClip(l, e->clip);
    std::memcpy(c.rect, e->clip, sizeof c.rect);
    c.clipped = true;
}

// --- Elements ---------------------------------------------------------------------------------------

// False when the instance ends the walk of its layer.
bool DrawInstanceElement(const CLayer* l, const CLayerInstanceElement* e)
{
    CInstance* i = e->instance;
    if (!i) return true;
    // In a room layer the deactivated instances stand towards the tail, so the first one ends the
    // walk. UI layers keep no such order, and there it is only skipped.
    if (InstanceDeactivated(i)) return !RoomLayer(l);
    // None of these ends the walk: the instance is passed over and the next element gets its turn.
    if (!Visible(i) || (i->m_instanceFlags & kSequenceDrawn) == kSequenceDrawn || !i->m_object) return true;
    Layer_DrawInstanceItself(i);
    return true;
}

void DrawSpriteElement(const CLayer* l, const CLayerSpriteElement* e)
{
    CSprite* s = Sprite_Get(e->spriteIndex);
    if (!s) return;
    const float x = e->x + l->xOffset, y = e->y + l->yOffset;
    // The angle is used only here; the tiled draw below takes none, so a tiled element is drawn
    // unrotated.
    if (!e->htiled && !e->vtiled) return s->Draw(e->imageIndex, x, y, e->xScale, e->yScale, e->angle, e->blend, e->alpha);
    const int32_t* t = e->tiling;
    s->DrawTiled(e->imageIndex, x, y, e->xScale, e->yScale, e->htiled, e->vtiled, static_cast<float>(t[0]),
                 static_cast<float>(t[1]), static_cast<float>(t[2]), static_cast<float>(t[3]), e->blend, e->alpha);
}

// The tile's box where it is drawn (with the layer offset), normalised,
// against the view bounds.
bool TileInView(const DrawBounds& b, float x, float y, float w, float h)
{
    // A negative scale gives a negative size, so the edges are sorted first: x 100 with width -32
    // covers 68 to 100. Touching the bounds counts as in view.
    const float x1 = std::min(x, x + w), x2 = std::max(x, x + w);
    const float y1 = std::min(y, y + h), y2 = std::max(y, y + h);
    return b.right >= x1 && b.bottom >= y1 && x2 >= b.left && y2 >= b.top;
}

void DrawTileElement(const DrawBounds& b, const CLayer* l, const CLayerTileElement* e)
{
    if (!e->visible) return;
    CSprite* s = Sprite_Get(e->index);
    if (!s) return;
    const float x = e->x + l->xOffset, y = e->y + l->yOffset;
    const float w = static_cast<float>(e->width), h = static_cast<float>(e->height);
    // The test needs the size as drawn, with the scale. DrawPart gets the unscaled size, since
    // that measures the piece of the sprite, and the scale separately.
    if (!TileInView(b, x, y, w * e->xScale, h * e->yScale)) return;
    s->DrawPart(0, static_cast<float>(e->sourceLeft), static_cast<float>(e->sourceTop), w, h, x, y, e->xScale,
                e->yScale, e->blend, e->alpha);
}

// False when the element ends the walk of its layer.
bool DrawElement(const DrawBounds& b, const CLayer* l, CLayerElement* e)
{
    // The whole kind word is compared, so an element waiting for removal matches no case and is
    // not drawn, while the walk goes on past it.
    switch (e->kind) {
    case LAYER_ELEMENT_INSTANCE:
        return DrawInstanceElement(l, static_cast<const CLayerInstanceElement*>(e));
    case LAYER_ELEMENT_SPRITE:
        DrawSpriteElement(l, static_cast<const CLayerSpriteElement*>(e));
        break;
    case LAYER_ELEMENT_TILE:
        DrawTileElement(b, l, static_cast<const CLayerTileElement*>(e));
        break;
    case LAYER_ELEMENT_BACKGROUND:
        Layer_DrawBackgroundElement(b, l, static_cast<const CLayerBackgroundElement*>(e));
        break;
    case LAYER_ELEMENT_TILEMAP:
        Tilemap_Draw(b, l, static_cast<const CLayerTilemapElement*>(e), 0, 0, 0);
        break;
    case LAYER_ELEMENT_TEXT:
        Layer_DrawTextElement(static_cast<const CLayerTextElement*>(e));
        break;
    case LAYER_ELEMENT_PARTICLE:
        // Particles and sequences are drawn through hooks; without one installed the element is
        // skipped.
        if (Layer_ParticleHooks().draw) Layer_ParticleHooks().draw(static_cast<const CLayerParticleElement*>(e));
        break;
    case LAYER_ELEMENT_SEQUENCE:
        if (Layer_SequenceHooks().drawElement)
            Layer_SequenceHooks().drawElement(l, static_cast<CLayerSequenceElement*>(e));
        break;
    default:
        break;
    }
    return true;
}

void DrawLayer(const DrawBounds& b, CLayer* l)
{
    SetLayerDepth(l);
    const LayerSteps steps;
    OpenLayer(l, steps);
    ClipState clip;
    // Taken after OpenLayer, so a scissor set by the view state or the begin script is the one
    // that comes back.
    clip.saved = g_Scissor;
    for (CLayerElement* e = l->elements.head; e; e = e->next) {
        ClipFor(clip, l, e);
        // Leaves the element walk only; the clip and the layer are still closed below.
        if (!DrawElement(b, l, e)) break;
    }
    // Before CloseLayer, so the end script and the end hook do not draw inside the last element's
    // clip.
    RestoreClip(clip);
    CloseLayer(l, steps);
}

// --- Backgrounds ----------------------------------------------------------------------------------

void DrawBackgroundSprite(const DrawBounds& b, const CLayer* l, const LayerBackgroundSettings& s, CSprite* sprite)
{
    float xs = s.xScale, ys = s.yScale;
    if (s.stretch && g_World.room) {
        // Stretching replaces the element's own scale: a room 1280 wide with a sprite 320 wide
        // gives 4.
        xs = static_cast<float>(g_World.room->width) / static_cast<float>(sprite->width);
        ys = static_cast<float>(g_World.room->height) / static_cast<float>(sprite->height);
    }
    // Tested before the origin is touched, so this return has nothing to put back.
    if (sprite->EnabledNineSlice())
        return Error_Raise("Background can't draw sprites that have nine-slice drawing enabled\n");
    // A background is placed by its top-left corner whatever the sprite's origin.
    const int32_t ox = sprite->originX, oy = sprite->originY;
    sprite->originX = sprite->originY = 0;
    // The frame index is cut to a whole number: 2.7 draws frame 2. The area to tile is passed as a
    // corner and a size, hence the subtractions.
    sprite->DrawTiled(std::trunc(s.imageIndex), l->xOffset, l->yOffset, xs, ys, s.htiled, s.vtiled, b.left, b.top,
                      b.right - b.left, b.bottom - b.top, s.blend, s.alpha);
    // The sprite is shared by everything that draws it, so a missing restore would shift its later
    // draws elsewhere.
    sprite->originX = ox, sprite->originY = oy;
}

// One quad over the whole target in clip space, whatever the view.
void FillTarget(uint32_t colour)
{
    const bool device = GR_HasDevice();
    // Copies, not references: the identity matrices set below would otherwise overwrite what has
    // to be restored.
    const Matrix view = g_Transforms.view, projection = g_Transforms.projection, world = g_Transforms.world;
    if (device) {
        const Matrix identity = Matrix_Identity();
        for (int32_t m : {MATRIX_VIEW, MATRIX_PROJECTION, MATRIX_WORLD}) Graphics::SetMatrix(m, identity);
    }
    RenderStateManager& rs = g_RenderStateManager;
    rs.SaveState();
    rs.SetRenderState(RS_CULLMODE, 0);
    rs.SetRenderState(RS_FOGENABLE, 0);
    auto* v = static_cast<Vertex16*>(Graphics::AllocVerts(PRIM_TRIANGLESTRIP, nullptr, sizeof(Vertex16), 4));
    // The four corners of clip space in strip order. With all three matrices at identity they
    // reach the target's edges, and with culling off their winding does not matter.
    v[0] = {-1, -1, 1, colour}, v[1] = {-1, 1, 1, colour}, v[2] = {1, -1, 1, colour}, v[3] = {1, 1, 1, colour};
    // The quad has to be drawn now; once the matrices and render states are back it would come out
    // in the room's view.
    Graphics::Flush();
    if (device) {
        Graphics::SetMatrix(MATRIX_VIEW, view);
        Graphics::SetMatrix(MATRIX_PROJECTION, projection);
        Graphics::SetMatrix(MATRIX_WORLD, world);
    }
    rs.RestoreState(false);
}

// --- Event passes ------------------------------------------------------------------------------------

struct EventPass {
    int32_t number;
    // Layer kinds that take part, as bits; not looked at when preDraw is set.
    int32_t mask;
    bool preDraw = false;  // every layer kind; no view state or draw depth
    bool clear = false;    // pre-draw: clear before the first instance that has the event
    // Keeps the clear to one per pass. Layer_PreDrawPass returns it, which tells its caller
    // whether the clear has happened.
    bool cleared = false;
};

// Accepts null because the shortcut passes on a layer lookup that may have found nothing.
bool TakesPart(const CLayer* l, const EventPass& p) { return l && l->visible && (p.preDraw || (l->kind & p.mask)); }

void Perform(CInstance* i, EventPass& p)
{
    // The clear waits for an instance that really performs the event; when none does, nothing is
    // cleared.
    if (p.preDraw && p.clear && !p.cleared) {
        Graphics::Clear(g_MainWindow.colour, 1.0f, 0, CLEAR_COLOUR | CLEAR_DEPTH | CLEAR_STENCIL);
        p.cleared = true;
    }
    Event_Perform(i, i, EVENT_DRAW, p.number);
}

bool HasEvent(const CInstance* i, int32_t number) { return i->m_object && i->m_object->HasEvent(EVENT_DRAW, number); }

void RunLayerEvents(const CLayer* l, EventPass& p)
{
    for (CLayerElement* e = l->elements.head; e; e = e->next) {
        if (e->kind != LAYER_ELEMENT_INSTANCE) {
            // In a room layer any other kind of element ends the search for instances. A UI layer
            // may mix the kinds, so there it is stepped over.
            if (RoomLayer(l)) break;
            continue;
        }
        CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance;
        if (!i) continue;
        if (InstanceDeactivated(i)) {
            if (RoomLayer(l)) break;
            continue;
        }
        if (Visible(i) && HasEvent(i, p.number)) Perform(i, p);
    }
}

void WalkEventLayers(EventPass& p)
{
    RoomLayers* s = Layer_RoomState(g_World.room);
    if (!s) return;
    LayerSteps steps;
    steps.number = p.number;
    steps.viewState = !p.preDraw;
    // Before the draw the layer scripts run in any case; the other events run them only when the
    // script instance exists.
    steps.scripts = p.preDraw || Layer_ScriptInstance(false) != nullptr;
    for (CLayer* l = s->layers.tail; l; l = l->prev) {
        if (!TakesPart(l, p)) continue;
        OpenLayer(l, steps);
        if (!p.preDraw) SetLayerDepth(l);
        RunLayerEvents(l, p);
        CloseLayer(l, steps);
    }
}

void RunShortcut(CLayer* l, CInstance* i, EventPass& p)
{
    LayerSteps steps;
    steps.number = p.number;
    steps.viewState = !p.preDraw;
    // The same value WalkEventLayers would reach, since the shortcut is tried only while there is
    // no script instance.
    steps.scripts = p.preDraw;
    // The steps around the layer run even when the instance turns out hidden or deactivated, as
    // they would in the full walk.
    OpenLayer(l, steps);
    if (!InstanceDeactivated(i) && Visible(i) && HasEvent(i, p.number)) {
        if (!p.preDraw) SetLayerDepth(l);
        Perform(i, p);
    }
    CloseLayer(l, steps);
}

// While no layer has scripts, a pass whose event only one instance has
// goes straight to it. True when this settled the pass.
bool TryShortcut(EventPass& p)
{
    const std::vector<int32_t>& types = Event_ObjectList(EVENT_DRAW, p.number);
    // No object has the event, so there is nothing to perform and the pass counts as settled.
    if (types.empty()) return true;
    if (types.size() == 1) {
        const CObjectType* t = Object_FindByIndex(types[0]);
        if (t && t->m_instances.Count() == 1 && !Dying(t->m_instances.First())) {
            CInstance* i = t->m_instances.First();
            CLayer* l = Layer_FindById(g_World.room, i->m_layerId);
            // When the instance's layer is missing, hidden or outside the mask, nothing is run
            // here. The loop below then finds the same instance and answers false, which leaves
            // the decision to the full walk.
            if (TakesPart(l, p)) {
                RunShortcut(l, i, p);
                return true;
            }
        }
    }
    // One object with three living instances ends up here and gives false. When every listed
    // object is without instances the answer is true, which saves the walk.
    for (int32_t index : types) {
        const CObjectType* t = Object_FindByIndex(index);
        if (t && !t->m_instances.Empty() && !Dying(t->m_instances.First())) return false;
    }
    return true;
}

void RunEventPass(const DrawBounds& bounds, EventPass& p)
{
    // Set before the room is tested, so the bounds are up to date even when nothing is drawn.
    SetViewBounds(bounds);
    if (!g_World.room) return;
    if (!Layer_ScriptInstance(false) && TryShortcut(p)) return;
    WalkEventLayers(p);
}

}  // namespace

void Layer_DrawInstanceItself(CInstance* i)
{
    // Marks the instance as the one being drawn until the function returns.
    CurrentDrawInstanceScope scope(i);
    // An object with a draw event takes over completely: its sprite is not drawn here unless the
    // event does so itself.
    if (i->m_object && i->m_object->HasEvent(EVENT_DRAW, 0)) {
        Event_Perform(i, i, EVENT_DRAW, 0);
    } else if (CSprite* s = Sprite_Get(i->m_spriteIndex)) {
        if (i->m_instanceFlags & kSimpleDraw)
            s->DrawSimple(i->m_imageIndex, i->m_x, i->m_y);
        else
            s->DrawInstance(i);
    }
}

void Layer_DrawAll(const DrawBounds& bounds, int32_t kindMask)
{
    SetViewBounds(bounds);
    RoomLayers* s = Layer_RoomState(g_World.room);
    if (!s) return;
    for (CLayer* l = s->layers.tail; l; l = l->prev)
        if (l->visible && (l->kind & kindMask)) DrawLayer(bounds, l);
    // Sends the last batch, so that nothing queued by the layers is left over for the caller.
    Graphics::Flush();
}

void Layer_DrawEventPass(const DrawBounds& bounds, int32_t eventNumber, int32_t kindMask)
{
    EventPass p{eventNumber, kindMask};
    RunEventPass(bounds, p);
}

bool Layer_PreDrawPass(const DrawBounds& bounds, bool clear)
{
    constexpr int32_t kEventPreDraw = 76;
    // The mask of 0 does no harm, because TakesPart ignores it in a pre-draw pass.
    EventPass p{kEventPreDraw, 0};
    p.preDraw = true;
    p.clear = clear;
    RunEventPass(bounds, p);
    return p.cleared;
}

void Layer_ApplyShader(int32_t shader)
{
    // -1 stands for a layer without a shader and leaves the current one in force. A handle that
    // cannot be selected raises an error.
    if (shader != -1 && !Shader_Select(shader)) Error_Raise("Illegal shader handle");
}

void Layer_ResetShader(int32_t shader)
{
    if (shader == -1) return;
    // Queued vertices have to go out while the layer's shader is still selected, or they would be
    // drawn without it.
    Graphics::Flush();
    Shader_Select(-1);
}

LayerEffectHooks& Layer_EffectHooks()
{
    static LayerEffectHooks hooks;
    return hooks;
}

void Layer_CallEffectHook(CLayer* layer, const char* hook, int32_t eventNumber)
{
    if (!Layer_EffectHooks().call) return;
    EventState& e = g_EventState;
    const EventState saved = e;
    // The hook runs as if in a draw event, with the layer's id in the object field. Only these
    // three fields are put back afterwards; changes the hook makes to the rest of the event state
    // remain.
    e.object = layer->id, e.kind = EVENT_DRAW, e.number = eventNumber;
    Layer_EffectHooks().call(layer->effect, hook, layer->id);
    e.object = saved.object, e.kind = saved.kind, e.number = saved.number;
}

uint32_t Layer_BackgroundColour(const LayerBackgroundSettings& s)
{
    const float a = s.alpha * 255.0f;
    // Limited before the conversion, because converting a negative or too large float to an
    // unsigned integer is undefined. Alpha 0.5 gives 127.5 and so 0x7F, which turns blend 0x0000FF
    // into 0x7F0000FF; alpha 2 gives 0xFF.
    const uint32_t alpha = a < 0 ? 0 : a >= 256 ? 0xFF : static_cast<uint32_t>(a);
    return (s.blend & 0xFFFFFFu) | alpha << 24;
}

void Layer_DrawBackgroundElement(const DrawBounds& bounds, const CLayer* layer, const CLayerBackgroundElement* e)
{
    const LayerBackgroundSettings* s = e->settings;
    if (!s || !s->visible) return;
    // An index without a sprite makes this a plain colour background, which fills the whole target
    // and ignores the layer's offset and the bounds.
    if (CSprite* sprite = Sprite_Get(s->spriteIndex)) return DrawBackgroundSprite(bounds, layer, *s, sprite);
    FillTarget(Layer_BackgroundColour(*s));
}

void LayerDraw_Install()
{
    RoomDrawPasses& p = g_RoomDrawPasses;
    p.drawAll = Layer_DrawAll;
    p.eventPass = Layer_DrawEventPass;
    p.preDrawPass = Layer_PreDrawPass;
    // One call sets up the tilemap drawing as well.
    TilemapDraw_Install();
}
