/*
 * Draws skeletons as textured triangles through the vertex batch. The entry points choose an
 * instance's animation object or build a temporary one, set animation and skin where needed, and
 * call Update before handing the skeleton to SkeletonAsset_RenderSkeleton, which reads the bones
 * as they stand. The renderer walks the slots in draw order, computes each attachment's vertices,
 * cuts them by an active clip and writes them to the batch, rotated and moved into place. The
 * scratch buffer and the cached shader state are shared by the draws, so one slot's vertices must
 * be used before the next slot's are computed.
 */
#include "skeleton/SkeletonRender.h"

#include "skeleton/SkeletonAnimation.h"
#include "skeleton/SkeletonAsset.h"

#include "core/MemoryManager.h"
#include "draw/Shapes.h"
#include "draw/Sprite.h"
#include "gfx/DrawColour.h"
#include "gfx/RenderState.h"
#include "gfx/Shader.h"
#include "gfx/Texture.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"
#include "skeleton/runtime/AnimationState.h"
#include "skeleton/runtime/AttachmentGeometry.h"
#include "skeleton/runtime/Atlas.h"
#include "skeleton/runtime/SkeletonBounds.h"
#include "skeleton/runtime/SkeletonClipping.h"
#include "startup/GameSpeed.h"
#include "world/Instance.h"
#include "world/InstanceSkeleton.h"

#include <cmath>
#include <cstring>

SkeletonDrawState g_SkeletonDraw;

