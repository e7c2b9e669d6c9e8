// Drawing a sprite frame: the frame choice, culling against the current
// view, the page-entry (or own texture) quads of bitmap frames or their
// nine-slice when it is enabled, and the hand-over of vector frames to
// their renderer; skeleton sprites go to the skeleton renderer with the
// index unwrapped.
#include "draw/Sprite.h"
#include "draw/SpriteSkeletonHooks.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "draw/NineSlice.h"
#include "gfx/DrawColour.h"
#include "gfx/Graphics.h"
#include "vm/ProfileMarker.h"
#include "vm/RealToInt.h"
#include "gfx/Surface.h"
#include "gfx/TextureTable.h"
#include "gfx/Texture.h"
#include "gfx/VertexBatch.h"
#include "world/Instance.h"
#include "world/InstanceSkeleton.h"

#include <cmath>

namespace {

constexpr float kDegToRad = 3.1415927f / 180.0f;
// Passed as the colour by the draws that take no colour of their own.
constexpr uint32_t kSpriteWhite = 0xFFFFFFu;

// A null name is printed as an empty string, since %s needs a valid pointer.
void Report(const char* format, const CSprite* s) { g_OutputConsole.Output(format, s->name ? s->name : ""); }

bool IsVector(int32_t kind) { return kind == SPRITE_VECTOR || kind == SPRITE_VECTOR2; }
// Any kind that is neither vector nor skeleton counts as a bitmap here. DrawPart and DrawGeneral
// are stricter and compare with SPRITE_BITMAP directly.
bool IsBitmap(int32_t kind) { return !IsVector(kind) && kind != SPRITE_SKELETON; }

// A skeleton frame; true when the sprite is a skeleton sprite (drawn or not).
bool DrawSkeleton(CSprite* s, float index, float x, float y, float xs, float ys, float angle, uint32_t colour,
                  float alpha)
{
    if (s->kind != SPRITE_SKELETON) return false;
    // The hook may be unset or the sprite may have no skeleton data. Nothing is drawn then, yet
    // the result is still true so that the caller doesn't go on to the bitmap path.
    if (s->skeleton && Sprite_SkeletonHooks().draw)
        Sprite_SkeletonHooks().draw(s, index, x, y, xs, ys, angle, colour, alpha);
    return true;
}

// The index truncated toward zero (the vector renderer wraps it).
int32_t Truncated(float index) { return Real_ToInt32Sat(index); }

// The numbered failure message of an operation, by the path that failed.
void ReportFailure(const CSprite* s, bool entryPath, int32_t entryNumber, int32_t textureNumber)
{
    // The two numbers tell the page-entry path from the own-texture path in the log. A negative
    // number selects the message without one, as Draw does by passing -1 for both.
    const int32_t n = entryPath ? entryNumber : textureNumber;
    if (n < 0) {
        Report("Error attempting to draw sprite %s\n", s);
    } else {
        g_OutputConsole.Output("Error attempting to draw sprite (%d) %s\n", n, s->name ? s->name : "");
    }
}

// The draws that cannot cut a frame into nine refuse sprites that need it;
// true when this one does.
bool RefusedNineSlice(const CSprite* s)
{
    // Raises a script error as a side effect, so callers test it after the frame check, and after
    // the kind check where they have one. A sprite that would not be drawn anyway then raises
    // nothing.
    if (!s->EnabledNineSlice()) return false;
    Error_Raise("This function can't be used to draw sprites that have nine-slice drawing enabled");
    return true;
}

}  // namespace

float Sprite_WrapFrameIndex(float a, float n)
{
    // An index already in range is returned untouched, without rounding from fmod. A count of zero
    // or less also returns it as it is, because fmod by zero gives NaN.
    if (n <= 0 || (a >= 0 && a < n)) return a;
    // The inner fmod keeps the sign of its first argument, so adding n and wrapping again brings
    // negatives into range. For n = 4, an index of -1 gives -1, then 3, and an index of 5 gives 1,
    // then 5, then 1.
    return std::fmod(std::fmod(a, n) + n, n);
}

