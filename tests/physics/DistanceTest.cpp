// b2Distance and b2TimeOfImpact: worked cases, and random circles and
// polygons against brute-force models in double precision.
#include "physics/engine/ChainShape.h"
#include "physics/engine/CircleShape.h"
#include "physics/engine/PolygonShape.h"
#include "physics/engine/TimeOfImpact.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace distance_test {

using namespace physics;

namespace {

// Measures convex shapes with a simple geometry model and holds the engine's distance and
// time-of-impact results against it. CoreOf turns a proxy into world points, CoreDistance measures
// two such cores, and the tests account for the radii themselves, because the engine's targets and
// witness points depend on them. Shapes supplies seeded random shapes and placements, while
// Distance and TimeOfImpact fill the engine's input structures. The worked cases fix single values
// and the handling of caches, and the random tests also count their outcomes so that a lopsided
// sample fails.
struct Point {
    double x, y;
};

Point Sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
double Dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
double Cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }

// Projects p onto the line and clamps to the ends. When a and b coincide, t is 0 and the result is
// the distance to that point, which is what lets a core of one point go through the same code.
double SegmentDistance(Point p, Point a, Point b)
{
    const Point ab = Sub(b, a), ap = Sub(p, a);
    const double ll = Dot(ab, ab);
    const double t = ll > 0 ? std::clamp(Dot(ap, ab) / ll, 0.0, 1.0) : 0.0;
    const Point d = {ap.x - t * ab.x, ap.y - t * ab.y};
    return std::sqrt(Dot(d, d));
}

// A convex core in the world: one point (a circle's centre) or the
// anticlockwise vertices of a polygon.
using Core = std::vector<Point>;

// The transform is applied in float by the engine's own b2Mul and widened afterwards, so the model
// starts from rounded vertices like the engine's. The proxy's radius is not included.
Core CoreOf(const b2DistanceProxy& proxy, const b2Transform& xf)
{
    Core core;
    for (int32_t i = 0; i < proxy.m_count; ++i) {
        const b2Vec2 v = b2Mul(xf, proxy.m_vertices[i]);
        core.push_back({v.x, v.y});
    }
    return core;
}

// A point is inside when it lies to the left of every edge, which relies on the anticlockwise
// order. Points on the boundary count as inside, and a core of fewer than three points has no
// inside.
bool Inside(Point p, const Core& core)
{
    if (core.size() < 3) return false;
    for (size_t i = 0; i < core.size(); ++i)
        if (Cross(Sub(core[(i + 1) % core.size()], core[i]), Sub(p, core[i])) < 0) return false;
    return true;
}

// The index wraps to close the outline. For a single point it pairs the point with itself.
double PointToCore(Point p, const Core& core)
{
    if (Inside(p, core)) return 0;
    double best = INFINITY;
    for (size_t i = 0; i < core.size(); ++i) best = std::min(best, SegmentDistance(p, core[i], core[(i + 1) % core.size()]));
    return best;
}

// Each segment must have the other's ends on different sides of its line. Collinear segments give
// four zeros and count as not crossing; if they overlap, CoreDistance still finds 0 through a
// vertex that lies on the other core.
bool SegmentsCross(Point a, Point b, Point c, Point d)
{
    const double d1 = Cross(Sub(b, a), Sub(c, a)), d2 = Cross(Sub(b, a), Sub(d, a));
    const double d3 = Cross(Sub(d, c), Sub(a, c)), d4 = Cross(Sub(d, c), Sub(b, c));
    return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0));
}

// Two convex sets are apart exactly when no vertex of one lies in the other
// and no edges cross; then the nearest pair has a vertex at one end.
double CoreDistance(const Core& a, const Core& b)
{
    // A core of one point has no edges, so the size tests in the loop conditions skip the crossing
    // search for it.
    for (size_t i = 0; a.size() > 1 && i < a.size(); ++i)
        for (size_t j = 0; b.size() > 1 && j < b.size(); ++j)
            if (SegmentsCross(a[i], a[(i + 1) % a.size()], b[j], b[(j + 1) % b.size()])) return 0;
    double best = INFINITY;
    // Both directions are needed, as the vertex of the nearest pair may belong to either core. A
    // core wholly within the other crosses no edge, but its vertices are inside and give 0.
    for (Point p : a) best = std::min(best, PointToCore(p, b));
    for (Point p : b) best = std::min(best, PointToCore(p, a));
    return best;
}

double Length(b2Vec2 v) { return std::sqrt(double(v.x) * v.x + double(v.y) * v.y); }

