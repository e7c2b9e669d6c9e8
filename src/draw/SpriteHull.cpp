// Convex hull of a frame: two points a row (its outermost opaque pixels),
// a radial sort about the first, one scan, then merging of short edges.
#include "draw/SpriteHull.h"

#include "draw/PixelBuffer.h"

#include <algorithm>
#include <cmath>

namespace {

struct HullPoint {
    float x, y, angle;
};

// 2pi as a float: points in the reference's own row sort last.
constexpr float kOwnRow = -6.2831855f;

// A float bound as an int, clamped first so that huge boxes stay defined.
int32_t ClampedColumn(float v, int32_t low, int32_t high)
{
    if (!(v >= static_cast<float>(low))) return low;
    if (v >= static_cast<float>(high)) return high;
    return static_cast<int32_t>(v);
}

std::vector<HullPoint> Gather(const CPixelBuffer& f, float left, float top, float right, float bottom)
{
    std::vector<HullPoint> points;
    if (!f.valid || f.width <= 0 || f.height <= 0) return points;
    const int32_t firstColumn = ClampedColumn(left, 0, f.width);
    for (int32_t y = ClampedColumn(bottom, -1, f.height - 1); y >= 0 && static_cast<float>(y) >= top; --y) {
        int32_t first = -1, last = -1;
        for (int32_t x = firstColumn; x < f.width && static_cast<float>(x) <= right; ++x) {
            if (!(f.At(x, y) >> 24)) continue;
            if (first < 0) first = x;
            last = x;
        }
        if (first < 0) continue;
        points.push_back({static_cast<float>(last), static_cast<float>(y), 0});
        if (first != last) points.push_back({static_cast<float>(first), static_cast<float>(y), 0});
    }
    return points;
}

// Largest angle first; points on one ray from the reference nearest first,
// so the scan keeps the far end of a straight run.
void SortAround(std::vector<HullPoint>* points)
{
    HullPoint& ref = points->front();
    ref.angle = 8.0f;
    for (size_t i = 1; i < points->size(); ++i) {
        HullPoint& p = (*points)[i];
        const float dy = p.y - ref.y;
        p.angle = dy == 0 ? kOwnRow : std::atan2(dy, p.x - ref.x);
    }
    const float rx = ref.x, ry = ref.y;
    auto distance = [rx, ry](const HullPoint& p) { return std::fabs(p.x - rx) + std::fabs(p.y - ry); };
    std::sort(points->begin(), points->end(), [&](const HullPoint& a, const HullPoint& b) {
        return a.angle != b.angle ? a.angle > b.angle : distance(a) < distance(b);
    });
}

std::vector<HullPoint> Scan(const std::vector<HullPoint>& sorted)
{
    std::vector<HullPoint> hull;
    for (const HullPoint& p : sorted) {
        while (hull.size() >= 2) {
            const HullPoint& last = hull[hull.size() - 1];
            const HullPoint& prev = hull[hull.size() - 2];
            const float cross = (last.x - prev.x) * (p.y - last.y) - (last.y - prev.y) * (p.x - last.x);
            if (!(cross >= 0)) break;
            hull.pop_back();
        }
        hull.push_back(p);
    }
    return hull;
}

float SquaredLength(const std::vector<HullPoint>& h, size_t i)
{
    const HullPoint& a = h[i];
    const HullPoint& b = h[(i + 1) % h.size()];
    return (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
}

// Merges the shortest edge into its midpoint until `maximum` points remain.
void Reduce(std::vector<HullPoint>* h, size_t maximum)
{
    std::vector<float> edges(h->size());
    for (size_t i = 0; i < h->size(); ++i) edges[i] = SquaredLength(*h, i);
    while (h->size() > maximum) {
        const size_t w = static_cast<size_t>(std::min_element(edges.begin(), edges.end()) - edges.begin());
        const size_t n = h->size();
        const size_t other = (w + 1) % n;
        HullPoint& merged = (*h)[w];
        merged.x = (merged.x + (*h)[other].x) * 0.5f;
        merged.y = (merged.y + (*h)[other].y) * 0.5f;
        h->erase(h->begin() + static_cast<ptrdiff_t>(other));
        edges.erase(edges.begin() + static_cast<ptrdiff_t>(other));
        const size_t m = other == 0 ? n - 2 : w;  // where the merged point now sits
        edges[m] = SquaredLength(*h, m);
        const size_t before = (m + h->size() - 1) % h->size();
        edges[before] = SquaredLength(*h, before);
    }
}

}  // namespace

std::vector<float> Sprite_ConvexHull(const CPixelBuffer& frame, float left, float top, float right, float bottom,
                                     int32_t maxPoints)
{
    std::vector<HullPoint> points = Gather(frame, left, top, right, bottom);
    std::vector<float> out;
    if (points.empty()) return out;
    SortAround(&points);
    std::vector<HullPoint> hull = Scan(points);
    if (maxPoints > 0) Reduce(&hull, static_cast<size_t>(maxPoints));
    for (const HullPoint& p : hull) {
        out.push_back(p.x);
        out.push_back(p.y);
    }
    return out;
}
