// The four shapes: hulls, mass, boxes, point tests, distances, ray casts,
// chains and clones, with the checks they report; hulls of random points
// against scipy.
#include "AssertRecorder.h"
#include "HullFuzz.h"
#include "physics/engine/BlockAllocator.h"
#include "physics/engine/ChainShape.h"
#include "physics/engine/CircleShape.h"
#include "physics/engine/PolygonShape.h"
#include "support/CaptureFd.h"
#include "support/PythonCheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

namespace shapes_test {

using namespace physics;

namespace {

constexpr float kPi = 3.14159265358979f;

// Passes the count on as it is, so tests can hand Set too few or too many points and watch how it
// copes.
b2PolygonShape Hull(std::vector<b2Vec2> points)
{
    b2PolygonShape polygon;
    polygon.Set(points.data(), static_cast<int32_t>(points.size()));
    return polygon;
}

// Copies just the first m_count entries, so whatever lies beyond them in m_vertices never reaches
// a comparison. Comparing two such lists also compares the starting vertex and the direction of
// the walk.
std::vector<b2Vec2> Vertices(const b2PolygonShape& polygon)
{
    return {polygon.m_vertices, polygon.m_vertices + polygon.m_count};
}

b2CircleShape Circle(float radius, b2Vec2 centre)
{
    b2CircleShape circle;
    circle.m_radius = radius;
    circle.m_p = centre;
    return circle;
}

b2EdgeShape Edge(b2Vec2 v1, b2Vec2 v2)
{
    b2EdgeShape edge;
    edge.Set(v1, v2);
    return edge;
}

// An open chain of n points has n - 1 children: three points give segments 0 and 1. The chain sits
// behind a pointer, so handing it to the caller does not copy the shape.
std::unique_ptr<b2ChainShape> Chain(std::vector<b2Vec2> points)
{
    auto chain = std::make_unique<b2ChainShape>();
    chain->CreateChain(points.data(), static_cast<int32_t>(points.size()));
    return chain;
}

// The turn comes first, then the shift. A quarter turn sends (x, y) to (-y, x), so with position
// (10, 0) the point (1, 0) lands on (10, 1). The tables below are worked out this way.
b2Transform Turned(float angle, b2Vec2 position = {}) { return {position, b2Rot(angle)}; }

// Compares each component on its own, with an absolute tolerance; what names the table row in a
// failure.
void ExpectNear(b2Vec2 expected, b2Vec2 actual, const char* what, float tolerance = 1e-5f)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance) << what;
    EXPECT_NEAR(expected.y, actual.y, tolerance) << what;
}