bool View_IsSphereVisible(float x, float y, float z, float radius, bool transform)
{
    const float (*planes)[4] = Graphics::GetFrustum();
    if (transform) {
        const Matrix& w = g_Transforms.world;
        // The radius grows by the longest column of the matrix's upper 3x3 part. An unrotated
        // scale of 2, 3 and 1 gives 3, so a radius of 10 becomes 30.
        float s = 0;
        for (int c = 0; c < 3; ++c) {
            const float len = std::sqrt(w.m[0][c] * w.m[0][c] + w.m[1][c] * w.m[1][c] + w.m[2][c] * w.m[2][c]);
            if (len > s) s = len;
        }
        // The results go into temporaries because all three sums need the original x, y and z.
        const float tx = x * w.m[0][0] + y * w.m[1][0] + z * w.m[2][0] + w.m[3][0];
        const float ty = x * w.m[0][1] + y * w.m[1][1] + z * w.m[2][1] + w.m[3][1];
        const float tz = x * w.m[0][2] + y * w.m[1][2] + z * w.m[2][2] + w.m[3][2];
        x = tx, y = ty, z = tz;
        radius *= s;
    }
    // Each plane yields a signed distance that is positive on the visible side. The sphere is
    // rejected once it lies wholly beyond one plane; one that only touches a plane still counts as
    // visible. Comparing with the radius requires plane normals of unit length.
    for (int i = 0; i < 6; ++i)
        if (planes[i][0] * x + planes[i][1] * y + planes[i][2] * z + planes[i][3] < -radius) return false;
    return true;
}

int32_t CSprite::FrameOf(float index) const
{
    const int32_t i = Real_ToInt32Sat(std::floor(index));  // NaN: the first frame
    // The remainder keeps the sign of i, hence the correction below. With 4 frames, an index of
    // -0.5 floors to -1 and becomes frame 3, and 5.7 becomes frame 1. frameCount must not be zero,
    // which Enter checks beforehand.
    int32_t frame = i % frameCount;
    return frame < 0 ? frame + frameCount : frame;
}

// Sprites with a sequence have no frame before the first.
bool CSprite::Enter(float index) const { return frameCount >= 1 && !(sequenceOffset != 0 && index < 0); }

// The sphere is centred on the draw position at the current depth and is moved by the world
// matrix. The caller must already have applied the sprite's own scale to the radius. Skeleton
// sprites are not culled here.
bool CSprite::Culled(float x, float y, float radius) const
{
    return kind != SPRITE_SKELETON && g_Surfaces.spriteCull && !View_IsSphereVisible(x, y, g_DrawDepth, radius, true);
}

// Picks where the frame's image comes from: a page entry if the sprite has any, otherwise an own
// texture. False means the entry is null and has already been reported. True can still come with
// id -1 when no texture exists for the frame. The entry list is indexed without a check, so
// `frame` should come from FrameOf.
bool CSprite::FrameSource(int32_t frame, const TPE** entry, int32_t* id) const
{
    *entry = nullptr;
    *id = -1;
    if (!tpes.empty()) {
        *entry = tpes[frame];
        if (!*entry) Report("Error: Texture page for %s is not loaded\n", this);
        return *entry != nullptr;
    }
    if (static_cast<size_t>(frame) < ownedTextures.size()) *id = ownedTextures[frame];
    return true;
}

// Callers must have tested IsVector, since any kind other than SPRITE_VECTOR goes to the shape
// renderer. The angle stays in degrees, unlike in DrawFrameExt.
void CSprite::DrawVectorFrame(int32_t frame, float ox, float oy, float x, float y, float xs, float ys, float angle,
                              uint32_t colour, float alpha)
{
    if (kind == SPRITE_VECTOR)
        DrawVector(frame, ox, oy, x, y, xs, ys, angle, colour, alpha);
    else
        DrawVectorShapes(frame, ox, oy, x, y, xs, ys, angle, colour, alpha);
}