namespace {

// The float value of pi widened to double, so it carries the float's rounding.
constexpr double kPi = 3.1415927f;
constexpr uint32_t kBlendOne = 2, kBlendInvSrcColour = 4, kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6,
                   kBlendDestColour = 9;
constexpr uint16_t kQuadTriangles[6] = {0, 1, 2, 2, 3, 0};
constexpr int32_t kBlendStates[4] = {RS_SRCBLEND, RS_DESTBLEND, RS_SRCBLENDALPHA, RS_DESTBLENDALPHA};

struct Scratch {
    float* block = nullptr;
    int32_t capacity = 0;  // float pairs
};
Scratch g_Scratch;

// Any mode without a case of its own gets ordinary alpha blending. The renderer uses the pair for
// both colour and alpha.
void BlendFactors(int32_t mode, uint32_t* source, uint32_t* destination)
{
    switch (mode) {
    case BLEND_ADDITIVE: *source = kBlendSrcAlpha, *destination = kBlendOne; break;
    case BLEND_MULTIPLY: *source = kBlendDestColour, *destination = kBlendInvSrcAlpha; break;
    case BLEND_SCREEN: *source = kBlendOne, *destination = kBlendInvSrcColour; break;
    default: *source = kBlendSrcAlpha, *destination = kBlendInvSrcAlpha; break;
    }
}

// Drops the fraction and keeps the low eight bits, without clamping: 127.5 gives 127, and 256
// gives 0.
uint32_t Channel(float value) { return static_cast<uint32_t>(static_cast<int64_t>(value) & 0xFF); }

// The shader in use; a new one (or a new table) looks the tint-black uniform up again.
void CheckShader()
{
    SkeletonDrawState& d = g_SkeletonDraw;
    const int32_t slot = Shader_Selected();
    const uint32_t generation = Shader_TableGeneration();
    if (slot == d.cachedShader && generation == d.cachedGeneration) return;
    d.cachedShader = slot;
    d.cachedGeneration = generation;
    // The last uploaded value went to the previous uniform, so the next upload must happen even if
    // the numbers are equal.
    d.tintForced = true;
    // A handle of -1 makes SetTintBlack do nothing, both without a shader and when the lookup
    // finds no uniform.
    d.tintBlackHandle = slot >= 0 ? Shader_GetUniform(slot, "vx_SpineTintBlackColour") : -1;
}

void SetTintBlack(const Slot* slot, const float dc[3], float alpha)
{
    SkeletonDrawState& d = g_SkeletonDraw;
    if (d.cachedShader < 0 || d.tintBlackHandle == -1) return;
    // A slot without a dark colour sends black, so it does not inherit the tint of the slot before
    // it.
    const Color dark = slot->darkColor ? *slot->darkColor : Color{0, 0, 0, 0};
    const float value[4] = {dc[0] * dark.r, dc[1] * dark.g, dc[2] * dark.b, alpha};
    // Equal values are skipped because each change costs a flush, which splits the batch.
    if (!d.tintForced && memcmp(value, d.lastTintBlack, sizeof value) == 0) return;
    // Vertices already in the batch belong to the old tint, so they must be drawn before the
    // uniform changes.
    Graphics::Flush();
    memcpy(d.lastTintBlack, value, sizeof value);
    Shader_SetFloats(d.tintBlackHandle, 4, value);
    d.tintForced = false;
    ++d.tintUploads;
}

// Borrows its arrays from the scratch buffer, the attachment or the clipper and owns none of them.
// The positions hold only until the next slot is computed. triangleCount counts indices, so a quad
// has 6.
struct Geometry {
    const float* positions = nullptr;
    const float* uvs = nullptr;
    const uint16_t* triangles = nullptr;
    int32_t triangleCount = 0;
    AtlasRegion* region = nullptr;
    Color colour{1, 1, 1, 1};
};

// Only regions and meshes have something to draw; for other attachment types the result is false
// and the slot is skipped.
bool GeometryOf(const Slot* slot, Geometry* g)
{
    Attachment* a = slot->attachment;
    if (a->type == ATTACHMENT_REGION) {
        auto* r = reinterpret_cast<RegionAttachment*>(a);
        float* out = Skeleton_ScratchVertices(4);
        RegionAttachment_ComputeWorldVertices(r, slot->bone, out);
        *g = Geometry{out, r->uvs, kQuadTriangles, 6, r->rendererObject, r->color};
        return true;
    }
    if (a->type == ATTACHMENT_MESH) {
        auto* m = reinterpret_cast<MeshAttachment*>(a);
        const int32_t n = m->super.worldVerticesLength;
        // n counts floats while the scratch buffer is sized in pairs, so this asks for more room
        // than the vertices fill.
        float* out = Skeleton_ScratchVertices(n);
        VertexAttachment_ComputeWorldVertices(&m->super, slot, 0, n, out, 0);
        *g = Geometry{out, m->uvs, m->triangles, m->trianglesCount, m->rendererObject, m->color};
        return true;
    }
    return false;
}

// A break anywhere in the chain from region to page to texture id gives null, and Emit then draws
// nothing.
TexturePage* TextureOf(const AtlasRegion* region)
{
    const auto* t = region && region->page ? static_cast<const SkeletonPageTexture*>(region->page->rendererObject)
                                           : nullptr;
    const int32_t id = t ? t->TextureId() : -1;
    return id >= 0 ? GR_Texture_Get(id, false, false, false, true) : nullptr;
}

struct Transform {
    float c, s, x, y;
};

// Writes one vertex for each index, so corners shared by triangles are repeated in the batch.
void Emit(const Geometry& g, TexturePage* page, uint32_t colour, const Transform& t)
{
    if (!page || !page->native || g.triangleCount <= 0) return;
    auto* v = static_cast<Vertex24*>(Graphics::AllocVerts(PRIM_TRIANGLELIST, page->native, 24, g.triangleCount));
    const float z = g_DrawDepth;
    for (int32_t k = 0; k < g.triangleCount; ++k) {
        // Positions and texture coordinates are stored as pairs: index 3 reads floats 6 and 7.
        const int32_t i = g.triangles[k] << 1;
        const float vx = g.positions[i], vy = g.positions[i + 1];
        v[k] = Vertex24{g.uvs[i], g.uvs[i + 1], colour, t.c * vx - t.s * vy + t.x, t.s * vx + t.c * vy + t.y, z};
    }
}

void DrawSlot(CSkeletonAsset* asset, const Skeleton* skeleton, const Slot* slot, const float dc[3], float alpha,
              const Transform& t)
{
    Geometry g;
    if (!GeometryOf(slot, &g)) return;
    const Color& sc = slot->color;
    const Color& k = skeleton->color;
    // Slot, skeleton, attachment and draw colours multiply together. If all are 1 and the draw
    // alpha is 0.5, the alpha byte is 127.
    const uint32_t A = Channel(sc.a * k.a * g.colour.a * alpha * 255);
    const uint32_t B = Channel(sc.b * k.b * g.colour.b * dc[2] * 255);
    const uint32_t G = Channel(sc.g * k.g * g.colour.g * dc[1] * 255);
    const uint32_t R = Channel(sc.r * k.r * g.colour.r * dc[0] * 255);
    TexturePage* page = TextureOf(g.region);
    if (SkeletonClipping_IsClipping(asset->clipper)) {
        SkeletonClipping* c = asset->clipper;
        // The shared quad index table marks a region, since a mesh brings its own indices.
        const int32_t vertices = g.triangles == kQuadTriangles ? 8 : 0;
        SkeletonClipping_ClipTriangles(c, g.positions, vertices, g.triangles, g.triangleCount, g.uvs);
        // From here the geometry points at the clipper's output, which the next clip call may
        // overwrite. The texture was already taken from the region and is not affected.
        g.positions = c->clippedVertices->items;
        g.uvs = c->clippedUVs->items;
        g.triangles = c->clippedTriangles->items;
        // If the clip leaves no vertices the count becomes 0, and Emit returns without reserving
        // room in the batch.
        g.triangleCount = c->clippedVertices->size > 0 ? c->clippedTriangles->size : 0;
    }
    Emit(g, page, A << 24 | B << 16 | G << 8 | R, t);
}

// Sets a global of the runtime, so the draw functions call it before posing a skeleton.
void EnsureYDown() { Bone_yDown = 1; }

}  // namespace

