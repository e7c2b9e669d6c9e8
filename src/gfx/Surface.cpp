/*
 * Keeps surfaces, colour targets with an optional depth texture, in a hash table by id, and runs
 * the stack of targets that scripts set and reset. Creation makes the textures and hands them to
 * the texture table; the first binding clears them. Setting stage 0 saves viewport, camera, cull
 * and bound ids in an entry that the matching reset restores. That stack and the device's own move
 * separately: setting the target already bound adds an entry to the first alone. Freeing releases
 * textures but keeps the record, so a resize can refill the same id, while removing drops the
 * record.
 */
#include "gfx/Surface.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "gfx/Graphics.h"
#include "gfx/Texture.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"
#include "stdlib/ResourceTables.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

SurfaceModule g_Surfaces;

namespace {

// The hooks may be unset: camera work then falls back to the device layer's 2D view.
SurfaceHooks g_hooks;

// The map: the id's low seven bits pick the bucket; each bucket keeps its
// surfaces in insertion order.
constexpr int32_t kBuckets = 128;

// The record sits behind a pointer, so a Surface keeps its address when its bucket grows or closes
// a gap. A pointer to the node does not, and must not be held across creating or removing
// surfaces.
struct SurfaceNode {
    int32_t key;
    std::unique_ptr<Surface> record;
    bool clearPending = true;       // a new colour target (and its stencil) is cleared on first use
    bool clearDepthPending = true;  // likewise its depth texture
};
std::vector<SurfaceNode> g_buckets[kBuckets];
int32_t g_liveCount = 0;

// The unsigned cast gives negative ids a valid bucket too, -1 landing in 127. Ids 5 and 133 share
// bucket 5.
std::vector<SurfaceNode>& BucketOf(int32_t id) { return g_buckets[static_cast<uint32_t>(id) & (kBuckets - 1)]; }

SurfaceNode* NodeOf(int32_t id)
{
    for (SurfaceNode& n : BucketOf(id))
        if (n.key == id && n.record) return &n;
    return nullptr;
}

bool IsApp(const Surface* s) { return s->id == g_Surfaces.appSurface; }

// The application surface's size is also kept in g_Surfaces, where the width and height getters
// read it.
void NoteAppSize(const Surface* s, int32_t w, int32_t h)
{
    if (!IsApp(s)) return;
    g_Surfaces.appWidth = w;
    g_Surfaces.appHeight = h;
}

int32_t NewRecord()
{
    SurfaceModule& m = g_Surfaces;
    // The search starts at nextId and steps over ids in use; ids below it are not tried.
    int32_t id = m.nextId;
    while (NodeOf(id)) ++id;
    m.nextId = id + 1;
    auto record = std::make_unique<Surface>();
    record->id = id;
    BucketOf(id).push_back({id, std::move(record), true, true});
    ++g_liveCount;
    return id;
}

// The table owns a texture once it has an id.
void ReleaseTexture(NativeTexture** native, int32_t* id)
{
    // With an id the texture is freed through the table. Without one, as when creation fails
    // halfway, it is freed directly. Resetting both values makes a second release do nothing.
    if (*id >= 0)
        GR_Texture_Free(*id);
    else if (*native)
        Graphics::FreeTexture(*native);
    *native = nullptr;
    *id = -1;
}

void ReleaseTextures(Surface* s)
{
    ReleaseTexture(&s->colour, &s->texture);
    ReleaseTexture(&s->depth, &s->depthTexture);
}

// Without a depth texture the stencil in use is the colour target's own.
void ClearFirstUse(SurfaceNode* node, SurfaceNode* depthNode)
{
    // The target must already be bound. A new surface with its own depth texture clears colour,
    // depth and stencil together; a new one that borrows a depth texture already in use clears
    // colour alone and leaves the borrowed contents.
    uint32_t flags = 0;
    if (node->clearPending) flags |= CLEAR_COLOUR | (depthNode ? 0u : static_cast<uint32_t>(CLEAR_STENCIL));
    if (depthNode && depthNode->clearDepthPending) flags |= CLEAR_DEPTH | CLEAR_STENCIL;
    node->clearPending = false;
    if (depthNode) depthNode->clearDepthPending = false;
    if (flags) Graphics::Clear(0, 1.0f, 0, flags);
}

// Without cameras the stack keeps the device layer's 2D view rectangle.
void SaveCamera(SurfaceStackEntry* e)
{
    // The hook may also decline by returning false, and then the plain view rectangle is saved.
    if (g_hooks.saveCamera && g_hooks.saveCamera(e)) return;
    const ViewRect& r = g_ViewRect;
    e->viewX = r.x, e->viewY = r.y, e->viewWidth = r.width, e->viewHeight = r.height, e->viewAngle = r.angle;
    // Marks an entry that holds a view rectangle and no camera.
    e->cameraId = -1;
}

void SetupDefaultCamera(float x, float y, float w, float h)
{
    if (g_hooks.setupDefaultCamera)
        g_hooks.setupDefaultCamera(x, y, w, h, 0);
    else
        Graphics::SetOrthoView(x, y, w, h, 0);
}

void RestoreCamera(const SurfaceStackEntry& e)
{
    if (g_hooks.restoreCamera)
        g_hooks.restoreCamera(e);
    else
        Graphics::SetOrthoView(e.viewX, e.viewY, e.viewWidth, e.viewHeight, e.viewAngle);
}

// Has to run before anything is rebound: the entry must hold the state from before the set,
// including the ids bound then.
void FillEntry(SurfaceStackEntry* e)
{
    SurfaceModule& m = g_Surfaces;
    const Viewport& v = g_StoredViewport;
    e->viewportX = v.x, e->viewportY = v.y, e->viewportWidth = v.width, e->viewportHeight = v.height;
    SaveCamera(e);
    e->spriteCull = m.spriteCull;
    std::copy(std::begin(m.colour), std::end(m.colour), e->colour);
    e->depth = m.depth;
}

// Stages 1 to 3 add no stack entry and leave viewport and camera alone. They are undone when a
// reset copies back the ids saved by the enclosing stage 0 set, or by GR_Surface_ReleaseTargets.
bool SetSecondary(int32_t stage, Surface* s, SurfaceNode* node, bool changed)
{
    if (!changed) return true;
    g_Surfaces.colour[stage] = s->id;
    Graphics::SetRenderTarget(stage, s->colour, nullptr);
    if (node->clearPending) {
        node->clearPending = false;
        Graphics::Clear(0, 1.0f, 0, CLEAR_COLOUR);
    }
    return true;
}

bool PushPrimary(Surface* s, SurfaceNode* node, SurfaceNode* depthNode)
{
    if (!Graphics::PushRenderTarget()) {
        Error_Raise("surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
        return false;
    }
    NativeTexture* depth = depthNode ? depthNode->record->depth : nullptr;
    // The push has already moved g_TargetLevel, so this is the new level. It starts from defaults,
    // so secondary targets of the level below do not carry over.
    RenderTargetLevel& level = g_TargetStack[g_TargetLevel];
    level = RenderTargetLevel();
    level.colour[0] = s->colour;
    level.depth = depth;
    Graphics::ApplyRenderTargets();
    Graphics::SetViewport(0, 0, s->width, s->height);
    SetupDefaultCamera(0, 0, static_cast<float>(s->width), static_cast<float>(s->height));
    // Comes after the targets are applied, or the clear would hit the previous one. A depth node
    // without a depth texture counts as none, so the stencil is then cleared with the colour.
    ClearFirstUse(node, depth ? depthNode : nullptr);
    return true;
}

// The device would make a target larger than it takes empty instead of
// refusing it, so the size is checked here; null when it cannot be made.
NativeTexture* MakeTexture(int32_t width, int32_t height, uint32_t flags, int32_t format)
{
    const int32_t largest = GR_HasDevice() ? g_Display.maxTextureSize : kTextureHardCap;
    if (width > largest || height > largest) return nullptr;
    NativeTexture* t = Graphics::CreateTexture(width, height, 0, flags, format);
    // Prepared at once, so a texture the device refuses is found here and not at the first draw.
    // Without a device this step is skipped.
    if (t && GR_HasDevice() && !Graphics::PrepareTexture(t)) {
        Graphics::FreeTexture(t);
        return nullptr;
    }
    return t;
}

}  // namespace

SurfaceHooks& Surface_Hooks() { return g_hooks; }

// The pointer stays valid through GR_Surface_Free and ends with GR_Surface_Remove or
// GR_Surface_FreeAll.
Surface* GR_Surface_Get(int32_t id)
{
    SurfaceNode* n = NodeOf(id);
    return n ? n->record.get() : nullptr;
}

bool GR_Surface_Exists(int32_t id) { return GR_Surface_Get(id) != nullptr; }

int32_t GR_Surface_Count() { return g_liveCount; }

namespace {

// The table as references see it: ids below the next one to be given.
void SurfaceCounts(ResourceCounts* out)
{
    out->live = g_liveCount;
    out->allocated = g_Surfaces.nextId;
    for (const auto& bucket : g_buckets)
        for (const SurfaceNode& n : bucket)
            if (n.record) out->maxIndex = std::max(out->maxIndex, n.key);
}

}  // namespace

void GR_Surface_InstallResourceTable() { Resource_Lookup(RESOURCE_SURFACE) = {GR_Surface_Exists, SurfaceCounts}; }

// Goes bucket by bucket, so id 128 comes before id 1. The callback must not create or remove
// surfaces, which would invalidate the iteration.
void GR_Surface_ForEach(void (*fn)(const Surface& surface, void* context), void* context)
{
    for (const auto& bucket : g_buckets)
        for (const SurfaceNode& n : bucket)
            if (n.record) fn(*n.record, context);
}

const char* GR_Surface_FormatName(int32_t format)
{
    switch (format) {
    case 6: return "surface_rgba8unorm";
    case 9: return "surface_r16float";
    case 10: return "surface_r32float";
    case 11: return "surface_rgba4unorm";
    case 12: return "surface_r8unorm";
    case 13: return "surface_rg8unorm";
    case 14: return "surface_rgba16float";
    case 15: return "surface_rgba32float";
    default: return "surface_unknown";
    }
}

// A negative id asks for a new record. Any other id must name an existing record whose textures
// are already released, as in GR_Surface_Resize, because the pointers are overwritten. On failure
// the textures and the record go, and the result is -1.
int32_t GR_Surface_Create(int32_t width, int32_t height, int32_t id, int32_t format)
{
    if (id < 0) id = NewRecord();
    SurfaceNode* node = NodeOf(id);
    if (!node) return -1;
    Surface* s = node->record.get();
    s->colour = MakeTexture(width, height, TEXCREATE_TARGET, format);
    if (s->colour && g_Surfaces.depthBuffers) s->depth = MakeTexture(width, height, TEXCREATE_DEPTH, TEXFORMAT_DEPTH);
    // With depth buffers on, a missing depth texture fails the whole surface, and the colour
    // texture made before it is released too.
    if (!s->colour || (g_Surfaces.depthBuffers && !s->depth)) {
        ReleaseTextures(s);
        // Must precede the removal, which destroys the record s points to.
        NoteAppSize(s, 1, 1);
        GR_Surface_Remove(id);
        return -1;
    }
    // From here on the texture table owns the texture, and ReleaseTexture frees it by id.
    s->texture = GR_Texture_Adopt(s->colour, width, height);
    if (s->depth) s->depthTexture = GR_Texture_Adopt(s->depth, width, height);
    s->format = format;
    s->width = width;
    s->height = height;
    // A resized surface keeps its node, so the flags are set again for the new textures.
    node->clearPending = node->clearDepthPending = true;
    NoteAppSize(s, width, height);
    return id;
}

// Releases the textures and returns the record, which stays in the table until GR_Surface_Remove
// drops it or GR_Surface_Create refills it.
Surface* GR_Surface_Free(int32_t id)
{
    Surface* s = GR_Surface_Get(id);
    if (!s) return nullptr;
    const SurfaceModule& m = g_Surfaces;
    // A surface bound as colour or depth has its target reset before its textures are released.
    if (m.depth == id || std::find(std::begin(m.colour), std::end(m.colour), id) != std::end(m.colour))
        GR_Surface_ResetTarget();
    ReleaseTextures(s);
    return s;
}

// Drops the record without releasing textures, so GR_Surface_Free has to come first for a surface
// that has any.
bool GR_Surface_Remove(int32_t id)
{
    std::vector<SurfaceNode>& bucket = BucketOf(id);
    for (auto it = bucket.begin(); it != bucket.end(); ++it) {
        if (it->key != id) continue;
        if (it->record) --g_liveCount;
        bucket.erase(it);
        return true;
    }
    return false;
}

void GR_Surface_Destroy(int32_t id)
{
    if (GR_Surface_Free(id)) GR_Surface_Remove(id);
}

// Saved entries count as well as the current binding, since a later reset would bind their
// surfaces again.
bool GR_Surface_IsInUse(int32_t id)
{
    const SurfaceModule& m = g_Surfaces;
    if (id >= 0 && m.depth == id) return true;
    if (std::find(std::begin(m.colour), std::end(m.colour), id) != std::end(m.colour)) return true;
    for (int32_t i = m.count - 1; i >= 0; --i) {
        const SurfaceStackEntry& e = m.stack[i];
        if (e.depth == id || std::find(std::begin(e.colour), std::end(e.colour), id) != std::end(e.colour))
            return true;
    }
    return false;
}

bool GR_Surface_Resize(int32_t id, int32_t width, int32_t height)
{
    if (GR_Surface_IsInUse(id)) {
        Error_Raise("Surface in use via surface_set_target(). It can not be resized until it has been removed from "
                    "the surface stack.");
        return false;
    }
    const Surface* existing = GR_Surface_Get(id);
    if (!existing) return false;
    const int32_t format = existing->format;
    // Batched vertices may still draw from the old texture, so they go out before it is freed.
    Graphics::Flush();
    Surface* s = GR_Surface_Free(id);
    // The size reads as zero until the creation below succeeds; if that fails, the record is gone
    // and the id no longer exists.
    s->width = s->height = 0;
    NoteAppSize(s, 1, 1);
    return GR_Surface_Create(width, height, id, format) >= 0;
}

// Drops all levels at once instead of resetting them one by one. The bottom entry holds the state
// from before the first set, so its viewport and cull value are the ones put back.
void GR_Surface_ReleaseTargets()
{
    SurfaceModule& m = g_Surfaces;
    // Secondary stages can be set while the stack is empty, so a zero count alone does not mean
    // there is nothing to undo.
    const bool extraStages = std::any_of(std::begin(m.colour) + 1, std::end(m.colour), [](int32_t c) { return c != -1; });
    if (m.count == 0 && !extraStages) return;
    Graphics::Flush();
    while (Graphics::PopRenderTarget()) {
    }
    // Popping does not undo secondary targets set on the base level, so they are cleared by hand
    // before the targets are applied again.
    for (int32_t slot = 1; slot < 4; ++slot) g_TargetStack[0].colour[slot] = nullptr;
    Graphics::ApplyRenderTargets();
    if (m.count > 0) {
        const SurfaceStackEntry& bottom = m.stack[0];
        if (GR_HasDevice())
            Graphics::SetViewport(bottom.viewportX, bottom.viewportY, bottom.viewportWidth, bottom.viewportHeight);
        m.spriteCull = bottom.spriteCull;
    }
    m.count = 0;
    std::fill(std::begin(m.colour), std::end(m.colour), -1);
    m.depth = -1;
}

// Targets are released first, so no texture is freed while bound. nextId is left alone, so ids
// handed out earlier are not given again by this reset.
void GR_Surface_FreeAll()
{
    GR_Surface_ReleaseTargets();
    for (std::vector<SurfaceNode>& bucket : g_buckets) {
        for (SurfaceNode& n : bucket)
            if (n.record) ReleaseTextures(n.record.get());
        bucket.clear();
    }
    g_liveCount = 0;
    g_Surfaces.appSurface = kNoAppSurface;
}

int32_t GR_Surface_GetWidth(int32_t id)
{
    // Answered from the tracked size, even while the application surface has no record, as during
    // its recreation.
    if (id == g_Surfaces.appSurface) return g_Surfaces.appWidth;
    const Surface* s = GR_Surface_Get(id);
    return s ? s->width : -1;
}

int32_t GR_Surface_GetHeight(int32_t id)
{
    if (id == g_Surfaces.appSurface) return g_Surfaces.appHeight;
    const Surface* s = GR_Surface_Get(id);
    return s ? s->height : -1;
}

NativeTexture* GR_Surface_GetNative(int32_t id)
{
    const Surface* s = GR_Surface_Get(id);
    return s ? s->colour : nullptr;
}

// Stage 0 pushes an entry and needs a matching GR_Surface_ResetTarget; stages 1 to 3 just attach
// another colour target. The checks run before the stack is touched, so a call they refuse leaves
// it balanced.
bool GR_Surface_SetTarget(int32_t stage, int32_t id, int32_t depthId)
{
    SurfaceModule& m = g_Surfaces;
    if (stage < 0 || stage > 3) {
        g_DebugConsole.Output("surface_set_target failing as stage not valid %d %d\n", stage, m.count);
        return false;
    }
    // On stage 0, -1 stands for the surface's own depth texture.
    if (stage == 0 && depthId == -1) depthId = id;
    // Setting what is already bound needs neither a device nor a flush.
    const bool changed = m.colour[stage] != id || (stage == 0 && depthId != m.depth);
    if (changed) {
        if (!GR_HasDevice()) {
            g_DebugConsole.Output("surface_set_target failing as graphics are not valid %d\n", m.count);
            return false;
        }
        Graphics::Flush();
    }
    SurfaceNode* node = NodeOf(id);
    if (!node) {
        Error_Raise("Trying to set a surface target that does not exist.");
        return false;
    }
    SurfaceNode* depthNode = nullptr;
    if (depthId != -1 && !(depthNode = NodeOf(depthId))) {
        Error_Raise("Trying to use a depth buffer of a surface target that does not exist.");
        return false;
    }
    Surface* s = node->record.get();
    if (!s->colour) {
        g_DebugConsole.Output("surface_set_target failing as texture is NULL\n");
        return false;
    }
    if (m.count > kSurfaceStackLimit) {
        Error_Raise("Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
        return false;
    }
    if (stage > 0) return SetSecondary(stage, s, node, changed);
    // Saved even when nothing changes, so that each successful set pairs with one reset.
    FillEntry(&m.stack[m.count]);
    ++m.count;
    if (!changed) return true;
    if (!PushPrimary(s, node, depthNode)) return false;
    // The new ids are noted only after the device push worked, because they are what later calls
    // compare with.
    m.colour[0] = id;
    m.depth = depthId;
    return true;
}

bool GR_Surface_ResetTarget()
{
    SurfaceModule& m = g_Surfaces;
    if (m.count <= 0) {
        Error_Raise("Unbalanced surface stack. you are trying to pop a surface that has not been set.");
        return false;
    }
    const SurfaceStackEntry e = m.stack[m.count - 1];
    // Matches the test in GR_Surface_SetTarget. After setting surface 5 twice, the first reset
    // finds equal ids and merely drops its entry, and the second finds -1 against 5 and pops the
    // device level.
    const bool changed = e.depth != m.depth || !std::equal(std::begin(e.colour), std::end(e.colour), m.colour);
    if (changed) {
        // The entry is kept on this failure, so the stack still describes what is bound.
        if (!GR_HasDevice()) {
            g_DebugConsole.Output("surface_reset_target failing as graphics not valid %d\n", m.count);
            return false;
        }
        Graphics::Flush();
        Graphics::PopRenderTarget();
        Graphics::ApplyRenderTargets();
    }
    --m.count;
    std::copy(std::begin(e.colour), std::end(e.colour), m.colour);
    m.depth = e.depth;
    m.spriteCull = e.spriteCull;
    // Once the stack is empty, the hook can take over by returning true; viewport and camera are
    // then not restored here.
    if (m.count == 0 && g_hooks.guiPassRestore && g_hooks.guiPassRestore()) return true;
    if (!changed) return true;
    Graphics::SetViewport(e.viewportX, e.viewportY, e.viewportWidth, e.viewportHeight);
    RestoreCamera(e);
    return true;
}

void GR_Surface_DrawStretched(int32_t id, float x, float y, float w, float h, uint32_t colour, float alpha)
{
    const Surface* s = GR_Surface_Get(id);
    if (!s || !s->colour || w <= 0 || h <= 0 || s->width <= 0 || s->height <= 0) return;
    // Clamped and then truncated: alpha 0.5 gives 127.5 and so 127. With colour 0x00FF00 the
    // vertex colour is 0x7F00FF00; a top byte already in the colour is dropped.
    const uint32_t a = static_cast<uint32_t>(std::clamp(alpha * 255.0f, 0.0f, 255.0f));
    const uint32_t c = (colour & 0xFFFFFF) | a << 24;
    auto* v = static_cast<Vertex24*>(Graphics::AllocVerts(PRIM_TRIANGLELIST, s->colour, 24, 6));
    const float x2 = x + w, y2 = y + h;
    const float z = g_DrawDepth;
    // Two triangles share the diagonal from (x2, y) to (x, y2). Texture coordinates run from 0 to
    // 1, so the whole surface is stretched over the rectangle.
    v[0] = {0, 0, c, x, y, z};
    v[1] = {1, 0, c, x2, y, z};
    v[2] = {0, 1, c, x, y2, z};
    v[3] = {1, 0, c, x2, y, z};
    v[4] = {1, 1, c, x2, y2, z};
    v[5] = {0, 1, c, x, y2, z};
}

// Cancels the pending first-use clear of the colour or depth texture, so that binding the surface
// leaves what it already holds.
void GR_Surface_KeepContents(int32_t id, bool depth)
{
    SurfaceNode* n = NodeOf(id);
    if (!n) return;
    if (depth)
        n->clearDepthPending = false;
    else
        n->clearPending = false;
}

// Entries that saved this camera get -2, which stays distinct from the -1 of entries saved without
// one.
void GR_Surface_ForgetStackCamera(int32_t cameraId)
{
    SurfaceModule& m = g_Surfaces;
    for (int32_t i = m.count - 1; i >= 0; --i)
        if (m.stack[i].cameraId == cameraId) m.stack[i].cameraId = -2;
}