bool CSprite::DrawFrameExt(int32_t frame, float ox, float oy, float x, float y, float xs, float ys, float radians,
                           uint32_t colour, float alpha)
{
    const TPE* entry;
    int32_t id;
    // A missing entry counts as handled because FrameSource has already reported it; returning
    // false would make the caller log a second message.
    if (!FrameSource(frame, &entry, &id)) return true;
    if (entry) return GR_TPE_DrawExt(entry, ox, oy, x, y, xs, ys, radians, colour, alpha);
    return GR_Texture_DrawExt(id, ox, oy, x, y, xs, ys, radians, colour, alpha);
}

void CSprite::Draw(float index, float x, float y, float xs, float ys, float angle, uint32_t colour, float alpha)
{
    const ProfileMarker marker(ENGINE_STEP_SPRITE_DRAW);
    if (!Enter(index)) return;
    const int32_t frame = FrameOf(index);
    // The larger absolute scale is used so that mirrored sprites keep a positive radius. With xs =
    // -2, ys = 1 and a cull radius of 10, the sphere has radius 20.
    const float scale = std::fmax(std::fabs(xs), std::fabs(ys));
    if (Culled(x, y, static_cast<float>(cullRadius) * scale)) return;
    const float ox = static_cast<float>(originX), oy = static_cast<float>(originY);
    if (IsVector(kind)) return DrawVectorFrame(frame, ox, oy, x, y, xs, ys, angle, colour, alpha);
    if (DrawSkeleton(this, index, x, y, xs, ys, angle, colour, alpha)) return;
    if (!IsBitmap(kind)) return;
    // The nine-slice takes a target size instead of a scale, so a 32 pixel wide sprite at xs = 2
    // asks for 64. It also gets the angle in degrees.
    if (CNineSlice* n = EnabledNineSlice())
        return n->Draw(x, y, static_cast<float>(width) * xs, static_cast<float>(height) * ys, angle, colour, alpha, frame,
                       this, false);
    // Only the bitmap path works in radians, so the conversion happens here and not earlier, where
    // the vector, skeleton and nine-slice paths would receive it too.
    if (!DrawFrameExt(frame, ox, oy, x, y, xs, ys,
                      angle * kDegToRad, colour, alpha))
        ReportFailure(this, !tpes.empty(), -1, -1);
}

// Follows the same path as Draw with the instance's own values, except that skeletons are handled
// first because they use a different index and need the instance made current.
void CSprite::DrawInstance(CInstance* inst)
{
    const ProfileMarker marker(ENGINE_STEP_SPRITE_DRAW);
    if (kind == SPRITE_SKELETON) {
        // The wraps counted since the last draw are added to the index and then cleared, so that
        // they are used once. An image index of 1 with a wrap count of 4 draws at 5.
        const float index = inst->GetImageIndex() + inst->m_imageWrapCount;
        inst->m_imageWrapCount = 0;
        // The scope object lives until the return below, so it spans the whole hook call.
        CurrentDrawInstanceScope scope(inst);
        DrawSkeleton(this, index, inst->m_x, inst->m_y, inst->m_xScale, inst->m_yScale, inst->m_angle, inst->m_blend,
                     inst->m_alpha);
        return;
    }
    const float index = inst->m_imageIndex;
    if (!Enter(index)) return;
    const int32_t frame = FrameOf(index);
    const float scale = std::fmax(std::fabs(inst->m_xScale), std::fabs(inst->m_yScale));
    if (Culled(inst->m_x, inst->m_y, static_cast<float>(cullRadius) * scale)) return;
    const float ox = static_cast<float>(originX), oy = static_cast<float>(originY);
    if (IsVector(kind))
        return DrawVectorFrame(frame, ox, oy, inst->m_x, inst->m_y, inst->m_xScale, inst->m_yScale, inst->m_angle,
                               inst->m_blend, inst->m_alpha);
    if (!IsBitmap(kind)) return;
    if (CNineSlice* n = EnabledNineSlice())
        return n->Draw(inst->m_x, inst->m_y, static_cast<float>(width) * inst->m_xScale,
                       static_cast<float>(height) * inst->m_yScale, inst->m_angle, inst->m_blend, inst->m_alpha, frame,
                       this, false);
    if (!DrawFrameExt(frame, ox, oy, inst->m_x, inst->m_y,
                      inst->m_xScale, inst->m_yScale, inst->m_angle * kDegToRad, inst->m_blend, inst->m_alpha))
        ReportFailure(this, !tpes.empty(), 3, 4);
}