float* Skeleton_ScratchVertices(int32_t count)
{
    Scratch& s = g_Scratch;
    // Growing frees the old block without copying it, so earlier contents are lost and older
    // pointers become invalid. A request for 5 pairs gives room for 8, which is 64 bytes.
    if (s.capacity < count) {
        int32_t capacity = 1;
        while (capacity < count) capacity <<= 1;
        MemoryManager::Free(s.block);
        s.block = static_cast<float*>(MemoryManager::AllocAligned(static_cast<size_t>(capacity) * 8, 128, false));
        s.capacity = capacity;
    }
    return s.block;
}

void SkeletonAsset_RenderSkeleton(CSkeletonAsset* asset, Skeleton* skeleton, float x, float y, uint32_t colour,
                                  float alpha, float angle)
{
    if (!asset || !skeleton) return;
    const bool blend = g_SkeletonDraw.blendModesEnabled;
    // The blend states are kept so that the per-slot changes below do not leak into later draws.
    uint32_t saved[4] = {0, 0, 0, 0};
    if (blend)
        for (int i = 0; i < 4; ++i) saved[i] = g_RenderStateManager.GetRenderState(kBlendStates[i]);
    // Red is in the lowest byte: a colour of 0x0000FF gives 1, 0, 0.
    const float dc[3] = {(colour & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, ((colour >> 16) & 0xFF) / 255.0f};
    CheckShader();
    // The angle is negated because y grows downwards. At 90 degrees the cosine is about 0 and the
    // sine -1, so the point (10, 0) lands near (0, -10), above the origin.
    const double theta = -static_cast<double>(angle) * kPi / 180.0;
    const Transform t{static_cast<float>(std::cos(theta)), static_cast<float>(std::sin(theta)), x, y};
    for (int32_t i = 0; i < skeleton->slotsCount; ++i) {
        // Follows the draw order, which an animation may change, and not the fixed slot order.
        const Slot* slot = skeleton->drawOrder[i];
        // A slot without an attachment draws nothing but still reaches the clip check below,
        // because it may be the slot where a clip ends.
        if (slot->attachment) {
            if (blend) {
                uint32_t source, destination;
                BlendFactors(slot->data->blendMode, &source, &destination);
                g_RenderStateManager.SetRenderState(RS_SRCBLEND, source);
                g_RenderStateManager.SetRenderState(RS_SRCBLENDALPHA, source);
                g_RenderStateManager.SetRenderState(RS_DESTBLEND, destination);
                g_RenderStateManager.SetRenderState(RS_DESTBLENDALPHA, destination);
            }
            SetTintBlack(slot, dc, alpha);
            // A clipping attachment starts a clip and draws nothing itself. The clipper is made on
            // first use and kept by the asset. The continue also skips the end check for this
            // slot.
            if (slot->attachment->type == ATTACHMENT_CLIPPING) {
                if (!asset->clipper) asset->clipper = SkeletonClipping_Create();
                SkeletonClipping_ClipStart(asset->clipper, slot,
                                           reinterpret_cast<ClippingAttachment*>(slot->attachment));
                continue;
            }
            DrawSlot(asset, skeleton, slot, dc, alpha, t);
        }
        SkeletonClipping* c = asset->clipper;
        // Tested after the slot is drawn, so the end slot itself is still clipped.
        if (SkeletonClipping_IsClipping(c) && c->clipAttachment->endSlot == slot->data) SkeletonClipping_ClipEnd(c);
    }
    // Closes a clip whose end slot did not come up in the walk; otherwise it would cut the next
    // skeleton drawn with this asset.
    if (SkeletonClipping_IsClipping(asset->clipper)) SkeletonClipping_ClipEnd(asset->clipper);
    if (blend)
        for (int i = 0; i < 4; ++i) g_RenderStateManager.SetRenderState(kBlendStates[i], saved[i]);
}

void SkeletonAsset_Draw(CSkeletonAsset* asset, float frame, float x, float y, float xscale, float yscale, float angle,
                        uint32_t colour, float alpha, const CSprite* sprite)
{
    // The drawing instance's own skeleton stands only for its own sprite.
    CInstance* instance = CurrentDrawInstance();
    const bool ownSprite = instance && sprite && instance->m_spriteIndex == sprite->index;
    CSkeletonAnimation* own = ownSprite ? instance->GetSkeletonInstance() : nullptr;
    // Without a matching instance a temporary skeleton is posed, with the default animation and
    // skin requested by the null names.
    if (!own) {
        SkeletonAsset_DrawSkeleton(asset, nullptr, nullptr, frame, x, y, xscale, yscale, angle, colour, alpha,
                                   nullptr, sprite);
        return;
    }
    EnsureYDown();
    if (!own->skeleton) return;
    own->Update(frame, xscale, yscale, angle, instance, sprite);
    SkeletonAsset_RenderSkeleton(asset, own->skeleton, x, y, colour, alpha, angle);
    if (own->drawCollision) SkeletonBounds_Draw(own->rotatedBounds, x, y);
}

void SkeletonAsset_DrawSkeleton(CSkeletonAsset* asset, const char* animation, const char* skin, float frame, float x,
                                float y, float xscale, float yscale, float angle, uint32_t colour, float alpha,
                                CInstance* instance, const CSprite* sprite)
{
    EnsureYDown();
    CSkeletonAnimation* own = instance ? instance->GetSkeletonInstance() : nullptr;
    // A temporary is made only when the instance has no skeleton. An instance's own skeleton is
    // changed in place and keeps the animation and skin set here.
    CSkeletonAnimation* temporary = own ? nullptr : new CSkeletonAnimation(asset);
    CSkeletonAnimation& s = own ? *own : *temporary;
    const Animation* before = s.animation;
    const char* current = s.GetAnimationName(0);
    if (!animation)
        s.SetAnimation(nullptr, 0, true, nullptr);
    else if (strcmp(animation, current) != 0)
        s.SetAnimation(animation, 0, true, nullptr);
    const char* currentSkin = s.skeleton && s.skeleton->skin && s.skeleton->skin->name ? s.skeleton->skin->name : "";
    if (!skin)
        s.SetSkin(nullptr);
    else if (strcmp(skin, currentSkin) != 0)
        s.SetSkin(skin);
    // A change of animation marks the pose as stale before Update runs.
    if (s.animation != before) s.dirty = true;
    s.Update(frame, xscale, yscale, angle, nullptr, sprite);
    if (s.skeleton) SkeletonAsset_RenderSkeleton(asset, s.skeleton, x, y, colour, alpha, angle);
    delete temporary;
}

float SkeletonAsset_FrameAtTime(const CSkeletonAnimation& s, float time)
{
    const TrackEntry* e = s.state && s.state->tracksCount > 0 ? s.state->tracks[0] : nullptr;
    // Besides missing animations this rejects a duration of zero, which is a divisor below.
    if (!s.animation || !e || !e->animation || s.animation->duration <= 0) return 0;
    const float frames = e->animation->duration * static_cast<float>(GameSpeed_Get());
    // The half rounds to the nearest frame. With a 2 second animation at 30 frames a second, a
    // time of 0.5 gives 0.25 * 60 + 0.5 = 15.5, so frame 15. Times past the end are not wrapped.
    return std::floor(time / s.animation->duration * frames + 0.5f);
}

void SkeletonAsset_DrawSkeletonTime(CSkeletonAsset* asset, const char* animation, const char* skin, float time,
                                    float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                                    float alpha)
{
    EnsureYDown();
    CSkeletonAnimation s(asset);
    // The animation has to be set first, because SkeletonAsset_FrameAtTime reads it and its track
    // entry.
    s.SetAnimation(animation, 0, true, nullptr);
    s.SetSkin(skin);
    s.Update(SkeletonAsset_FrameAtTime(s, time), xscale, yscale, angle, nullptr, nullptr);
    SkeletonAsset_RenderSkeleton(asset, s.skeleton, x, y, colour, alpha, angle);
}

void SkeletonAsset_DrawSkeletonInstance(CSkeletonAsset* asset, const CSkeletonAnimation& source,
                                        const char* animation, const char* skin, float frame, float x, float y,
                                        float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    EnsureYDown();
    // Works on a copy, so the source keeps its own animation, skin and pose.
    CSkeletonAnimation copy(nullptr);
    copy.CopyFrom(source);
    copy.SetAnimation(animation, 0, true, nullptr);
    copy.SetSkin(skin);
    copy.Update(frame, xscale, yscale, angle, nullptr, nullptr);
    // Carries over the custom attachments the source is showing. It runs after Update so that they
    // replace what the skin and the pose put in those slots. Ordinary attachment names are not
    // found in a custom-only search and leave the slot alone.
    for (int32_t i = 0; source.skeleton && i < source.skeleton->slotsCount; ++i) {
        const Slot* slot = source.skeleton->slots[i];
        if (slot->attachment) copy.SetAttachment(slot->data->name, slot->attachment->name, true);
    }
    SkeletonAsset_RenderSkeleton(asset, copy.skeleton, x, y, colour, alpha, angle);
}

// Poses a throwaway skeleton just to build its bounds, and draws outlines without any attachments.
void SkeletonAsset_DrawCollision(CSkeletonAsset* asset, const char* animation, float frame, float x, float y,
                                 float xscale, float yscale, float angle, const CSprite* sprite)
{
    EnsureYDown();
    CSkeletonAnimation s(asset);
    s.SetAnimation(animation, 0, true, nullptr);
    s.Update(frame, xscale, yscale, angle, nullptr, sprite);
    if (s.rotatedBounds) SkeletonBounds_Draw(s.rotatedBounds, x, y);
}

// Outlines the enclosing box first, then each polygon, with a last edge back to its first corner.
// The bounds already hold the pose, so only the position is added.
void SkeletonBounds_Draw(const SkeletonBounds* b, float x, float y)
{
    Skeleton_DrawLine(b->minX + x, b->minY + y, b->minX + x, b->maxY + y);
    Skeleton_DrawLine(b->minX + x, b->maxY + y, b->maxX + x, b->maxY + y);
    Skeleton_DrawLine(b->maxX + x, b->maxY + y, b->maxX + x, b->minY + y);
    Skeleton_DrawLine(b->maxX + x, b->minY + y, b->minX + x, b->minY + y);
    for (int32_t i = 0; i < b->count; ++i) {
        const BoundsPolygon* p = b->polygons[i];
        const int32_t n = p->count / 2;
        for (int32_t j = 0; j < n; ++j) {
            const int32_t k = (j + 1) % n;
            Skeleton_DrawLine(p->vertices[2 * j] + x, p->vertices[2 * j + 1] + y, p->vertices[2 * k] + x,
                              p->vertices[2 * k + 1] + y);
        }
    }
}

void Skeleton_DrawLine(float x1, float y1, float x2, float y2)
{
    // Without a selected shader the ordinary line drawing is used. With one, the line goes to the
    // batch directly, on the white texture and in the current draw colour.
    if (Shader_Selected() < 0) return Draw_Line(x1, y1, x2, y2);
    auto* v = static_cast<Vertex24*>(Graphics::AllocVerts(PRIM_LINELIST, g_WhiteTexture, 24, 2));
    const uint32_t c = g_DrawColour.drawColour;
    v[0] = Vertex24{0, 0, c, x1, y1, g_DrawDepth};
    v[1] = Vertex24{0, 0, c, x2, y2, g_DrawDepth};
}
