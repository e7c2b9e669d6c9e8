// A channel's points as samples: linear (the points themselves), bezier
// (cubic segments through the points' handles) and centripetal catmull-rom
// (the Barry-Goldman pyramid over square-root knot spacing).
#include "sequences/AnimCurve.h"

#include "core/DebugConsole.h"

#include <algorithm>
#include <cmath>

namespace {

// More samples than this are refused rather than allocated: an iteration
// count from a damaged file or a script could otherwise ask for billions.
constexpr int64_t kMaxSamples = int64_t{1} << 22;

void Linear(const std::vector<CurvePoint*>& points, std::vector<CurveSample>* out)
{
    for (const CurvePoint* p : points) out->push_back({p->posx, p->value});
}

void Bezier(int32_t iterations, const std::vector<CurvePoint*>& points, std::vector<CurveSample>* out)
{
    // A damaged count may be negative: no steps then, only the end point.
    const int64_t steps = std::max<int64_t>(2 * int64_t{iterations}, 0);
    const float dt = steps > 0 ? 1.0f / static_cast<float>(steps) : 0.0f;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const CurvePoint& a = *points[i];
        const CurvePoint& b = *points[i + 1];
        const float h1x = a.posx + a.outX, h1y = a.value + a.outY;
        const float h2x = b.posx + b.inX, h2y = b.value + b.inY;
        for (int64_t j = 0; j < steps; ++j) {
            const float t = static_cast<float>(j) * dt, u = 1 - t;
            const float w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
            out->push_back({w0 * a.posx + w1 * h1x + w2 * h2x + w3 * b.posx, w0 * a.value + w1 * h1y + w2 * h2y + w3 * b.value});
        }
    }
    out->push_back({points.back()->posx, points.back()->value});
}

// The process-wide scratch of the catmull-rom pass: grown, never shrunk.
std::vector<CurveSample> g_scratch;

double Knot(const CurveSample& a, const CurveSample& b)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    double d2 = static_cast<double>(dx * dx + dy * dy);
    if (d2 == 0) d2 = 0.0001;
    return std::pow(std::sqrt(d2), 0.5);
}

// p·wp + q·wq, rounded to float32 once formed.
CurveSample Blend(const CurveSample& p, double wp, const CurveSample& q, double wq)
{
    return {static_cast<float>(p.x * wp + q.x * wq), static_cast<float>(p.y * wp + q.y * wq)};
}

void CatmullSegment(const CurveSample* p, int32_t iterations, float min, float scale, std::vector<CurveSample>* out)
{
    const double t1 = Knot(p[0], p[1]), t2 = t1 + Knot(p[1], p[2]), t3 = t2 + Knot(p[2], p[3]);
    float previous = p[1].x;
    for (int32_t j = 0; j < iterations; ++j) {
        const double t = t1 + j * (t2 - t1) / iterations;
        const CurveSample a1 = Blend(p[0], (t1 - t) / t1, p[1], t / t1);
        const CurveSample a2 = Blend(p[1], (t2 - t) / (t2 - t1), p[2], (t - t1) / (t2 - t1));
        const CurveSample a3 = Blend(p[2], (t3 - t) / (t3 - t2), p[3], (t - t2) / (t3 - t2));
        const CurveSample b1 = Blend(a1, (t2 - t) / t2, a2, t / t2);
        const CurveSample b2 = Blend(a2, (t3 - t) / (t3 - t1), a3, (t - t1) / (t3 - t1));
        const CurveSample q = Blend(b1, (t2 - t) / (t2 - t1), b2, (t - t1) / (t2 - t1));
        // x never runs backwards within the segment nor past its end.
        float x = q.x > previous ? q.x : previous;
        if (!(p[2].x > x)) x = p[2].x;
        out->push_back({x, q.y * scale + min});
        previous = x;
    }
}

void CatmullRom(int32_t iterations, const std::vector<CurvePoint*>& points, std::vector<CurveSample>* out)
{
    const size_t n = points.size();
    if (g_scratch.size() < n + 2) g_scratch.resize(n + 2);
    // The smallest normal float as the starting max, as the curves were made with.
    float min = 3.4028235e38f, max = 1.1754944e-38f;
    for (const CurvePoint* p : points) {
        min = std::fmin(min, p->value);
        max = std::fmax(max, p->value);
    }
    const float range = max - min;
    const float scale = range > 1 ? range : 1;
    for (size_t i = 0; i < n; ++i) g_scratch[i + 1] = {points[i]->posx, (points[i]->value - min) / scale};
    g_scratch[0] = g_scratch[1];
    g_scratch[n + 1] = g_scratch[n];
    for (size_t i = 0; i + 1 < n; ++i) CatmullSegment(&g_scratch[i], iterations, min, scale, out);
    out->push_back({points.back()->posx, points.back()->value});
}

}  // namespace

void Curve_Sample(int32_t type, int32_t iterations, const std::vector<CurvePoint*>& points,
                  std::vector<CurveSample>* out)
{
    out->clear();
    if (type != CURVE_CATMULL_ROM && type != CURVE_BEZIER) return Linear(points, out);
    if (points.size() < 2) {
        g_DebugConsole.Output("Cannot evaluate %s animation curve, a minimum of 2 points is required\n",
                              type == CURVE_BEZIER ? "bezier" : "catmull-rom");
        return;
    }
    const int64_t perSegment = type == CURVE_BEZIER ? 2 * int64_t{iterations} : iterations;
    const int64_t samples = (static_cast<int64_t>(points.size()) - 1) * std::max<int64_t>(perSegment, 0) + 1;
    if (samples > kMaxSamples) {
        g_DebugConsole.Output("Cannot evaluate animation curve: %lld samples asked for, at most %lld are made\n",
                              static_cast<long long>(samples), static_cast<long long>(kMaxSamples));
        return;
    }
    if (type == CURVE_BEZIER)
        Bezier(iterations, points, out);
    else
        CatmullRom(iterations, points, out);
}