// Hands out raw pointers and keeps the shapes alive through unique_ptr, so a pointer stays good
// while the vectors grow and for as long as this object lives. The seed fixes the generator's
// sequence.
class Shapes {
public:
    explicit Shapes(unsigned seed) : m_random(seed) {}

    double Uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(m_random); }

    const b2Shape* Random()
    {
        if (m_random() % 3 == 0) {
            auto circle = std::make_unique<b2CircleShape>();
            circle->m_radius = float(Uniform(0.1, 1.5));
            circle->m_p = {float(Uniform(-1, 1)), float(Uniform(-1, 1))};
            m_circles.push_back(std::move(circle));
            return m_circles.back().get();
        }
        const int count = 3 + int(m_random() % 8);
        std::vector<b2Vec2> points;
        for (int i = 0; i < count; ++i) {
            // Each point stays within the first 0.7 of its own sector, so the angles rise and no
            // two points meet. With count 4 the sectors are 90° wide and neighbours are at least
            // 27° apart. The varying radius means the points need not be convex, so the tests read
            // the final vertices from the proxy and not from this list.
            const double angle = (i + Uniform(0, 0.7)) * 2 * M_PI / count, radius = Uniform(0.4, 2);
            points.push_back({float(radius * std::cos(angle)), float(radius * std::sin(angle))});
        }
        auto polygon = std::make_unique<b2PolygonShape>();
        polygon->Set(points.data(), count);
        m_polygons.push_back(std::move(polygon));
        return m_polygons.back().get();
    }

    b2Transform Place(double reach) { return {{float(Uniform(-reach, reach)), float(Uniform(-reach, reach))}, b2Rot(float(Uniform(-M_PI, M_PI)))}; }

private:
    std::mt19937 m_random;
    std::vector<std::unique_ptr<b2CircleShape>> m_circles;
    std::vector<std::unique_ptr<b2PolygonShape>> m_polygons;
};

// Proxies of the two shapes' first children into a distance or
// time-of-impact input.
template <typename Input>
void SetProxies(Input* input, const b2Shape* a, const b2Shape* b)
{
    input->proxyA.Set(a, 0);
    input->proxyB.Set(b, 0);
}

// Pass a cache to start the search from an earlier simplex or to look at the one it ends with.
// Without one, a new cache is used and thrown away.
b2DistanceOutput Distance(const b2Shape* a, const b2Transform& xfA, const b2Shape* b, const b2Transform& xfB,
                          bool useRadii, b2SimplexCache* cache = nullptr)
{
    b2DistanceInput input;
    SetProxies(&input, a, b);
    input.transformA = xfA;
    input.transformB = xfB;
    input.useRadii = useRadii;
    b2SimplexCache fresh;
    b2DistanceOutput output;
    b2Distance(&output, cache ? cache : &fresh, &input);
    return output;
}

b2CircleShape Circle(float radius, b2Vec2 centre = {})
{
    b2CircleShape circle;
    circle.m_radius = radius;
    circle.m_p = centre;
    return circle;
}

TEST(Distance, WorkedCases)
{
    const b2CircleShape big = Circle(1), small = Circle(0.5f);
    const b2Transform origin, apart({3, 0}, b2Rot(0)), close({1.2f, 0}, b2Rot(0));
    b2DistanceOutput out = Distance(&big, origin, &small, apart, true);
    // The centres are 3 apart, less radii 1 and 0.5. The points lie on the facing surfaces, at 1
    // and at 3 − 0.5.
    EXPECT_FLOAT_EQ(1.5f, out.distance);
    EXPECT_EQ(b2Vec2(1, 0), out.pointA);
    EXPECT_EQ(b2Vec2(2.5f, 0), out.pointB);
    // Overlapped rounded shapes: both points at the middle of the cores'.
    out = Distance(&big, origin, &small, close, true);
    // The centres are 1.2 apart and the radii add up to 1.5, so the distance stops at 0 and both
    // points sit at 1.2 / 2.
    EXPECT_EQ(0, out.distance);
    EXPECT_EQ(b2Vec2(0.6f, 0), out.pointA);
    EXPECT_EQ(out.pointA, out.pointB);

    // Overlapping polygons without radii: three vertices enclose the origin.
    b2PolygonShape box;
    box.SetAsBox(1, 1);
    b2SimplexCache cache;
    out = Distance(&box, origin, &box, b2Transform({0.5f, 0.3f}, b2Rot(0.4f)), false, &cache);
    // The origin in question is that of the differences between points of the two boxes. It is
    // enclosed exactly when they overlap.
    EXPECT_EQ(0, out.distance);
    EXPECT_EQ(3, cache.count);
}