// The unscaled, unrotated, untinted draw. Its bitmap path skips the general quad code and only
// shifts the position.
void CSprite::DrawSimple(float index, float x, float y)
{
    const ProfileMarker marker(ENGINE_STEP_SPRITE_DRAW_SIMPLE);
    if (!Enter(index) || Culled(x, y, static_cast<float>(cullRadius))) return;
    if (IsVector(kind))
        return DrawVectorFrame(FrameOf(index), static_cast<float>(originX), static_cast<float>(originY), x, y, 1, 1,
                               0, kSpriteWhite, 1);
    if (DrawSkeleton(this, index, x, y, 1, 1, 0, kSpriteWhite, 1)) return;
    if (!IsBitmap(kind)) return;
    if (CNineSlice* n = EnabledNineSlice())
        return n->Draw(x, y, static_cast<float>(width), static_cast<float>(height), 0, kSpriteWhite, 1.0f, FrameOf(index),
                       this, false);
    const TPE* entry;
    int32_t id;
    if (!FrameSource(FrameOf(index), &entry, &id)) return;
    // With no scale or rotation, the origin is a plain offset: x = 100 with an origin of 16 puts
    // the left edge at 84.
    const float dx = x - static_cast<float>(originX), dy = y - static_cast<float>(originY);
    if (!(entry ? GR_TPE_Draw(entry, dx, dy) : GR_Texture_Draw(id, dx, dy))) ReportFailure(this, !tpes.empty(), 7, 6);
}

// Draws the frame onto four free corners, given in the order top left, top right, bottom right,
// bottom left of the image. It works from page entries only, so a sprite without any draws
// nothing, and it neither culls nor applies the origin.
void CSprite::DrawPos(float index, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      float alpha)
{
    if (!Enter(index) || RefusedNineSlice(this) || tpes.empty()) return;
    const TPE* e = tpes[FrameOf(index)];
    if (!e) return Report("Error: Texture page for %s is not loaded\n", this);
    const TexturePage* page = GR_Texture_Get(e->texturePage, false, false, false, true);
    if (!page) return ReportFailure(this, !tpes.empty(), 5, 5);
    // Converts the entry's rectangle from page pixels to texture coordinates. With a texelWidth of
    // 1/256, an x of 64 becomes 0.25.
    const float ua = e->x * page->texelWidth, va = e->y * page->texelHeight;
    const float ub = (e->x + e->w) * page->texelWidth, vb = (e->y + e->h) * page->texelHeight;
    const uint32_t* c = Draw_GetVertexColours(static_cast<int32_t>(kSpriteWhite), alpha);
    auto* v = static_cast<Vertex24*>(Graphics::AllocVerts(PRIM_TRIANGLELIST, page->native, 24, 6));
    const Vertex24 corners[4] = {{ua, va, c[0], x1, y1, g_DrawDepth},
                                 {ub, va, c[1], x2, y2, g_DrawDepth},
                                 {ub, vb, c[2], x3, y3, g_DrawDepth},
                                 {ua, vb, c[3], x4, y4, g_DrawDepth}};
    // Two triangles, 0-1-2 and 2-3-0, share the diagonal from the first corner to the third.
    const int order[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) v[i] = corners[order[i]];
}

void CSprite::DrawStretched(float index, float x, float y, float w, float h, uint32_t colour, float alpha)
{
    // Rejecting sizes below 1 keeps the divisions below from dividing by zero. A target width or
    // height of zero or less draws nothing, so this call can't mirror a sprite.
    if (w <= 0 || h <= 0 || width < 1 || height < 1 || !Enter(index)) return;
    const float xs = w / static_cast<float>(width), ys = h / static_cast<float>(height);
    // The origin is passed as 0, 0, so x and y are the top left corner of the stretched image. A
    // target width of 64 for a sprite 32 wide gives xs = 2.
    if (IsVector(kind)) return DrawVectorFrame(Truncated(index), 0, 0, x, y, xs, ys, 0, colour, alpha);
    if (!IsBitmap(kind)) return;
    if (CNineSlice* n = EnabledNineSlice()) return n->Draw(x, y, w, h, 0, colour, alpha, FrameOf(index), this, true);
    if (!DrawFrameExt(FrameOf(index), 0, 0, x, y, xs, ys, 0, colour, alpha))
        ReportFailure(this, !tpes.empty(), 10, 11);
}

