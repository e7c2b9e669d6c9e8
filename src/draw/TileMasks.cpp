// Precise tests against one tilemap tile. A room point inside the tile maps
// to an image pixel through the tile's two quads; the pixel must lie in the
// tile's part of the image and have its mask bit set.
#include "draw/TileMasks.h"

#include "draw/MaskScanInternal.h"
#include "draw/Sprite.h"
#include "vm/MathSettings.h"
#include "world/InstanceCollision.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Tests a shape against one tile by walking sample points in room space and asking at each whether
// the tile's image is solid there. A caller first fills a TileQuad, the room corners through
// TileQuad_SetRoom and the image corners from a tile's turned corners. Each mask test then builds
// a TileMapping from the quad, a linear map from room to image that is set up once and applied to
// every point. Rectangles, ellipses and instance masks sample pixel centres where shape and tile
// overlap, while lines go through WalkTileLine with a callback that decides each point. No state
// is kept between calls.
constexpr uint32_t kMirror = 0x10000000, kFlip = 0x20000000, kRotate = 0x40000000;

// The image span the first three mask corners cover on one axis.
struct Span {
    double lo, hi;
};
// Three corners are enough because corners 0 and 2 lie opposite each other and so hold both
// extremes, however the tile is turned.
Span SpanOf(const double v[4]) { return {std::min({v[0], v[1], v[2]}), std::max({v[0], v[1], v[2]})}; }

// A room point mapped into the tile's image pixels.
struct TileMapping {
    explicit TileMapping(const TileQuad& q) : q(q), xs(SpanOf(q.maskX)), ys(SpanOf(q.maskY))
    {
        // Corner 0 to 1 runs across the room and 0 to 3 runs down it, so ax and ay are image
        // pixels per room pixel across, bx and by per room pixel down. A 16 pixel tile drawn 32
        // wide has ax 0.5, a mirrored one has a negative ax, and a quarter turn leaves only bx and
        // ay nonzero. The room width and height must not be 0.
        const double w = q.roomX[1] - q.roomX[0], h = q.roomY[3] - q.roomY[0];
        ax = (q.maskX[1] - q.maskX[0]) / w, bx = (q.maskX[3] - q.maskX[0]) / h;
        ay = (q.maskY[1] - q.maskY[0]) / w, by = (q.maskY[3] - q.maskY[0]) / h;
    }
    void Map(double px, double py, double* tx, double* ty) const
    {
        // For a mirrored tile with image corners from 16 to 0 and its room left at 100, the centre
        // 100.5 maps to 15.5 and so to pixel 15. The edge 100 itself would map to 16, outside the
        // image part, which is why the area tests sample centres.
        const double dx = px - q.roomX[0], dy = py - q.roomY[0];
        *tx = q.maskX[0] + dx * ax + dy * bx;
        *ty = q.maskY[0] + dx * ay + dy * by;
    }
    // Inside the tile's image part, its far edges excluded.
    bool Inside(double tx, double ty) const { return tx >= xs.lo && tx < xs.hi && ty >= ys.lo && ty < ys.hi; }

    // Held by reference, so a mapping must not outlive the quad it was built from.
    const TileQuad& q;
    Span xs, ys;
    double ax, bx, ay, by;
};

// The room box of the tile: its top left and bottom right corners.
double RoomLeft(const TileQuad& q) { return q.roomX[0]; }
double RoomTop(const TileQuad& q) { return q.roomY[0]; }
double RoomRight(const TileQuad& q) { return q.roomX[2]; }
double RoomBottom(const TileQuad& q) { return q.roomY[2]; }

// Walks over the tile's columns and rows.
MaskWalk Across(const TileQuad& q, MaskWalk w) { return MaskWalk_Capped(w, RoomRight(q) - RoomLeft(q)); }
MaskWalk Down(const TileQuad& q, MaskWalk w) { return MaskWalk_Capped(w, RoomBottom(q) - RoomTop(q)); }
// The pixel centres of the tile's part of [lo, hi] across and down.
MaskWalk CentresAcross(const TileQuad& q, double lo, double hi)
{
    // Clipping the shape to the tile first keeps the walk within the tile, however large the shape
    // is.
    return Across(q, MaskWalk_Centres(std::max(lo, RoomLeft(q)), std::min(hi, RoomRight(q))));
}
MaskWalk CentresDown(const TileQuad& q, double lo, double hi)
{
    return Down(q, MaskWalk_Centres(std::max(lo, RoomTop(q)), std::min(hi, RoomBottom(q))));
}

