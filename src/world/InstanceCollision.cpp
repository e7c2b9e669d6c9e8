// The exact tests of whether an instance touches a point, a rectangle, an
// ellipse, a segment or another instance, cheapest first: the bounding box,
// the rotated box of rotated-rectangle sprites, then the precise mask.
// Under the game's whole-pixel option the box's right and bottom edges
// count one unit further out and positions round to whole pixels.
// Instances whose collision shape is a skeleton test its bounding boxes.
#include "world/InstanceCollision.h"

#include "startup/GameHeader.h"
#include "vm/MathSettings.h"
#include "vm/ProfileMarker.h"
#include "vm/RealToInt.h"
#include "world/Instance.h"
#include "world/InstanceSkeleton.h"
#include "world/InstanceSpriteHooks.h"
#include "world/OrientedBox.h"

#include <algorithm>
#include <cmath>

namespace {

SpriteMaskHooks g_maskHooks;

// Destroyed, or marked for destruction at the end of the step.
constexpr uint32_t kCollidesWithNothing = INSTANCE_DESTROYED | INSTANCE_PENDING_DESTROY;
enum : int32_t { kPreciseMask = 1, kRotatedRectangle = 2 };
// Below this an angle is no turn for the whole-pixel point test.
constexpr float kTurnTolerance = 0.0001f;

bool WholePixels() { return g_GameOptions.roundBoundingBoxes; }
float WholeSlack(bool whole) { return whole ? 1.0f : 0.0f; }
// The ellipse and line tests reject a shape that only grazes the box.
float GrazeSlack(bool whole) { return whole ? 1.0f : -0.00001f; }
float Round(float v) { return std::nearbyint(v); }

struct Rect {
    float left, top, right, bottom;
};

Rect Ordered(float x1, float y1, float x2, float y2)
{
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// Whether [lo, hi] reaches the box's span from its low edge to its high
// edge plus slack (a NaN reaches nothing).
bool Reaches(float lo, float hi, float boxLo, float boxHi, float slack) { return lo < boxHi + slack && boxLo <= hi; }

bool BoxReaches(const CInstance& i, const Rect& r, float slack)
{
    return Reaches(r.left, r.right, i.m_bbox[0], i.m_bbox[2], slack) &&
           Reaches(r.top, r.bottom, i.m_bbox[1], i.m_bbox[3], slack);
}

bool BoxShape(const CInstance& i, SpriteShape* s)
{
    return Instance_SpriteShape(i.BoxSpriteIndex(), s) && s->frameCount > 0;
}

// The start of every single-instance test: a fresh box, an instance not
// being destroyed, and a box sprite with frames.
bool Collidable(CInstance& i, SpriteShape* s)
{
    i.EnsureBoundingBox();
    return !(i.m_instanceFlags & kCollidesWithNothing) && BoxShape(i, s);
}

bool Precise(const CInstance& i) { return (i.m_instanceFlags & INSTANCE_PRECISE_COLLISION) != 0; }

// The collision skeleton posed now; null without one.
CSkeletonAnimation* PosedSkeleton(CInstance& i)
{
    CSkeletonAnimation* k = i.GetCollisionSkeleton();
    if (k) i.PoseCollisionSkeleton(k);
    return k;
}

bool SkeletonHoldsPoint(CInstance& i, CSkeletonAnimation* k, float x, float y)
{
    const auto contains = Instance_SkeletonHooks().containsPoint;
    return contains && contains(k, x - i.m_x, y - i.m_y);
}

bool SkeletonCrossesSegment(CInstance& i, CSkeletonAnimation* k, float x1, float y1, float x2, float y2)
{
    const auto hits = Instance_SkeletonHooks().intersectsSegment;
    return hits && hits(k, x1 - i.m_x, y1 - i.m_y, x2 - i.m_x, y2 - i.m_y);
}

// A segment wholly inside the skeleton's shape crosses none of its edges:
// one end inside is a hit too.
bool SkeletonHitsSegment(CInstance& i, CSkeletonAnimation* k, float x1, float y1, float x2, float y2)
{
    return SkeletonCrossesSegment(i, k, x1, y1, x2, y2) || SkeletonHoldsPoint(i, k, x1, y1);
}

SkeletonPose CurrentPose(CInstance& i)
{
    return SkeletonPose{i.GetImageIndex(), i.m_xScale, i.m_yScale, i.m_angle};
}

OrientedBox OrientedOf(const CInstance& i)
{
    OrientedBox box;
    i.ComputeOrientedBox(&box);
    return box;
}

OrientedBox RectangleBox(float x1, float y1, float x2, float y2)
{
    OrientedBox box;
    const float xs[4] = {x1, x2, x2, x1}, ys[4] = {y1, y1, y2, y2};
    std::copy(xs, xs + 4, box.x);
    std::copy(ys, ys + 4, box.y);
    return box;
}

int32_t FrameOf(CInstance& i) { return Real_ToInt32Sat(std::floor(i.GetImageIndex())); }

MaskPose PoseOf(CInstance& i, bool whole)
{
    MaskPose p;
    p.sprite = i.BoxSpriteIndex();
    p.frame = FrameOf(i);
    p.left = i.m_bbox[0], p.top = i.m_bbox[1], p.right = i.m_bbox[2], p.bottom = i.m_bbox[3];
    p.x = whole ? Round(i.m_x) : i.m_x;
    p.y = whole ? Round(i.m_y) : i.m_y;
    p.xScale = i.m_xScale, p.yScale = i.m_yScale, p.angle = i.m_angle;
    return p;
}

const uint8_t* FrameMask(int32_t sprite, int32_t frame)
{
    return g_maskHooks.frameMask ? g_maskHooks.frameMask(sprite, frame) : nullptr;
}

// A sprite pixel of a frame: inside the frame and, when the frame has a
// mask, set in it.
bool FramePixelSet(const uint8_t* mask, const SpriteShape& s, double mx, double my)
{
    if (!(mx >= 0 && mx < s.width && my >= 0 && my < s.height)) return false;
    return !mask || Mask_BitSet(mask, s.bboxLeft, s.bboxTop, s.bboxRight, s.bboxBottom, mx, my);
}

// The whole-pixel point test: the rounded point, taken about the corner
// of the pixel at the rounded position, read from the current frame.
bool WholePixelHitsPoint(CInstance& i, const SpriteShape& s, float x, float y)
{
    const double cx = Round(i.m_x) - 0.5, cy = Round(i.m_y) - 0.5;
    const bool turned = std::fabs(i.m_angle) >= kTurnTolerance;
    const SpriteMapping map(turned, i.m_angle, i.m_xScale, i.m_yScale, s.originX, s.originY);
    double mx, my;
    map.Map(Round(x) - cx, Round(y) - cy, &mx, &my);
    return FramePixelSet(FrameMask(i.BoxSpriteIndex(), FrameOf(i)), s, std::floor(mx), std::floor(my));
}

// Whether the ellipse in the box reaches the instance's box: when its
// centre lies beside the box in both directions, one of the box's corners
// must lie in it.
bool EllipseReachesBox(const Rect& e, const float* box)
{
    const float cx = (e.left + e.right) / 2, cy = (e.top + e.bottom) / 2;
    const bool besideX = cx < box[0] || cx > box[2], besideY = cy < box[1] || cy > box[3];
    if (!besideX || !besideY) return true;
    const float rx = (e.right - e.left) / 2, ry = (e.bottom - e.top) / 2;
    for (float x : {box[0], box[2]})
        for (float y : {box[1], box[3]})
            if ((x - cx) * (x - cx) / (rx * rx) + (y - cy) * (y - cy) / (ry * ry) <= 1) return true;
    return false;
}

// The segment ordered by x, its start moved onto the box's left edge and
// its end onto the right edge plus slack; false when it then passes wholly
// above or wholly below the box.
bool ClipToBox(const float* box, float x1, float y1, float x2, float y2, float slack, bool whole, float out[4])
{
    if (x2 < x1) std::swap(x1, x2), std::swap(y1, y2);
    const float slope = x2 != x1 ? (y2 - y1) / (x2 - x1) : 0.0f;
    const float right = box[2] + slack;
    out[0] = x1, out[1] = y1, out[2] = x2, out[3] = y2;
    if (x1 < box[0] && x2 != x1) out[0] = box[0], out[1] = y1 + (box[0] - x1) * slope;
    if (x2 > right && x2 != x1) out[2] = right, out[3] = y1 + (right - x1) * slope;
    const float bottom = box[3] + WholeSlack(whole);
    return !(out[1] < box[1] && out[3] < box[1]) && !(out[1] > bottom && out[3] > bottom);
}

// One instance's frame as the pixel test samples it.
struct FrameSampler {
    FrameSampler(CInstance& i, const SpriteShape& s, bool whole, bool direct)
        : width(s.width), height(s.height),
          bits(FrameMask(i.BoxSpriteIndex(), FrameOf(i)), s.bboxLeft, s.bboxTop, s.bboxRight, s.bboxBottom),
          map(!direct, i.m_angle, direct ? 1.0f : i.m_xScale, direct ? 1.0f : i.m_yScale, s.originX, s.originY),
          x(whole ? Round(i.m_x) : i.m_x), y(whole ? Round(i.m_y) : i.m_y)
    {
    }
    bool Hits(double px, double py) const
    {
        double mx, my;
        map.Map(px - x, py - y, &mx, &my);
        mx = Mask_Floor(mx), my = Mask_Floor(my);
        if (!(mx >= 0 && mx < width && my >= 0 && my < height)) return false;
        return !bits.mask || bits.Set(mx, my);
    }
    double width, height;
    MaskBits bits;
    SpriteMapping map;
    double x, y;
};

bool NearlyUnit(float scale) { return std::fabs(scale - 1.0) <= g_CompareEpsilon; }
bool NearlyUpright(float angle) { return std::fabs(angle) <= g_CompareEpsilon; }

// The pixels where the two boxes meet, sampled at their centres, until one
// lies in both frames (and both masks). Whole pixels run to the last
// right and bottom edge inclusive; plain ones stop before the edge.
bool PixelsMeet(CInstance& a, const SpriteShape& sa, CInstance& b, const SpriteShape& sb, bool whole)
{
    const ProfileMarker marker(ENGINE_STEP_PRECISE_COLLISION);
    const bool direct = whole && NearlyUnit(a.m_xScale) && NearlyUnit(a.m_yScale) && NearlyUnit(b.m_xScale) &&
                        NearlyUnit(b.m_yScale) && NearlyUpright(a.m_angle) && NearlyUpright(b.m_angle);
    const FrameSampler first(a, sa, whole, direct), second(b, sb, whole, direct);
    auto last = [whole](float edge) { return whole ? std::floor(edge) : std::ceil(edge) - 1; };
    const double left = std::floor(std::max(a.m_bbox[0], b.m_bbox[0]));
    const double top = std::floor(std::max(a.m_bbox[1], b.m_bbox[1]));
    const int64_t columns = Real_ToInt64Sat(last(std::min(a.m_bbox[2], b.m_bbox[2])) - left + 1);
    const int64_t rows = Real_ToInt64Sat(last(std::min(a.m_bbox[3], b.m_bbox[3])) - top + 1);
    for (int64_t row = 0; row < rows; ++row) {
        const double py = top + static_cast<double>(row) + 0.5;
        for (int64_t column = 0; column < columns; ++column) {
            const double px = left + static_cast<double>(column) + 0.5;
            if (first.Hits(px, py) && second.Hits(px, py)) return true;
        }
    }
    return false;
}

}  // namespace

SpriteMaskHooks& Instance_SpriteMaskHooks() { return g_maskHooks; }

bool CInstance::CollisionPoint(float x, float y, bool precise)
{
    SpriteShape s;
    if (!Collidable(*this, &s)) return false;
    const bool whole = WholePixels();
    if (!BoxReaches(*this, Rect{x, y, x, y}, WholeSlack(whole))) return false;
    if (s.collisionKind == kRotatedRectangle && !OrientedOf(*this).ContainsPoint(x, y)) return false;
    if (!precise) return true;
    if (CSkeletonAnimation* k = PosedSkeleton(*this)) return SkeletonHoldsPoint(*this, k, x, y);
    if (s.collisionKind != kPreciseMask) return true;
    if (whole) return WholePixelHitsPoint(*this, s, x, y);
    return !g_maskHooks.hitsPoint || g_maskHooks.hitsPoint(PoseOf(*this, false), x, y);
}

bool CInstance::CollisionRectangle(float x1, float y1, float x2, float y2, bool precise)
{
    SpriteShape s;
    if (!Collidable(*this, &s)) return false;
    const bool whole = WholePixels();
    const Rect r = Ordered(x1, y1, x2, y2);
    if (!BoxReaches(*this, r, WholeSlack(whole))) return false;
    if (s.collisionKind == kRotatedRectangle && !OrientedOf(*this).Overlaps(RectangleBox(x1, y1, x2, y2))) return false;
    if (precise && Precise(*this)) {
        const ProfileMarker marker(ENGINE_STEP_PRECISE_COLLISION);
        const float rect[4] = {whole ? Round(r.left) : r.left, whole ? Round(r.top) : r.top,
                               whole ? Round(r.right) : r.right, whole ? Round(r.bottom) : r.bottom};
        if (CSkeletonAnimation* k = PosedSkeleton(*this)) {
            const float L = rect[0], T = rect[1], R = rect[2], B = rect[3];
            return SkeletonHitsSegment(*this, k, L, T, R, B) || SkeletonCrossesSegment(*this, k, L, T, R, T) ||
                   SkeletonCrossesSegment(*this, k, R, T, R, B) || SkeletonCrossesSegment(*this, k, R, B, L, B) ||
                   SkeletonCrossesSegment(*this, k, L, B, L, T);
        }
        return !g_maskHooks.hitsRectangle || g_maskHooks.hitsRectangle(PoseOf(*this, whole), rect, whole);
    }
    if (whole) return true;
    // The overlap, its ends rounded to pixel edges, must hold a pixel both ways.
    auto edge = [](float v) { return std::floor(v + 0.5f); };
    return edge(std::max(r.left, m_bbox[0])) < edge(std::min(r.right, m_bbox[2])) &&
           edge(std::max(r.top, m_bbox[1])) < edge(std::min(r.bottom, m_bbox[3]));
}

bool CInstance::CollisionEllipse(float x1, float y1, float x2, float y2, bool precise)
{
    SpriteShape s;
    if (!Collidable(*this, &s)) return false;
    const bool whole = WholePixels();
    if (!BoxReaches(*this, Ordered(x1, y1, x2, y2), GrazeSlack(whole))) return false;
    // An ellipse without width or height in whole pixels is its rectangle.
    if (Round(x1) == Round(x2) || Round(y1) == Round(y2)) return CollisionRectangle(x1, y1, x2, y2, precise);
    const Rect e = Ordered(Round(x1), Round(y1), Round(x2), Round(y2));
    if (!EllipseReachesBox(e, m_bbox)) return false;
    if (s.collisionKind == kRotatedRectangle &&
        !OrientedOf(*this).OverlapsEllipse((x1 + x2) / 2, (y1 + y2) / 2, std::fabs(x2 - x1) / 2, std::fabs(y2 - y1) / 2))
        return false;
    if (!precise || !Precise(*this)) return true;
    const ProfileMarker marker(ENGINE_STEP_PRECISE_COLLISION);
    const float rect[4] = {e.left, e.top, e.right, e.bottom};
    if (CSkeletonAnimation* k = GetCollisionSkeleton()) {
        const auto ellipse = Instance_SkeletonHooks().collideEllipse;
        CurrentDrawInstanceScope scope(this);
        return ellipse && ellipse(k, CurrentPose(*this), m_x, m_y, rect);
    }
    return !g_maskHooks.hitsEllipse || g_maskHooks.hitsEllipse(PoseOf(*this, true), rect);
}

bool CInstance::CollisionLine(float x1, float y1, float x2, float y2, bool precise)
{
    SpriteShape s;
    if (!Collidable(*this, &s)) return false;
    const bool whole = WholePixels();
    if (!BoxReaches(*this, Ordered(x1, y1, x2, y2), GrazeSlack(whole))) return false;
    float line[4];
    if (!ClipToBox(m_bbox, x1, y1, x2, y2, GrazeSlack(whole), whole, line)) return false;
    if (s.collisionKind == kRotatedRectangle && !OrientedOf(*this).OverlapsSegment(line[0], line[1], line[2], line[3]))
        return false;
    if (!precise || !Precise(*this)) return true;
    const ProfileMarker marker(ENGINE_STEP_PRECISE_COLLISION);
    if (CSkeletonAnimation* k = PosedSkeleton(*this)) return SkeletonHitsSegment(*this, k, line[0], line[1], line[2], line[3]);
    if (whole)
        for (float& v : line) v = Round(v);
    return !g_maskHooks.hitsLine || g_maskHooks.hitsLine(PoseOf(*this, whole), line, whole);
}

bool CInstance::CollisionWithSkeleton(CInstance* other)
{
    EnsureBoundingBox();
    other->EnsureBoundingBox();
    const float t = WholePixels() ? 1.0f : -0.00001f;
    const float *a = m_bbox, *b = other->m_bbox;
    if (!(b[0] < a[2] + t && a[0] < b[2] + 1 && b[1] < a[3] + t && a[1] < b[3] + 1)) return false;
    SpriteShape theirs;
    if (!BoxShape(*other, &theirs)) return false;
    CSkeletonAnimation* mine = GetCollisionSkeleton();
    CSkeletonAnimation* skeleton = other->GetCollisionSkeleton();
    const InstanceSkeletonHooks& h = Instance_SkeletonHooks();
    if (!mine) return false;
    if (!skeleton) {
        if (theirs.collisionKind != kPreciseMask) return true;
        CurrentDrawInstanceScope scope(this);
        return h.collideSpriteMask && h.collideSpriteMask(mine, CurrentPose(*this), m_x, m_y, other->BoxSpriteIndex(),
                                                          b, CurrentPose(*other), other->m_x, other->m_y);
    }
    PoseCollisionSkeleton(mine);
    other->PoseCollisionSkeleton(skeleton);
    return h.collideSkeleton && h.collideSkeleton(mine, skeleton, other->m_x - m_x, other->m_y - m_y);
}

bool CInstance::CollisionInstance(CInstance* other, bool refresh)
{
    if (!other || other == this || ((m_instanceFlags | other->m_instanceFlags) & kCollidesWithNothing)) return false;
    const ProfileMarker marker(ENGINE_STEP_COLLISION_INSTANCE);
    if (UsesSkeletonCollision()) return CollisionWithSkeleton(other);
    if (other->UsesSkeletonCollision()) return other->CollisionWithSkeleton(this);
    if (refresh) EnsureBoundingBox(), other->EnsureBoundingBox();
    const bool whole = WholePixels();
    const float g = WholeSlack(whole);
    const float *a = m_bbox, *b = other->m_bbox;
    if (!(b[0] < a[2] + g && a[0] < b[2] + g && b[1] < a[3] + g && a[1] < b[3] + g)) return false;
    SpriteShape mine, theirs;
    if (!BoxShape(*this, &mine) || !BoxShape(*other, &theirs)) return false;
    const bool precise = mine.collisionKind == kPreciseMask || theirs.collisionKind == kPreciseMask;
    const bool turned = m_angle != 0 || other->m_angle != 0;
    const bool rotated = mine.collisionKind == kRotatedRectangle || theirs.collisionKind == kRotatedRectangle;
    if ((rotated || (precise && turned)) && !OrientedOf(*this).Overlaps(OrientedOf(*other))) return false;
    return !precise || PixelsMeet(*this, mine, *other, theirs, whole);
}