TEST(Distance, ProxiesAndSupport)
{
    b2DistanceProxy proxy;
    const b2Vec2 square[] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
    proxy.m_vertices = square;
    proxy.m_count = 4;
    // Two points at equal projection: the lower index.
    EXPECT_EQ(0, proxy.GetSupport({1, 0}));
    // The projections on (0, 1) are 0, 1, 1, 0, so vertices 1 and 2 tie and 1 wins.
    EXPECT_EQ(1, proxy.GetSupport({0, 1}));
    EXPECT_EQ(2, proxy.GetSupport({-1, 1}));

    b2ChainShape chain;
    const b2Vec2 points[] = {{0, 0}, {1, 0}, {1, 1}};
    chain.CreateChain(points, 3);
    b2DistanceProxy link;
    // Child 2 starts at the last of the three vertices. The index after it is 3, past the end, so
    // the link's second vertex is taken from the start.
    link.Set(&chain, 2);
    // The last link wraps to vertex 0.
    EXPECT_EQ(b2Vec2(1, 1), link.GetVertex(0));
    EXPECT_EQ(b2Vec2(0, 0), link.GetVertex(1));
    EXPECT_EQ(b2_polygonRadius, link.m_radius);
    // A copy reads its own buffer, not the original's.
    b2DistanceProxy copy = link;
    // A link's vertices live in the proxy's own buffer, so a copy has to point at its own. With
    // the pointer copied as it was, the Set below would change what the copy reads.
    EXPECT_EQ(copy.m_buffer, copy.m_vertices);
    link.Set(&chain, 0);
    EXPECT_EQ(b2Vec2(1, 1), copy.GetVertex(0));
}

TEST(Distance, StaleOrForeignCachesAreDiscarded)
{
    b2PolygonShape box;
    box.SetAsBox(1, 1);
    const b2CircleShape circle = Circle(0.5f);
    const b2Transform origin, right({4, 1}, b2Rot(0.3f));
    const b2DistanceOutput fresh = Distance(&box, origin, &box, right, true);
    // Each entry spoils one part of a cache for boxes of four vertices: the metric, the vertex
    // indices, or the count, which exceeds the three index slots. Used as they are, the last two
    // would lead to reads out of range.
    const struct {
        const char* what;
        b2SimplexCache cache;
    } caches[] = {
        {"metric far too large", {100.0f, 2, {0, 1}, {2, 3}}},
        {"indices beyond the proxies", {1.0f, 2, {7, 200}, {9, 250}}},
        {"count beyond three", {1.0f, 9, {0, 1, 2}, {0, 1, 2}}},
    };
    for (const auto& c : caches) {
        // A copy, since the search writes to the cache and the table is const.
        b2SimplexCache cache = c.cache;
        const b2DistanceOutput out = Distance(&box, origin, &box, right, true, &cache);
        EXPECT_NEAR(fresh.distance, out.distance, 1e-6f) << c.what;
    }
    // A cache from a polygon pair handed to a circle pair.
    b2SimplexCache cache;
    // Leaves the indices of box corners in the cache, while a circle's proxy has a single vertex.
    Distance(&box, origin, &box, right, true, &cache);
    EXPECT_NEAR(4.2f - 0.5f - 0.5f, Distance(&circle, origin, &circle, b2Transform({4.2f, 0}, b2Rot(0)), true, &cache).distance, 1e-5f);
}

TEST(Distance, RandomShapesMatchBruteForce)
{
    Shapes shapes(2070);
    int separated = 0;
    for (int i = 0; i < 2000; ++i) {
        const b2Shape* a = shapes.Random();
        const b2Shape* b = shapes.Random();
        const b2Transform xfA = shapes.Place(4), xfB = shapes.Place(4);
        b2SimplexCache cache;
        const b2DistanceOutput out = Distance(a, xfA, b, xfB, true, &cache);
        b2DistanceProxy pa, pb;
        pa.Set(a, 0);
        pb.Set(b, 0);
        const Core coreA = CoreOf(pa, xfA), coreB = CoreOf(pb, xfB);
        // Rounded shapes may overlap while their cores are apart, which makes the difference
        // negative; the engine reports 0 there.
        const double expected = std::max(0.0, CoreDistance(coreA, coreB) - pa.m_radius - pb.m_radius);
        ASSERT_NEAR(expected, out.distance, 2e-4) << "pair " << i;
        EXPECT_NEAR(out.distance, Length(out.pointB - out.pointA), 2e-4) << "pair " << i;
        // Overlapped shapes report a shared point between the cores, so the surface checks below
        // do not apply to them.
        if (out.distance == 0) continue;
        ++separated;
        // The witness points lie on the rounded surfaces.
        EXPECT_NEAR(pa.m_radius, PointToCore({out.pointA.x, out.pointA.y}, coreA), 2e-4) << "pair " << i;
        EXPECT_NEAR(pb.m_radius, PointToCore({out.pointB.x, out.pointB.y}, coreB), 2e-4) << "pair " << i;
        // Warm-started from its own cache, the search gives the same answer.
        EXPECT_NEAR(out.distance, Distance(a, xfA, b, xfB, true, &cache).distance, 1e-5) << "pair " << i;
    }
    // Makes sure that more than half of the pairs got past the continue above.
    EXPECT_GT(separated, 1000);
}