// A line's point at each whole step of its longer direction inside
// [lo, hi] of the tile; visit(x, y) decides.
template <class Visit>
bool WalkTileLine(const TileQuad& q, double x1, double y1, double x2, double y2, bool wholeStart, Visit visit)
{
    // Ties go to the horizontal walk. Its divisor x2 - x1 is zero only when both ends coincide, so
    // callers must deal with a single point before calling. This branch also counts on x1 <= x2.
    if (std::fabs(x2 - x1) >= std::fabs(y2 - y1)) {
        const double start = std::max(RoomLeft(q), x1);
        const MaskWalk steps = Across(q, MaskWalk_Inclusive(std::trunc(start), std::trunc(std::min(RoomRight(q), x2))));
        for (int64_t k = 0; k < steps.count; ++k) {
            const double x = steps.first + static_cast<double>(k);
            if (visit(x, (x - x1) * (y2 - y1) / (x2 - x1) + y1)) return true;
        }
        return false;
    }
    // Callers order lines by x only, so a line that climbs is turned round here to walk downwards.
    if (y2 < y1) std::swap(x1, x2), std::swap(y1, y2);
    const double start = std::max(RoomTop(q), y1);
    // Only the downward walk looks at wholeStart. From y 2.7 it visits 2, 3, 4 when set and 2.7,
    // 3.7, 4.7 when not; the horizontal walk truncates its start either way.
    const double first = wholeStart ? std::trunc(start) : start;
    const double last = wholeStart ? std::trunc(std::min(RoomBottom(q), y2)) : std::min(RoomBottom(q), y2);
    const MaskWalk steps = Down(q, MaskWalk_Inclusive(first, last));
    for (int64_t k = 0; k < steps.count; ++k) {
        const double y = steps.first + static_cast<double>(k);
        if (visit((y - y1) * (x2 - x1) / (y2 - y1) + x1, y)) return true;
    }
    return false;
}

// The whole pixel of a mapped coordinate inside [lo, hi]: the far edge
// reads the last pixel before it.
double WholeIn(double v, Span s)
{
    const double whole = std::trunc(v);
    // With a span from 0 to 16, 7.3 gives 7 and 16 gives 15.
    return whole == std::trunc(s.hi) ? s.hi - 1 : whole;
}

// The accepted sprite pixels of an instance's frame.
struct Accepted {
    // The box's right and bottom are inclusive pixels, so adding 1 makes half-open limits: a box
    // from 0 to 15 accepts positions from 0 up to but not including 16.
    explicit Accepted(const CSprite& s)
        : left(s.bboxLeft), top(s.bboxTop), right(s.bboxRight + 1.0), bottom(s.bboxBottom + 1.0)
    {
        // Only collision kind 1 has its box cut to the image; for other kinds it may reach beyond
        // the sprite's width and height.
        if (s.collisionKind != 1) return;
        left = std::max(left, 0.0), top = std::max(top, 0.0);
        right = std::min(right, static_cast<double>(s.width)), bottom = std::min(bottom, static_cast<double>(s.height));
    }
    bool Column(double lx) const { return lx >= left && lx < right; }
    bool Row(double ly) const { return ly >= top && ly < bottom; }
    double left, top, right, bottom;
};

}  // namespace

void Tilemap_TileCorners(uint32_t cell, int32_t tile, int32_t columns, int32_t tileWidth, int32_t tileHeight,
                         double x[4], double y[4])
{
    // Tile 11 in a set of 8 columns of 16 by 16 tiles sits in column 3, row 1, so its corners span
    // 48 to 64 across and 16 to 32 down. columns must not be 0.
    double l = static_cast<double>(tile % columns) * tileWidth, t = static_cast<double>(tile / columns) * tileHeight;
    double r = l + tileWidth, b = t + tileHeight;
    // Mirror and flip swap the sides before the quarter turn is applied; turning first would give
    // a different picture when they are combined.
    if (cell & kMirror) std::swap(l, r);
    if (cell & kFlip) std::swap(t, b);
    const double xs[4] = {l, r, r, l}, ys[4] = {t, t, b, b};
    // A quarter turn: each corner takes the place of the one after it.
    const int shift = (cell & kRotate) ? 3 : 0;
    // When rotated, corner 0 reads entry 3, the bottom left, so the image appears turned
    // clockwise.
    for (int k = 0; k < 4; ++k) x[k] = xs[(k + shift) % 4], y[k] = ys[(k + shift) % 4];
}