void CSprite::DrawPart(float index, float left, float top, float w, float h, float x, float y, float xs, float ys,
                       uint32_t colour, float alpha)
{
    // Only plain bitmap sprites have a pixel rectangle to cut from, so vector and skeleton sprites
    // leave silently. The nine-slice test stands last because it raises an error.
    if (!Enter(index) || kind != SPRITE_BITMAP || RefusedNineSlice(this)) return;
    const TPE* entry;
    int32_t id;
    if (!FrameSource(FrameOf(index), &entry, &id)) return;
    const bool ok = entry ? GR_TPE_DrawPart(entry, left, top, w, h, x, y, xs, ys, 0, colour, alpha)
                          : GR_Texture_DrawPart(id, left, top, w, h, x, y, xs, ys, 0, colour, alpha);
    if (!ok) ReportFailure(this, !tpes.empty(), 12, 13);
}

void CSprite::DrawGeneral(float index, float left, float top, float w, float h, float x, float y, float xs, float ys,
                          float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    if (!Enter(index) || kind != SPRITE_BITMAP || RefusedNineSlice(this)) return;
    const float theta = angle * kDegToRad;
    const float W = w * xs, H = h * ys;
    // Finds the centre of the rotated rectangle whose corner is at x, y. For W = 40 and H = 20, an
    // angle of 0 gives (x + 20, y + 10), and 90 degrees gives (x + 10, y - 20), since y grows
    // downward.
    const float cx = x + (W * std::cos(theta) + H * std::sin(theta)) / 2;
    const float cy = y + (H * std::cos(theta) - W * std::sin(theta)) / 2;
    // Culled isn't used because the drawn part is centred elsewhere than the sprite's position.
    // Half the diagonal is the radius: a 40 by 20 part gives about 22.4.
    if (g_Surfaces.spriteCull && !View_IsSphereVisible(cx, cy, g_DrawDepth, std::sqrt(W * W + H * H) / 2, true))
        return;
    const TPE* entry;
    int32_t id;
    if (!FrameSource(FrameOf(index), &entry, &id)) return;
    const bool ok = entry ? GR_TPE_DrawGeneral(entry, left, top, w, h, x, y, xs, ys, theta, c1, c2, c3, c4, alpha)
                          : GR_Texture_DrawGeneral(id, left, top, w, h, x, y, xs, ys, theta, c1, c2, c3, c4, alpha);
    if (!ok) ReportFailure(this, !tpes.empty(), 14, 15);
}

void CSprite::DrawTiled(float index, float x, float y, float xs, float ys, bool tileH, bool tileV, float regionX,
                        float regionY, float regionW, float regionH, uint32_t colour, float alpha)
{
    if (!Enter(index)) return;
    // The vector path comes before the nine-slice test and receives the truncated index, not a
    // wrapped frame number.
    if (IsVector(kind))
        return DrawVectorTiled(Truncated(index), x, y, xs, ys, tileH, tileV, regionX, regionY, regionW, regionH,
                               colour, alpha);
    if (!IsBitmap(kind) || RefusedNineSlice(this)) return;
    const TPE* entry;
    int32_t id;
    if (!FrameSource(FrameOf(index), &entry, &id)) return;
    const float ox = static_cast<float>(originX), oy = static_cast<float>(originY);
    // The region goes to the vector and own-texture calls; the page-entry call takes none. There
    // is no culling by position, because the tiles can reach far from x, y.
    const bool ok = entry ? GR_TPE_DrawTiled(entry, ox, oy, x, y, xs, ys, tileH, tileV, colour, alpha)
                          : GR_Texture_DrawTiled(id, ox, oy, x, y, xs, ys, tileH, tileV, regionX, regionY, regionW,
                                                 regionH, colour, alpha);
    if (!ok) ReportFailure(this, !tpes.empty(), 16, 17);
}