b2TOIOutput TimeOfImpact(const b2Shape* a, const b2Sweep& sweepA, const b2Shape* b, const b2Sweep& sweepB, float tMax)
{
    b2TOIInput input;
    SetProxies(&input, a, b);
    input.sweepA = sweepA;
    input.sweepB = sweepB;
    input.tMax = tMax;
    b2TOIOutput out;
    b2TimeOfImpact(&out, &input);
    return out;
}

// A straight move of the centre over the unit of time, with the angle going evenly from a0 to a.
// Equal ends give a body at rest.
b2Sweep Moving(b2Vec2 from, b2Vec2 to, float a0 = 0, float a = 0)
{
    b2Sweep sweep;
    sweep.c0 = from;
    sweep.c = to;
    sweep.a0 = a0;
    sweep.a = a;
    return sweep;
}

TEST(TimeOfImpact, WorkedCases)
{
    // Circles' cores are their centres: the target is the radii less three
    // slops, at least one slop.
    const b2CircleShape a = Circle(0.5f), b = Circle(0.25f), tiny = Circle(0.001f);
    const b2Sweep still = Moving({0, 0}, {0, 0});
    // The first target is 0.5 + 0.25 − 0.015 = 0.735, reached after 10 − 0.735 of the 20 units
    // travelled. Two tiny circles would get 0.002 − 0.015, below zero, so one slop of 0.005
    // applies. Centres at 0.3 are nearer than the target but still apart, which counts as touching
    // at 0; only coinciding centres are overlapped here. A miss returns tMax as its time.
    const struct {
        const char* what;
        const b2CircleShape* first;
        const b2CircleShape* second;
        b2Sweep sweep;
        float tMax;
        b2TOIOutput::State state;
        float t;  // for touching: where the centres are the target apart
    } cases[] = {
        {"head-on", &a, &b, Moving({10, 0}, {-10, 0}), 1, b2TOIOutput::e_touching, (10 - 0.735f) / 20},
        {"small radii keep the least target", &tiny, &tiny, Moving({-4, 0}, {4, 0}), 1, b2TOIOutput::e_touching, (4 - 0.005f) / 8},
        {"radii just above it", &a, &tiny, Moving({-4, 0}, {4, 0}), 1, b2TOIOutput::e_touching, (4 - 0.486f) / 8},
        {"overlapped at the start", &a, &b, Moving({0, 0}, {5, 0}), 1, b2TOIOutput::e_overlapped, 0},
        {"never near", &a, &b, Moving({5, 5}, {5, -5}), 0.7f, b2TOIOutput::e_separated, 0.7f},
        {"within the target at the start", &a, &b, Moving({0.736f, 0}, {9, 0}), 1, b2TOIOutput::e_touching, 0},
        {"closer still at the start", &a, &b, Moving({0.3f, 0}, {9, 0}), 1, b2TOIOutput::e_touching, 0},
    };
    for (const auto& c : cases) {
        const b2TOIOutput out = TimeOfImpact(c.first, still, c.second, c.sweep, c.tMax);
        EXPECT_EQ(c.state, out.state) << c.what;
        // A quarter slop in distance; the sweeps move 20 or 8 per unit time.
        const float tolerance = c.state == b2TOIOutput::e_touching && c.t > 0 ? 0.00125f / 8 : 0;
        // Dividing by the slower speed, 8, gives about 0.000156 in time, which is wide enough for
        // speed 20 too. Results of 0 or tMax are allowed rounding only.
        EXPECT_NEAR(c.t, out.t, tolerance + 1e-6f) << c.what;
    }
}