void Tilemap_TilePixel(uint32_t cell, int32_t tile, int32_t columns, int32_t tileWidth, int32_t tileHeight, double fx,
                       double fy, double* px, double* py)
{
    double x[4], y[4];
    Tilemap_TileCorners(cell, tile, columns, tileWidth, tileHeight, x, y);
    // The weights of the four corners add up to 1. At (0.25, 0.5) they are 0.375, 0.125, 0.125 and
    // 0.375, so corners from 48 to 64 give an x of 52.
    const double w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), fx * fy, (1 - fx) * fy};
    double sx = 0, sy = 0;
    for (int k = 0; k < 4; ++k) sx += w[k] * x[k], sy += w[k] * y[k];
    // Rounding can reach the far edge, which belongs to the next tile: at fx 0.99 the x is 63.84,
    // rounds to 64 and is pulled back to 63.
    const Span xs = SpanOf(x), ys = SpanOf(y);
    *px = std::max(xs.lo, std::min(std::nearbyint(sx), xs.hi - 1));
    *py = std::max(ys.lo, std::min(std::nearbyint(sy), ys.hi - 1));
}

void TileQuad_Map(const TileQuad& quad, double px, double py, double* tx, double* ty)
{
    TileMapping(quad).Map(px, py, tx, ty);
}

void TileQuad_SetRoom(TileQuad* quad, double left, double top, double width, double height)
{
    // Sets only the room corners; the mask corners must be filled separately before the quad is
    // used for mapping.
    const double xs[4] = {left, left + width, left + width, left};
    const double ys[4] = {top, top, top + height, top + height};
    std::copy(xs, xs + 4, quad->roomX);
    std::copy(ys, ys + 4, quad->roomY);
}

bool Sprite_MaskPixelSet(const CSprite& sprite, double x, double y, const uint8_t* mask)
{
    return !mask || Mask_BitSet(mask, sprite.bboxLeft, sprite.bboxTop, sprite.bboxRight, sprite.bboxBottom, x, y);
}

bool Tilemap_TileMaskHitsRect(const CSprite& tiles, const uint8_t* mask, const TileQuad& quad, const double rect[4])
{
    const TileMapping map(quad);
    const MaskWalk columns = CentresAcross(quad, rect[0], rect[2]), rows = CentresDown(quad, rect[1], rect[3]);
    return MaskWalk_Any(columns, rows, [&](double px, double py) {
        double tx, ty;
        map.Map(px, py, &tx, &ty);
        // The Inside test comes first so that a point mapped past the tile's part of the image
        // cannot match a neighbouring tile's bits.
        return map.Inside(tx, ty) && Sprite_MaskPixelSet(tiles, std::trunc(tx), std::trunc(ty), mask);
    });
}

bool Tilemap_TileMaskHitsEllipse(const CSprite& tiles, const uint8_t* mask, const TileQuad& quad, const double box[4])
{
    const TileMapping map(quad);
    const double cx = (box[0] + box[2]) / 2, cy = (box[1] + box[3]) / 2;
    const double rx = (box[2] - box[0]) / 2, ry = (box[3] - box[1]) / 2;
    // Centres up to and including the far edge.
    const double left = std::floor(std::max(box[0], RoomLeft(quad))) + 0.5;
    // Rounding down can start on a centre just outside the box, as 3.7 gives 3.5; the ellipse
    // equation below rejects what does not belong.
    const double top = std::floor(std::max(box[1], RoomTop(quad))) + 0.5;
    const MaskWalk columns = Across(quad, MaskWalk_Inclusive(left, std::ceil(std::min(box[2], RoomRight(quad)))));
    const MaskWalk rows = Down(quad, MaskWalk_Inclusive(top, std::ceil(std::min(box[3], RoomBottom(quad)))));
    return MaskWalk_Any(columns, rows, [&](double px, double py) {
        const double u = (px - cx) / rx, v = (py - cy) / ry;
        // Written as a negated <= so that NaN counts as a miss, which 0 / 0 produces for a box
        // without width or height.
        if (!(u * u + v * v <= 1)) return false;
        double tx, ty;
        map.Map(px, py, &tx, &ty);
        return map.Inside(tx, ty) && Sprite_MaskPixelSet(tiles, std::trunc(tx), std::trunc(ty), mask);
    });
}

