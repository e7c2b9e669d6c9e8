// Geometry tests give 0 (apart), 1 (wholly inside) or 2 (overlapping).
// Rectangles and circles are tested in 32-bit floats, triangles in doubles
// (their separating axes again in floats), matching the values scripts see.
#include "world/GeometryBuiltins.h"

#include "core/RValue.h"
#include "startup/GameSpeed.h"
#include "startup/Program.h"
#include "vm/ArgGetters.h"
#include "world/RoomBuiltins.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

// Floats serve the projections of OverlapOn; PointD below keeps the triangle's corner tests in
// doubles.
struct PointF {
    float x, y;
};
struct PointD {
    double x, y;
};

// Closed on every edge; the corners are taken as given.
bool InBox(float px, float py, float x1, float y1, float x2, float y2)
{
    // With swapped corners no point is inside: x1 = 10 and x2 = 0 cannot both hold.
    // RectangleInRectangle therefore gets boxes that NormalisedBox has sorted.
    return x1 <= px && px <= x2 && y1 <= py && py <= y2;
}

// Barycentric: p1 itself is inside, the edge p2-p3 is outside.
bool InTriangle(PointD p, PointD p1, PointD p2, PointD p3)
{
    const double ax = p3.x - p1.x, ay = p3.y - p1.y;
    const double bx = p2.x - p1.x, by = p2.y - p1.y;
    const double wx = p.x - p1.x, wy = p.y - p1.y;
    const double d00 = ax * ax + ay * ay, d01 = ax * bx + ay * by, d11 = bx * bx + by * by;
    const double d02 = wx * ax + wy * ay, d12 = wx * bx + wy * by;
    // The divisor is the square of twice the triangle's area, so the corners may run either way
    // round. Three equal corners give 0 times infinity, which is NaN and fails the comparisons
    // below: outside.
    const double k = 1.0 / (d11 * d00 - d01 * d01);
    const double u = (d11 * d02 - d12 * d01) * k;
    const double v = (d12 * d00 - d02 * d01) * k;
    // For (0,0), (10,0), (0,10) the point (2,3) gives u = 0.3 and v = 0.2 and is inside. The point
    // (5,5), on the edge p2-p3, gives 0.5 and 0.5; the sum reaches 1, so it is outside.
    return u >= 0 && v >= 0 && u + v < 1;
}

// Bits 1, 2, 4, 8 for the corners (x1, y1), (x2, y1), (x2, y2), (x1, y2)
// that the test holds.
template <typename Inside>
int32_t CornerCode(float x1, float y1, float x2, float y2, Inside inside)
{
    return (inside(x1, y1) ? 1 : 0) | (inside(x2, y1) ? 2 : 0) | (inside(x2, y2) ? 4 : 0) |
           (inside(x1, y2) ? 8 : 0);
}

// All four bits, 1 + 2 + 4 + 8 = 15, mean wholly inside. A code of 0 says only that no corner is
// inside, so callers must test further before they answer apart.
int32_t Containment(int32_t code) { return code == 15 ? 1 : code ? 2 : 0; }

float Square(float v) { return v * v; }

struct Box {
    float x1, y1, x2, y2;
};