TEST(TimeOfImpact, AnglesAreNormalised)
{
    b2PolygonShape box;
    box.SetAsBox(0.5f, 0.2f);
    const b2Sweep still = Moving({0, 0}, {0, 0}, 0.3f, 0.3f);
    const b2TOIOutput base = TimeOfImpact(&box, still, &box, Moving({3, 0.1f}, {-3, 0}, 0.4f, 1.4f), 1);
    ASSERT_EQ(b2TOIOutput::e_touching, base.state);
    // Whole turns added to both ends of a sweep leave its path unchanged. At 40 turns the angle is
    // about 251 radians, where a float resolves about 0.000015, hence the wider tolerance on the
    // time.
    for (const float turns : {-7.0f, -1.0f, 3.0f, 40.0f}) {
        const float shift = turns * 2 * b2_pi;
        const b2TOIOutput out = TimeOfImpact(&box, Moving({0, 0}, {0, 0}, 0.3f + shift, 0.3f + shift), &box,
                                             Moving({3, 0.1f}, {-3, 0}, 0.4f + shift, 1.4f + shift), 1);
        EXPECT_EQ(base.state, out.state) << turns;
        EXPECT_NEAR(base.t, out.t, 1e-4f) << turns;
    }
}

// Leaves out the radii, because the time of impact is defined by a target distance between the
// cores.
double CoreDistanceAt(const b2DistanceProxy& pa, const b2Sweep& sa, const b2DistanceProxy& pb, const b2Sweep& sb, float t)
{
    b2Transform xfA, xfB;
    sa.GetTransform(&xfA, t);
    sb.GetTransform(&xfB, t);
    return CoreDistance(CoreOf(pa, xfA), CoreOf(pb, xfB));
}

// Touching results lie within the tolerance of the target, and nothing
// earlier on the sampled path came closer than the target less the
// tolerance; separated pairs never do.
TEST(TimeOfImpact, RandomSweepsMatchBruteForce)
{
    Shapes shapes(7070);
    int touching = 0, separated = 0;
    for (int i = 0; i < 400; ++i) {
        const b2Shape* a = shapes.Random();
        const b2Shape* b = shapes.Random();
        // Starts lie within 6 of the middle and ends within 2, so many pairs meet on the way. The
        // start angle may exceed a full turn, while the turn during the sweep is at most half a
        // radian.
        auto sweep = [&] {
            const float a0 = float(shapes.Uniform(-10, 10));
            return Moving({float(shapes.Uniform(-6, 6)), float(shapes.Uniform(-6, 6))},
                          {float(shapes.Uniform(-2, 2)), float(shapes.Uniform(-2, 2))}, a0, a0 + float(shapes.Uniform(-0.5, 0.5)));
        };
        const b2Sweep sa = sweep(), sb = sweep();
        const b2TOIOutput out = TimeOfImpact(a, sa, b, sb, 1);
        b2DistanceProxy pa, pb;
        pa.Set(a, 0);
        pb.Set(b, 0);
        const double target = std::max(0.005, pa.m_radius + pb.m_radius - 0.015), tolerance = 0.00125;
        const float end = out.state == b2TOIOutput::e_touching ? out.t : 1.0f;
        double closest = INFINITY;
        // The samples stop short of the end. A touching pair is measured there on its own, and a
        // separated pair has time 1 added below.
        for (int k = 0; k < 400; ++k) closest = std::min(closest, CoreDistanceAt(pa, sa, pb, sb, end * k / 400.0f));
        // A pair that starts within reach may be far below the target, so only the upper bound can
        // be checked.
        if (out.state == b2TOIOutput::e_touching && out.t == 0) {
            // Already within reach at the start.
            EXPECT_LT(CoreDistanceAt(pa, sa, pb, sb, 0), target + tolerance + 1e-4) << "pair " << i;
            continue;
        }
        if (out.state == b2TOIOutput::e_touching) {
            ++touching;
            EXPECT_NEAR(target, CoreDistanceAt(pa, sa, pb, sb, out.t), tolerance + 1e-4) << "pair " << i;
        } else if (out.state == b2TOIOutput::e_separated) {
            ++separated;
            closest = std::min(closest, CoreDistanceAt(pa, sa, pb, sb, 1));
        } else {
            // The remaining states make no claim about the target, so the path check does not
            // apply.
            continue;
        }
        EXPECT_GT(closest, target - tolerance - 1e-4) << "pair " << i << " state " << out.state;
    }
    // Both outcomes must occur often enough for the checks above to mean something.
    EXPECT_GT(touching, 50);
    EXPECT_GT(separated, 50);
}

}  // namespace

}  // namespace distance_test