bool Tilemap_LineHitsRect(const TileQuad& quad, double x1, double y1, double x2, double y2)
{
    const double left = RoomLeft(quad), top = RoomTop(quad), right = RoomRight(quad), bottom = RoomBottom(quad);
    // A single point has no direction to walk and would divide 0 by 0 in WalkTileLine, so it is
    // tested directly, with the far edges excluded.
    if (x1 == x2 && y1 == y2) return left <= x1 && x1 < right && top <= y2 && y2 < bottom;
    if (std::fabs(x2 - x1) >= std::fabs(y2 - y1)) {
        // Drops a line that begins beyond the tile: with a tile from 16 to 32 and x1 at 40, start
        // is 40 and fails the range check.
        const double start = std::trunc(std::max(left, x1));
        if (!(start >= left && start <= right)) return false;
        return WalkTileLine(quad, x1, y1, x2, y2, true, [&](double, double y) { return y >= top && y <= bottom; });
    }
    // The ends are not yet ordered by y here, hence the min; WalkTileLine does its own swap.
    const double start = std::trunc(std::max(top, std::min(y1, y2)));
    if (!(start >= top && start <= bottom)) return false;
    return WalkTileLine(quad, x1, y1, x2, y2, true, [&](double x, double) { return x >= left && x <= right; });
}

bool Tilemap_LineHitsTileMask(const CSprite& tiles, const uint8_t* mask, const TileQuad& quad, double x1, double y1,
                              double x2, double y2)
{
    const TileMapping map(quad);
    auto hits = [&](double px, double py) {
        double tx, ty;
        map.Map(px, py, &tx, &ty);
        // Both far edges are accepted here, unlike in Inside, because a line point can fall
        // exactly on one. WholeIn then reads the last pixel before the edge.
        if (!(tx >= map.xs.lo && tx <= map.xs.hi && ty >= map.ys.lo && ty <= map.ys.hi)) return false;
        return Sprite_MaskPixelSet(tiles, WholeIn(tx, map.xs), WholeIn(ty, map.ys), mask);
    };
    if (x1 == x2 && y1 == y2) return hits(x1, y1);
    return WalkTileLine(quad, x1, y1, x2, y2, false, hits);
}

bool Sprite_MaskHitsInstanceMask(const MaskPose& pose, const TileQuad& quad, const uint8_t* tileMask,
                                 const CSprite& tiles)
{
    const CSprite* sprite = Sprite_Get(pose.sprite);
    if (!sprite) return false;
    // An angle within the compare epsilon of 0 counts as unturned, which also selects the
    // columns-only shortcut below.
    const bool turned = pose.angle > g_CompareEpsilon || pose.angle < -g_CompareEpsilon;
    const SpriteMapping posed(turned, pose.angle, pose.xScale, pose.yScale, static_cast<float>(sprite->originX),
                              static_cast<float>(sprite->originY));
    const uint8_t* mask = Sprite_FrameMask(*sprite, pose.frame);
    const Accepted accepted(*sprite);
    const TileMapping tile(quad);
    auto inFrame = [&](double px, double py) {
        double lx, ly;
        // The point is taken relative to the instance's position before the pose mapping turns it
        // into sprite pixels.
        posed.Map(px - pose.x, py - pose.y, &lx, &ly);
        if (!accepted.Column(lx)) return false;
        // Unturned and without a mask the columns alone decide.
        if (!turned && !mask) return true;
        if (!accepted.Row(ly)) return false;
        return !mask || Mask_BitSet(mask, sprite->bboxLeft, sprite->bboxTop, sprite->bboxRight, sprite->bboxBottom,
                                    std::trunc(lx), std::trunc(ly));
    };
    const MaskWalk columns = CentresAcross(quad, pose.left, pose.right), rows = CentresDown(quad, pose.top, pose.bottom);
    return MaskWalk_Any(columns, rows, [&](double px, double py) {
        if (!inFrame(px, py)) return false;
        // The instance's own pixel is tested first; when the tile has no mask, that hit alone
        // settles the answer.
        if (!tileMask) return true;
        double tx, ty;
        tile.Map(px, py, &tx, &ty);
        return tile.Inside(tx, ty) && Sprite_MaskPixelSet(tiles, std::trunc(tx), std::trunc(ty), tileMask);
    });
}