// Sorts each axis by itself: (10, 3, 2, 8) becomes (2, 3, 10, 8).
Box NormalisedBox(float x1, float y1, float x2, float y2)
{
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// The answer is about s within d. When d lies wholly inside s the result is 2, not 1.
int32_t RectangleInRectangle(Box s, Box d)
{
    const int32_t code =
        CornerCode(s.x1, s.y1, s.x2, s.y2, [&](float x, float y) { return InBox(x, y, d.x1, d.y1, d.x2, d.y2); });
    if (code) return Containment(code);
    // No source corner inside: a destination corner in the source, or the
    // two crossing like a plus sign.
    const auto crosses = [](Box corners, Box within) {
        return CornerCode(corners.x1, corners.y1, corners.x2, corners.y2, [&](float x, float y) {
            return InBox(x, y, within.x1, within.y1, within.x2, within.y2);
        });
    };
    // The mixed boxes take one shape's x range and the other's y range. For s = (0,4)-(10,6) and d
    // = (4,0)-(6,10) neither holds a corner of the other, but (4,4)-(6,6) lies in (0,0)-(10,10),
    // so they overlap. The last test is the same with the roles exchanged.
    const bool overlap = crosses(d, s) || crosses({d.x1, s.y1, d.x2, s.y2}, {s.x1, d.y1, s.x2, d.y2}) ||
                         crosses({s.x1, d.y1, s.x2, d.y2}, {d.x1, s.y1, d.x2, s.y2});
    return overlap ? 2 : 0;
}

// The shapes' projections on an axis overlap by more than a touch.
template <size_t N, size_t M>
bool OverlapOn(PointF axis, const std::array<PointF, N>& a, const std::array<PointF, M>& b)
{
    // The axis need not have length 1: both shapes are scaled by it alike, and only the order of
    // the ends matters.
    const auto range = [&](const auto& points) {
        float lo = INFINITY, hi = -INFINITY;
        for (const PointF& p : points) {
            const float d = p.x * axis.x + p.y * axis.y;
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
        return std::pair{lo, hi};
    };
    const auto [alo, ahi] = range(a);
    const auto [blo, bhi] = range(b);
    return !(ahi <= blo || bhi <= alo);
}

// The corners need no sorting, since s1 and s2 are used only to form the four corner points.
int32_t RectangleInTriangle(PointD s1, PointD s2, PointD p1, PointD p2, PointD p3)
{
    const int32_t code = (InTriangle(s1, p1, p2, p3) ? 1 : 0) | (InTriangle({s2.x, s1.y}, p1, p2, p3) ? 2 : 0) |
                         (InTriangle(s2, p1, p2, p3) ? 4 : 0) | (InTriangle({s1.x, s2.y}, p1, p2, p3) ? 8 : 0);
    // Past this point the triangle may still lie inside the rectangle or cross it without holding
    // a corner, which the axes below decide.
    if (code) return Containment(code);
    const auto f = [](PointD p) { return PointF{static_cast<float>(p.x), static_cast<float>(p.y)}; };
    const std::array<PointF, 3> tri = {f(p1), f(p2), f(p3)};
    const std::array<PointF, 4> box = {f(s1), f({s2.x, s1.y}), f({s1.x, s2.y}), f(s2)};
    // The first two are the normals of the rectangle's sides; the loop fills the other three from
    // the triangle's edges.
    std::array<PointF, 5> axes = {PointF{0, 1}, PointF{1, 0}};
    for (size_t e = 0; e < 3; ++e) {
        const PointF a = tri[e], b = tri[(e + 1) % 3];
        // The edge turned by a quarter: from (0,0) to (4,2) it is (4,2), and its normal is (-2,4).
        axes[e + 2] = {-(b.y - a.y), b.x - a.x};
    }
    // Both shapes are convex, so they are apart exactly when one of these axes separates them; one
    // gap is enough to stop.
    for (const PointF& axis : axes)
        if (!OverlapOn(axis, box, tri)) return 0;
    return 2;
}

int32_t RectangleInCircle(float x1, float y1, float x2, float y2, float cx, float cy, float r)
{
    const float r2 = r * r;
    // The rectangle's point nearest to the centre, found by clamping, which counts on x1 <= x2 and
    // y1 <= y2. For (0,0)-(10,10) and the centre (13,14) it is (10,10), at a squared distance of 9
    // + 16 = 25, so a radius of 5 just touches and gives 2.
    const float nx = std::min(std::max(x1, cx), x2), ny = std::min(std::max(y1, cy), y2);
    if (r2 < Square(nx - cx) + Square(ny - cy)) return 0;
    // A circle is convex, so four corners inside mean the whole rectangle is. A circle lying
    // within the rectangle gives 2.
    return CornerCode(x1, y1, x2, y2, [&](float x, float y) { return Square(x - cx) + Square(y - cy) <= r2; }) == 15
               ? 1
               : 2;
}

// A point takes two arguments, so the callers step the index by 2.
PointD ArgPoint(RValue* args, int32_t index) { return {QZGR(args, index), QZGR(args, index + 1)}; }

void F_PointInRectangle(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const bool in = InBox(QZGF(args, 0), QZGF(args, 1), QZGF(args, 2), QZGF(args, 3), QZGF(args, 4), QZGF(args, 5));
    Builtin_SetReal(result, in ? 1 : 0);
}

void F_PointInTriangle(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const bool in = InTriangle(ArgPoint(args, 0), ArgPoint(args, 2), ArgPoint(args, 4), ArgPoint(args, 6));
    Builtin_SetReal(result, in ? 1 : 0);
}

void F_PointInCircle(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The distance itself is compared, not its square, so a negative radius holds no point.
    const float dx = QZGF(args, 0) - QZGF(args, 2), dy = QZGF(args, 1) - QZGF(args, 3);
    Builtin_SetReal(result, std::sqrt(dx * dx + dy * dy) <= QZGF(args, 4) ? 1 : 0);
}

void F_RectangleInRectangle(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const Box s = NormalisedBox(QZGF(args, 0), QZGF(args, 1), QZGF(args, 2), QZGF(args, 3));
    const Box d = NormalisedBox(QZGF(args, 4), QZGF(args, 5), QZGF(args, 6), QZGF(args, 7));
    Builtin_SetReal(result, RectangleInRectangle(s, d));
}

void F_RectangleInTriangle(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    Builtin_SetReal(result, RectangleInTriangle(ArgPoint(args, 0), ArgPoint(args, 2), ArgPoint(args, 4),
                                                ArgPoint(args, 6), ArgPoint(args, 8)));
}

void F_RectangleInCircle(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    Builtin_SetReal(result, RectangleInCircle(QZGF(args, 0), QZGF(args, 1), QZGF(args, 2), QZGF(args, 3),
                                              QZGF(args, 4), QZGF(args, 5), QZGF(args, 6)));
}

// The number is the argument count and must cover the highest index the function reads:
// rectangle_in_triangle reads its last point at 8 and 9, so 10.
constexpr FunctionEntry kGeometryFunctions[] = {
    {"point_in_rectangle", F_PointInRectangle, 6},         {"point_in_triangle", F_PointInTriangle, 8},
    {"point_in_circle", F_PointInCircle, 5},               {"rectangle_in_rectangle", F_RectangleInRectangle, 8},
    {"rectangle_in_triangle", F_RectangleInTriangle, 10}, {"rectangle_in_circle", F_RectangleInCircle, 7},
};

}  // namespace

// A view of the constant table above, valid for the whole run.
std::span<const FunctionEntry> Geometry_Functions() { return kGeometryFunctions; }

void F_Sleep(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    // In 64 bits: past 2,147,483 ms a 32-bit product would wrap to no
    // sleep or a short one instead of the longest.
    Timing_Sleep(static_cast<int64_t>(QZGI32(args, 0)) * 1000, false);
}

void F_SchedulerResolutionSet(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    // Handed on as given, with no range test here; scheduler_resolution_get reads back what the
    // scheduler holds.
    Scheduler_SetResolution(QZGI32(args, 0));
}

void F_SchedulerResolutionGet(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    Builtin_SetReal(result, Scheduler_Resolution());
}