TEST(PolygonHull, WorkedCases)
{
    // The walk starts at the greatest x, with the smaller y breaking the tie, and goes
    // anticlockwise. All the square inputs therefore give this one list, whatever their own order.
    const std::vector<b2Vec2> square = {{1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
    const struct {
        const char* what;
        std::vector<b2Vec2> points;
        // Compared exactly, without a tolerance: hull vertices are input points carried over
        // unchanged. In the last row (2, 1) and (2, -1) tie on x, so (2, -1) starts.
        std::vector<b2Vec2> hull;
    } cases[] = {
        {"anticlockwise", {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}, square},
        {"clockwise", {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}, square},
        {"an interior point is dropped", {{-1, -1}, {0.2f, 0.1f}, {1, -1}, {1, 1}, {-1, 1}}, square},
        {"collinear hull points keep the two ends", {{-1, -1}, {0, -1}, {1, -1}, {1, 1}, {-1, 1}}, square},
        {"the greatest x with the smallest y starts", {{0, 0}, {2, 1}, {2, -1}}, {{2, -1}, {2, 1}, {0, 0}}},
    };
    for (const auto& c : cases) {
        const b2PolygonShape polygon = Hull(c.points);
        EXPECT_EQ(c.hull, Vertices(polygon)) << c.what;
    }
    const b2PolygonShape box = Hull({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
    // Normal i belongs to the edge from vertex i to vertex i + 1. The hull starts at (1, -1), so
    // edge 0 climbs the right side and faces (1, 0).
    const b2Vec2 normals[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (int i = 0; i < 4; ++i) ExpectNear(normals[i], box.m_normals[i], "normal");
    ExpectNear({0, 0}, box.m_centroid, "centroid");
}

TEST(PolygonHull, FewerThanThreePointsGiveTheBoxAndAreReported)
{
    // The recorder has to exist before the hull is built, or the failing check would go
    // unrecorded.
    AssertRecorder checks;
    const b2PolygonShape polygon = Hull({{5, 5}, {6, 6}});
    // The list begins at (-1, -1), where a hull computed from points would begin at (1, -1).
    // Neither input point leaves a trace in it.
    EXPECT_EQ((std::vector<b2Vec2>{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}), Vertices(polygon));
    EXPECT_EQ(std::vector<std::string>{"3 <= count && count <= b2_maxPolygonVertices"}, checks.Failed());
}

TEST(PolygonHull, PointsBeyondTheLimitAreIgnoredAndReported)
{
    AssertRecorder checks;
    std::vector<b2Vec2> points;
    // Forty points 9 degrees apart on the unit circle are each a corner of their hull, so nothing
    // but the limit can bring the count down.
    for (int i = 0; i < 40; ++i) points.push_back({std::cos(i * 2 * kPi / 40), std::sin(i * 2 * kPi / 40)});
    EXPECT_EQ(b2_maxPolygonVertices, Hull(points).m_count);
    EXPECT_EQ(std::vector<std::string>{"3 <= count && count <= b2_maxPolygonVertices"}, checks.Failed());
}

TEST(PolygonHull, DegenerateHullsReportEveryCheck)
{
    AssertRecorder checks;
    // Repeated points: two vertices, two zero-length edges and no area.
    b2PolygonShape polygon = Hull({{1, 1}, {1, 1}, {1, 1}});
    EXPECT_EQ(2, polygon.m_count);
    b2MassData mass;
    // The shape stays usable after the failed checks: ComputeMass runs on it and reports failures
    // of its own.
    polygon.ComputeMass(&mass, 1);
    const char* edge = "edge.LengthSquared() > b2_epsilon * b2_epsilon";
    // Failures are listed in the order they happen and repeats are kept: the edge check fails once
    // for each of the two edges. The last two entries come from ComputeMass, the ones before them
    // from building the hull.
    const std::vector<std::string> expected = {edge, edge, "count >= 3", "area > b2_epsilon", "m_count >= 3",
                                               "area > b2_epsilon"};
    EXPECT_EQ(expected, checks.Failed());
    // Three points satisfy the count check, so it is missing from Failed(), yet Reported() still
    // counts the one time it was made.
    EXPECT_EQ(1, checks.Reported("3 <= count && count <= b2_maxPolygonVertices"));
}

TEST(PolygonHull, TheDefaultHookPrintsNothing)
{
    // No recorder is installed here, so the default hook gets the reports. The capture works on
    // the file descriptors and must start before the hulls, which fail the count check and then
    // the edge and area checks.
    CaptureFd out(STDOUT_FILENO);
    CaptureFd err(STDERR_FILENO);
    Hull({{0, 0}});
    Hull({{1, 1}, {1, 1}, {1, 1}});
    EXPECT_EQ("", out.Finish());
    EXPECT_EQ("", err.Finish());
}

TEST(PolygonHull, RandomPointsMatchScipy)
{
    // The fixed seed repeats the same numbers on each run, so a failing set can be reproduced.
    std::mt19937 random(70);
    std::uniform_real_distribution<float> coordinate(-10, 10);
    const std::string path = PythonCheckFile("physics-hulls.txt");
    std::ofstream out(path);
    constexpr int kSets = 300;
    for (int set = 0; set < kSets; ++set) {
        // Sizes run from 3 to 32 points, and 300 sets go through each size ten times.
        std::vector<b2Vec2> points(3 + set % 30);
        for (b2Vec2& p : points) p = {coordinate(random), coordinate(random)};
        // One line per set: the input points, a colon, then the hull. A hull vertex is a copy of
        // an input point, so both are rounded to the same text by the stream's default six digits.
        for (b2Vec2 p : points) out << p.x << ' ' << p.y << ' ';
        out << ':';
        for (b2Vec2 v : Vertices(Hull(points))) out << ' ' << v.x << ' ' << v.y;
        out << '\n';
    }
    // Closing flushes the buffer. Without it the script could read a file whose last lines are not
    // yet there.
    out.close();
    EXPECT_TRUE(PythonCheckPasses("tests/physics/hull_scipy.py", path, kSets));
}

TEST(PolygonHull, ArbitraryPointsNeverBreakTheShape)
{
    // Random bit patterns (NaNs and infinities among them) and random
    // small integers (many repeated and collinear points).
    std::mt19937 random(700);
    std::vector<uint8_t> bytes(40 * sizeof(b2Vec2));
    for (int run = 0; run < 4000; ++run) {
        // The length runs from 0 to the whole buffer, both included, so empty input and lengths
        // that end in the middle of a float occur too.
        const size_t size = random() % (bytes.size() + 1);
        // Odd runs fill the buffer with raw bits, even runs with the floats 0, 1 and 2. Three
        // values per coordinate make just nine different points, so a set of ten or more must
        // repeat some.
        if (run % 2) {
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        } else {
            for (size_t i = 0; i + sizeof(float) <= bytes.size(); i += sizeof(float)) {
                const float v = static_cast<float>(random() % 3);
                // Copying the bytes puts a float into the byte buffer without casting its pointer
                // to a float pointer.
                std::memcpy(&bytes[i], &v, sizeof v);
            }
        }
        // Stops at the first failing run. Each run continues the same random sequence, so
        // reproducing run n means going through the runs before it.
        ASSERT_TRUE(HullFuzz_Run(bytes.data(), size)) << "run " << run;
    }
}

TEST(ShapeMass, WorkedCases)
{
    const b2PolygonShape square = Hull({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
    const b2PolygonShape shifted = Hull({{2, 0}, {4, 0}, {4, 2}, {2, 2}});
    const b2CircleShape circle = Circle(1, {2, 0});
    const b2EdgeShape edge = Edge({0, 0}, {2, 4});
    const auto chain = Chain({{0, 0}, {1, 0}, {1, 1}});
    const struct {
        const char* what;
        const b2Shape* shape;
        float density;
        // The inertia is that about the centre plus mass times the squared distance of the centre.
        // For the shifted square the mass is 2 * 4 = 8, its own share (4 + 4) / 12 = 2/3 and the
        // distance 9 + 1 = 10. For the circle it is 1/2 + 4 = 4.5 times pi.
        b2MassData expected;  // inertia about the body origin
    } cases[] = {
        {"square of side 2", &square, 1, {4, {0, 0}, 8.0f / 3}},
        {"square at (3, 1), density 2", &shifted, 2, {8, {3, 1}, 8 * (2.0f / 3 + 10)}},
        {"circle of radius 1 at (2, 0)", &circle, 1, {kPi, {2, 0}, kPi * 4.5f}},
        {"edge", &edge, 1, {0, {1, 2}, 0}},
        {"chain", chain.get(), 1, {0, {0, 0}, 0}},
    };
    for (const auto& c : cases) {
        b2MassData mass;
        c.shape->ComputeMass(&mass, c.density);
        // The tolerance scales with the expected value, so for the edge and the chain it is zero
        // and their mass and inertia must be exactly 0.
        EXPECT_NEAR(c.expected.mass, mass.mass, 1e-5f * c.expected.mass) << c.what;
        ExpectNear(c.expected.center, mass.center, c.what);
        EXPECT_NEAR(c.expected.I, mass.I, 1e-5f * c.expected.I) << c.what;
    }
}

TEST(ShapeQueries, BoxesAndPoints)
{
    const b2PolygonShape square = Hull({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
    const b2CircleShape circle = Circle(0.5f, {1, 0});
    const b2EdgeShape edge = Edge({0, 0}, {2, 1});
    const auto chain = Chain({{0, 0}, {2, 1}, {3, -1}});
    // Sends (x, y) to (10 - y, x). The square covers 9 to 11 by -1 to 1 before its skin of 0.01 is
    // added.
    const b2Transform moved = Turned(kPi / 2, {10, 0});
    const struct {
        const char* what;
        const b2Shape* shape;
        // Picks the segment of a chain. Child 1 runs from (2, 1) to (3, -1), which move to (9, 2)
        // and (11, 3).
        int32_t child;
        b2AABB box;
    } boxes[] = {
        {"polygon with skin", &square, 0, {{8.99f, -1.01f}, {11.01f, 1.01f}}},
        {"circle", &circle, 0, {{9.5f, 0.5f}, {10.5f, 1.5f}}},
        {"edge with skin", &edge, 0, {{8.99f, -0.01f}, {10.01f, 2.01f}}},
        {"chain segment without skin", chain.get(), 1, {{9, 2}, {11, 3}}},
    };
    for (const auto& c : boxes) {
        b2AABB box;
        c.shape->ComputeAABB(&box, moved, c.child);
        ExpectNear(c.box.lowerBound, box.lowerBound, c.what);
        ExpectNear(c.box.upperBound, box.upperBound, c.what);
    }
    EXPECT_TRUE(square.TestPoint(moved, {10.9f, 0.9f}));
    // This is where the corner (1, -1) lands: a point on the outline counts as inside. The
    // circle's rim point (10, 1.5) below is the same case.
    EXPECT_TRUE(square.TestPoint(moved, {11, 1}));
    EXPECT_FALSE(square.TestPoint(moved, {11.1f, 0}));
    EXPECT_TRUE(circle.TestPoint(moved, {10, 1.5f}));
    EXPECT_FALSE(circle.TestPoint(moved, {10, 1.6f}));
    // (10, 0) is the moved first vertex of both the edge and the chain. Even there the answer is
    // no, because neither shape encloses an area.
    EXPECT_FALSE(edge.TestPoint(moved, {10, 0}));
    EXPECT_FALSE(chain->TestPoint(moved, {10, 0}));
}

TEST(ShapeQueries, Distances)
{
    const b2PolygonShape square = Hull({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
    const b2CircleShape circle = Circle(1, {0, 0});
    const b2EdgeShape edge = Edge({0, 0}, {2, 0});
    const auto chain = Chain({{0, 0}, {2, 0}, {2, 2}});
    // Sends (x, y) to (1 - y, 1 + x). The square then covers 0 to 2 on both axes, the circle is
    // centred on (1, 1) and the edge runs from (1, 1) to (1, 3).
    const b2Transform xf = Turned(kPi / 2, {1, 1});
    const struct {
        const char* what;
        const b2Shape* shape;
        int32_t child;
        b2Vec2 point;
        // Negative inside a polygon or circle, with the normal still pointing outwards. For the
        // corner row the planes give 3.5 - 2 = 1.5 and 3 - 2 = 1, and the larger wins, while the
        // corner itself is about 1.8 away.
        float distance;
        b2Vec2 normal;
    } cases[] = {
        {"inside a polygon: nearest face", &square, 0, {1, 1.5f}, -0.5f, {0, 1}},
        {"outside a face", &square, 0, {3, 1}, 1, {1, 0}},
        // Outside, the outermost face plane measures: beyond a corner that is
        // less than the distance to the corner itself.
        {"outside a corner", &square, 0, {3.5f, 3}, 1.5f, {1, 0}},
        {"circle outside", &circle, 0, {4, 1}, 2, {1, 0}},
        {"circle inside", &circle, 0, {1, 0.5f}, -0.5f, {0, -1}},
        {"edge interior", &edge, 0, {0, 2}, 1, {-1, 0}},
        {"beyond the edge's end", &edge, 0, {1, 4}, 1, {0, 1}},
        {"before the edge's start", &edge, 0, {1, 0}, 1, {0, -1}},
        {"on the edge's start", &edge, 0, {1, 1}, 0, {0, 0}},
        {"chain child 1", chain.get(), 1, {0, 5}, 2, {0, 1}},
    };
    for (const auto& c : cases) {
        // Neither output is set beforehand, so ComputeDistance has to write both, even for a point
        // on the edge, where no direction exists and the normal is zero.
        float distance;
        b2Vec2 normal;
        c.shape->ComputeDistance(xf, c.point, &distance, &normal, c.child);
        EXPECT_NEAR(c.distance, distance, 1e-5f) << c.what;
        ExpectNear(c.normal, normal, c.what);
    }
}

TEST(ShapeQueries, RayCasts)
{
    const b2PolygonShape square = Hull({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
    const b2CircleShape circle = Circle(1, {0, 0});
    const b2EdgeShape edge = Edge({0, -1}, {0, 1});
    const auto chain = Chain({{0, -1}, {0, 1}, {5, 1}});
    // The default transform is the identity, so rows using it read in the shape's own coordinates.
    const b2Transform still;
    const b2Transform turned = Turned(kPi / 2);
    const struct {
        const char* what;
        const b2Shape* shape;
        b2Transform xf;
        b2RayCastInput ray;
        bool hit;
        // The share of the way from the ray's first point to its second. From (-3, 0) to (1, 0) is
        // 4 long and meets the face x = -1 after 2, which gives 0.5. With a maximum of 0.4 the ray
        // ends at x = -1.4, short of the face.
        float fraction;
        b2Vec2 normal;
    } cases[] = {
        {"polygon face", &square, still, {{-3, 0}, {1, 0}, 1}, true, 0.5f, {-1, 0}},
        {"polygon beyond max fraction", &square, still, {{-3, 0}, {1, 0}, 0.4f}, false, 0, {}},
        {"start inside a polygon", &square, still, {{0, 0}, {3, 0}, 1}, false, 0, {}},
        {"parallel outside a polygon", &square, still, {{-3, 2}, {3, 2}, 1}, false, 0, {}},
        {"polygon turned 90 degrees", &square, turned, {{0, -3}, {0, 1}, 1}, true, 0.5f, {0, -1}},
        {"circle", &circle, still, {{-3, 0}, {1, 0}, 1}, true, 0.5f, {-1, 0}},
        {"start inside a circle", &circle, still, {{0, 0}, {3, 0}, 1}, false, 0, {}},
        {"circle missed", &circle, still, {{-3, 2}, {3, 2}, 1}, false, 0, {}},
        {"edge from the left faces left", &edge, still, {{-2, 0}, {2, 0}, 1}, true, 0.5f, {-1, 0}},
        {"edge from the right faces right", &edge, still, {{2, 0.5f}, {-2, 0.5f}, 1}, true, 0.5f, {1, 0}},
        {"edge turned 90 degrees", &edge, turned, {{0, -2}, {0, 2}, 1}, true, 0.5f, {0, -1}},
        {"past the edge's end", &edge, still, {{-2, 2}, {2, 2}, 1}, false, 0, {}},
        {"chain child 1 is its second segment", chain.get(), still, {{2, 3}, {2, -1}, 1}, true, 0.5f, {0, 1}},
    };
    for (const auto& c : cases) {
        b2RayCastOutput out;
        // The chain is asked for its second segment, from (0, 1) to (5, 1); the other shapes have
        // just child 0.
        const int32_t child = c.shape->GetType() == b2Shape::e_chain ? 1 : 0;
        ASSERT_EQ(c.hit, c.shape->RayCast(&out, c.ray, c.xf, child)) << c.what;
        // On a miss there is no fraction or normal to compare, so out is left unread.
        if (!c.hit) continue;
        EXPECT_NEAR(c.fraction, out.fraction, 1e-6f) << c.what;
        ExpectNear(c.normal, out.normal, c.what);
    }
}

TEST(ChainShape, ChildrenLoopsAndClones)
{
    const b2Vec2 points[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    b2ChainShape open, loop;
    open.CreateChain(points, 4);
    loop.CreateLoop(points, 4);
    EXPECT_EQ(3, open.GetChildCount());
    EXPECT_EQ(4, loop.GetChildCount());
    EXPECT_FALSE(open.m_hasPrevVertex || open.m_hasNextVertex);
    // The loop stores its first point again at the end: four points become five vertices and four
    // segments. The vertex before the first is then points[3], and the one after the repeated
    // first point is points[1].
    ASSERT_EQ(5, loop.m_count);
    EXPECT_EQ(points[0], loop.m_vertices[4]);
    EXPECT_EQ(points[3], loop.m_prevVertex);
    EXPECT_EQ(points[1], loop.m_nextVertex);
    EXPECT_TRUE(loop.m_hasPrevVertex && loop.m_hasNextVertex);
    // The last child closes back to the first point.
    b2AABB box;
    // Child 3 joins vertex 3 at (0, 1) to vertex 4, the repeated (0, 0). A vertical segment
    // without skin gives a box of zero width.
    loop.ComputeAABB(&box, b2Transform(), 3);
    ExpectNear({0, 0}, box.lowerBound, "closing segment");
    ExpectNear({0, 1}, box.upperBound, "closing segment");

    b2BlockAllocator allocator;
    b2Shape* clone = loop.Clone(&allocator);
    const b2ChainShape* chain = static_cast<const b2ChainShape*>(clone);
    ASSERT_EQ(5, chain->m_count);
    // Equal values at different addresses: the clone has a vertex array of its own and does not
    // lean on the original's.
    EXPECT_NE(loop.m_vertices, chain->m_vertices);
    EXPECT_EQ(points[2], chain->m_vertices[2]);
    EXPECT_EQ(points[3], chain->m_prevVertex);
    EXPECT_TRUE(chain->m_hasNextVertex);
    // The clone lives in a block of the allocator, so delete must not be used. The destructor runs
    // first, while the object is still there, then the block goes back with the size of the real
    // type, not that of b2Shape.
    clone->~b2Shape();
    allocator.Free(clone, sizeof(b2ChainShape));
}

TEST(ShapeClones, CopyEveryField)
{
    b2BlockAllocator allocator;
    const b2CircleShape circle = Circle(2, {1, 3});
    const b2PolygonShape polygon = Hull({{0, 0}, {2, 0}, {1, 2}});
    b2EdgeShape edge = Edge({1, 2}, {3, 4});
    // Edge() sets just the two end points, so the neighbour vertex and its flag are filled in by
    // hand to give the clone something to copy there.
    edge.m_vertex0 = {9, 9};
    edge.m_hasVertex0 = true;
    auto* c = static_cast<b2CircleShape*>(circle.Clone(&allocator));
    auto* p = static_cast<b2PolygonShape*>(polygon.Clone(&allocator));
    auto* e = static_cast<b2EdgeShape*>(edge.Clone(&allocator));
    EXPECT_EQ(b2Shape::e_circle, c->m_type);
    EXPECT_EQ(2, c->m_radius);
    EXPECT_EQ(circle.m_p, c->m_p);
    EXPECT_EQ(Vertices(polygon), Vertices(*p));
    EXPECT_EQ(polygon.m_centroid, p->m_centroid);
    EXPECT_EQ(b2_polygonRadius, p->m_radius);
    EXPECT_EQ(edge.m_vertex0, e->m_vertex0);
    EXPECT_TRUE(e->m_hasVertex0);
    EXPECT_EQ(edge.m_vertex2, e->m_vertex2);
}

}  // namespace

}  // namespace shapes_test
